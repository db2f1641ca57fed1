# The bytes methods: the shared search, split, strip, replace, partition and
# padding methods with bytes arguments, hex and fromhex, iteration and
# indexing giving integers. Errors print their type only.

def attempt(f):
    try:
        return f()
    except Exception as e:
        return type(e).__name__

b = b"hello world"
print(b.find(b"o"), b.rfind(b"o"), b.index(b"wor"), b.rindex(b"l"), b.count(b"l"), b.count(b""), b.find(b"z"))
print(b.find(b"o", 5), b.rfind(b"o", 0, 5), b.count(b"l", -3), b.startswith(b"he"), b.endswith((b"x", b"ld")))
print(b.split(), b.split(b"o"), b.split(b"o", 1), b.rsplit(b"o", 1), b"a\nb\r\nc".splitlines(True))
print(b"  x  ".strip(), b"xxyxx".strip(b"x"), b"  x  ".lstrip(), b"  x  ".rstrip(), b"\xc3\xa9".strip(b"\xa9"))
print(b.replace(b"l", b"L"), b.replace(b"l", b"", 2), b.partition(b" "), b.rpartition(b"o"), b.partition(b"z"))
print(b"-".join([b"a", b"b"]), b"".join([]), b.upper(), b"ABC".lower(), b"abc".isalpha(), b"12".isdigit())
print(b"ab".ljust(4, b"*"), b"ab".rjust(4), b"7".zfill(3))
print(b"".hex(), b"\x00\x01\xab\xff".hex(), b"\x01\xff".hex(":"), b"\x01\x02\x03".hex("-"), b"ab".hex(b"."))
for text in ["", "01", "01 ff", " 0a0B ", "deadbeef", "0 1", "0", "zz", "01\n02", "éé"]:
    print(repr(text), attempt(lambda: bytes.fromhex(text)))
print(b"".fromhex("41"), bytes.fromhex(b"\x01".hex() + "02"))
print([x for x in b"\x00a\xff"], b"abc"[1], b"abc"[-1], b"abc"[1:], b"abc"[5:], b"abc"[:-1])
print(b"abc" < b"abd", b"abc" == b"abc", b"a" in b"cab", b"" in b"", 97 in b"abc", 120 in b"abc")
for f in [lambda: b"abc".find("a"), lambda: b"abc".split("b"), lambda: b"x".join(["a"]),
          lambda: b"abc".replace("a", b"x"), lambda: b"ab".hex(1)]:
    print(attempt(f))
