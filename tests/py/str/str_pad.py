# ljust, rjust and zfill of str and bytes: widths count characters, so
# non-ASCII text pads to the same column as ASCII text. (center follows this
# system's own rule: see str_center.py.) Errors print their type only.

def attempt(f):
    try:
        return f()
    except Exception as e:
        return type(e).__name__

for s in ["ab", "", "é€", "abcdef", "日本"]:
    for w in [-1, 0, 1, 2, 5, 8]:
        print(repr(s), w, [s.ljust(w), s.rjust(w), s.ljust(w, "*"), s.rjust(w, "é"), s.zfill(w)])

for s in ["42", "-42", "+42", "-", "", "a-1", "€"]:
    print(repr(s), [s.zfill(1), s.zfill(4), s.zfill(6)])

for b in [b"ab", b"-7", b""]:
    print(b, b.ljust(4), b.rjust(4, b"."), b.zfill(4))

for f in [lambda: "a".ljust(3, "xy"), lambda: "a".rjust(3, ""), lambda: "a".ljust(3, 1), lambda: "a".zfill("3"),
          lambda: b"a".ljust(3, "x")]:
    print(attempt(f))
