# bytearray as CPython has it: construction, indexing and slices, slice
# assignment that grows and shrinks (also from itself), append and extend,
# the operators, comparisons with bytes and other bytearrays, the methods it
# shares with bytes, and how bytes take bytearrays. Compared with CPython.


def show(label, value):
    print(label, "->", repr(value))


# Construction.
for label, make in [
    ("empty", lambda: bytearray()),
    ("zeros", lambda: bytearray(3)),
    ("zero", lambda: bytearray(0)),
    ("bytes", lambda: bytearray(b"ab\x00\xff")),
    ("str utf-8", lambda: bytearray("h\u00e9", "utf-8")),
    ("list", lambda: bytearray([1, 2, 255])),
    ("tuple", lambda: bytearray((0, 10))),
    ("range", lambda: bytearray(range(65, 70))),
    ("generator", lambda: bytearray(x * 2 for x in range(5))),
    ("bytearray", lambda: bytearray(bytearray(b"xy"))),
    ("memoryview", lambda: bytearray(memoryview(b"abcdef")[2:4])),
]:
    show(label, make())

# Indexing, slices (step 1) and stores.
b = bytearray(b"abcdefgh")
for label, value in [
    ("b[0]", b[0]), ("b[-1]", b[-1]), ("b[2:5]", b[2:5]), ("b[:0]", b[:0]), ("b[5:2]", b[5:2]),
    ("b[-3:]", b[-3:]), ("b[:100]", b[:100]), ("b[-100:2]", b[-100:2]), ("b[::1]", b[::1]),
    ("len", len(b)), ("bool", bool(b)), ("bool empty", bool(bytearray())), ("list", list(b)),
]:
    show(label, value)
b[0] = 65
b[-1] = 0
show("stored", b)

# Slice assignment of other lengths, with each kind of right side.
for target, value in [
    (slice(0, 1), b"xyz"),
    (slice(1, 4), b""),
    (slice(2, 2), bytearray(b"++")),
    (slice(0, 8), b"Q"),
    (slice(3, None), memoryview(b"tail")),
    (slice(None, None), bytearray(b"whole")),
    (slice(-2, None), b"12345678"),
    (slice(10, 20), b"end"),
]:
    b = bytearray(b"abcdefgh")
    b[target] = value
    show("b[%s:%s] = %s %r" % (target.start, target.stop, type(value).__name__, bytes(value)), b)

b = bytearray(b"abc")
b[1:1] = b
show("insert itself", b)
b = bytearray(b"abcdef")
b[0:2] = b
show("grow from itself", b)

# Growth.
b = bytearray()
for i in range(20):
    b.append(i * 7 + 1)
show("appended", b)
b.extend(b"--")
b.extend([1, 2])
b.extend(range(3))
b.extend(x for x in (9, 8))
b.extend(bytearray(b"!"))
show("extended", b)
b = bytearray(b"ab")
b.extend(b)
show("extend by itself", b)

# Operators.
a = bytearray(b"ab")
for label, value in [
    ("a + bytes", a + b"cd"), ("a + a", a + a), ("a + view", a + memoryview(b"xy")), ("a * 3", a * 3),
    ("3 * a", 3 * a), ("a * 0", a * 0), ("a * -2", a * -2), ("bytes + a", b"<" + a),
]:
    show(label, value)
c = bytearray(b"xy")
alias = c
c += b"z"
c += bytearray(b"!")
c *= 2
show("in place", (c, alias is c))
c *= 0
show("emptied", c)

# Substring search.
for needle in [b"ab", b"", bytearray(b"by"), b"yx", memoryview(b"xa")]:
    show("in %r" % bytes(needle), needle in bytearray(b"xaby"))

# Comparisons.
x = bytearray(b"abc")
for other in [b"abc", bytearray(b"abc"), b"abd", bytearray(b"ab"), b"b", b"", bytearray(b"\xff")]:
    print(bytes(other), x == other, x != other, x < other, x <= other, x > other, x >= other)
print(b"abc" == x, b"abd" > x, x == "abc", x == [97, 98, 99], x == 5)

# Methods shared with bytes.
t = bytearray(b"one two  three")
for label, value in [
    ("find", t.find(b"t")), ("find from", t.find(b"t", 5)), ("rfind", t.rfind(b"e")), ("index", t.index(b"two")),
    ("rindex", t.rindex(b"o")), ("count", t.count(b"e")), ("count empty", t.count(b"")),
    ("startswith", t.startswith(b"one")), ("endswith", t.endswith((b"x", b"ee"))),
    ("split", t.split()), ("split sep", t.split(b" ")), ("split max", t.split(None, 1)),
    ("rsplit", t.rsplit(b" ", 1)), ("splitlines", bytearray(b"a\nb\r\nc").splitlines()),
    ("splitlines keep", bytearray(b"a\nb").splitlines(True)),
    ("partition", t.partition(b" ")), ("rpartition", t.rpartition(b" ")), ("partition miss", t.partition(b"#")),
    ("rpartition miss", t.rpartition(b"#")),
    ("decode", t.decode()), ("decode utf-8", bytearray(b"\xc3\xa9").decode("utf-8")),
    ("hex", bytearray(b"\x01\xab").hex()), ("hex empty", bytearray().hex()),
    ("fromhex", bytearray.fromhex("01 ff 7a")), ("fromhex via instance", bytearray(b"").fromhex("00")),
]:
    show(label, value)
# Pieces are new bytearrays, not the original or the argument.
t = bytearray(b"a,b")
sep = bytearray(b",")
parts = t.partition(sep)
print(parts[1] is sep, t.partition(b";")[0] is t, t.split(b";")[0] is t)

# Bytes take bytearrays.
for label, value in [
    ("bytes()", bytes(bytearray(b"q\x00"))), ("str()", str(bytearray(b"hi"), "utf-8")),
    ("join", b"-".join([bytearray(b"a"), b"b", bytearray(b"c")])), ("bytes find", b"xaby".find(bytearray(b"by"))),
    ("bytes in", bytearray(b"ab") in b"xaby"), ("bytes cmp", b"ab" < bytearray(b"b")),
    ("%s", b"<%s>" % bytearray(b"mid")), ("int", int(bytearray(b"42"))), ("float", float(bytearray(b"2.5"))),
]:
    show(label, value)

# Iteration sees the bytearray as it is at each step.
b = bytearray(b"\x01\x02\x03")
seen = []
for v in b:
    seen.append(v)
    if v == 1:
        b.append(9)
show("iteration", seen)
