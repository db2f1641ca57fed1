# center pads with the fill character to the width in characters; when the
# padding is odd, this system puts the extra character on the right (CPython
# sometimes puts it on the left: 'ab'.center(5) is '  ab ' there).
for s in ["ab", "abc", "", "é€", "日本語"]:
    print(repr(s), [s.center(w) for w in (0, 2, 3, 4, 5, 6, 7)], repr(s.center(6, "·")))
print(b"ab".center(5), b"ab".center(6, b"-"))
