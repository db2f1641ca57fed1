# The str and bytes constructors: str() of values of each kind, decoding with
# str(b, encoding[, errors]) and b.decode(), encoding with s.encode() and
# bytes(s, encoding); bytes from a count, an iterable of integers, a buffer.
# Errors print their type only.

def attempt(f):
    try:
        return f()
    except UnicodeError:
        return "UnicodeError"  # CPython raises its subclass UnicodeDecodeError
    except Exception as e:
        return type(e).__name__

print(repr(str()), repr(str("abc")), repr(str(42)), repr(str(-7)), repr(str(None)), repr(str(True)))
print(repr(str([1, "a"])), repr(str((1,))), repr(str({"k": b"v"})), repr(str(b"a'\x00")), repr(str(1.5)))
print(repr(str(str)), repr(str(ValueError("bad"))))

for b in [b"", b"abc", b"\xc3\xa9\xe2\x82\xac", b"\xf0\x9f\x98\x80x", b"\xff", b"\xc3", b"\x80abc", b"\xe2\x82"]:
    print(b, attempt(lambda: str(b, "utf-8")), attempt(lambda: str(b, "utf-8", "strict")),
          attempt(lambda: b.decode()), attempt(lambda: b.decode("utf-8")))

for s in ["", "abc", "é€", "😀"]:
    e = s.encode()
    print(repr(s), e, s.encode("utf-8"), bytes(s, "utf-8"), bytes(s, "utf-8", "strict"), e.decode() == s,
          len(e), len(s))

print(bytes(), bytes(0), bytes(3), bytes([]), bytes([0, 1, 255]), bytes((65, 66)), bytes(b"xy"))
print(bytes(c for c in [104, 105]), bytes("é".encode()), bytes([True, False]))
for f in [lambda: bytes("abc"), lambda: bytes(-1), lambda: bytes([256]), lambda: bytes([-1]),
          lambda: bytes(["a"]), lambda: bytes(None), lambda: bytes([1], 2), lambda: str(1, 2, 3, 4),
          lambda: bytes("a", "utf-8", "strict", "x")]:
    print(attempt(f))
