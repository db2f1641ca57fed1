# repr of str and bytes: the choice of quote, escapes for the quote, the
# backslash, \t \n \r, other control characters, the characters the repr
# table escapes (\x7f to \xa0, \xad, \u2000 to \u200f, \u2028, \u2029,
# \uffff, \U0001ffff) and printable non-ASCII text left as it is; str() and
# print of the same values; strings inside containers.

TEXTS = ["", "abc", "it's", 'say "hi"', "both ' and \"", "back\\slash", "\t\n\r", "\x00\x01\x1f\x7f",
         "\x80\x9f\xa0\xa1\xad\xae", "é€日😀", "\u2000\u200b\u200f\u2010\u2027\u2028\u2029",
         "\uffff\U0001ffff\U00020000", "mixed 'é' \"€\" \\ \n end"]

for s in TEXTS:
    print(repr(s), str(s) == s, len(repr(s)))
    print(s)
    b = s.encode()
    print(repr(b), str(b))

print(["a", "é", "it's"], ("x",), {"k": "\n"})
print([b"a", b"\xff", b"it's", b'"'], (b"",))
print(repr(repr("a'b")), repr(str(b"\\")))

# bytes with every byte value.
values = []
for i in range(256):
    values.append(i)
print(repr(bytes(values)))
