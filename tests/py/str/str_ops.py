# Operators on str and bytes: comparison (byte-wise, so by code point for
# UTF-8), equality between interned and built strings, concatenation and
# its identities, repetition, truth, and mixing str with bytes or numbers.
# Errors print their type only.

def attempt(f):
    try:
        return f()
    except Exception as e:
        return type(e).__name__

PAIRS = [("", ""), ("", "a"), ("a", "b"), ("ab", "a"), ("abc", "abd"), ("B", "a"), ("é", "z"), ("é", "ê"),
         ("€", "é"), ("😀", "€"), ("a\x00", "a")]
for a, b in PAIRS:
    print(repr(a), repr(b), [a < b, a > b, a <= b, a >= b, a == b, a != b])
    x, y = a.encode(), b.encode()
    print("  ", [x < y, x > y, x <= y, x >= y, x == y, x != y])

# A string built at run time equals the same text written as a literal.
built = "".join(["he", "llo"])
long_built = "x" * 300
print(built == "hello", "hello" == built, built != "hello", long_built == "x" * 300, long_built == "x" * 299)
print("é" * 3 == "ééé", "ab" + "cd" == "abcd", b"ab" + b"cd" == b"abcd", "a" == b"a", b"a" == "a")
print({"hello": 1}["".join(["hel", "lo"])], {built: 2}["hello"])

# Concatenation, repetition and truth.
for s in ["", "ab", "é€"]:
    print(repr(s + s), repr(s + ""), repr("" + s), repr(s * 0), repr(s * -2), repr(s * 1), repr(s * 3),
          repr(2 * s), bool(s), not s)
for b in [b"", b"ab"]:
    print(b + b, b * 0, b * 3, 3 * b, bool(b))
t = "a"
t += "b"
t *= 2
print(t)

for f in [lambda: "a" + 1, lambda: 1 + "a", lambda: "a" + b"a", lambda: b"a" + "a", lambda: "a" * 1.5,
          lambda: "a" * "2", lambda: "a" < 1, lambda: b"a" < "a", lambda: "a" - "a", lambda: -"a"]:
    print(attempt(f))
