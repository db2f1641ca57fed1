# array.array as CPython has it, for the type codes whose element size is the
# same on both systems (not l and L): construction from iterables and raw
# bytes, printing, indexing, stores with range limits at the edges, append
# and extend, slices and slice stores from arrays, concatenation and
# repetition, big integers in the 32- and 64-bit types, exact floats, and the
# bytes of an array. Compared with CPython.
from array import array

LIMITS = [("b", -128, 127), ("B", 0, 255), ("h", -32768, 32767), ("H", 0, 65535), ("i", -2 ** 31, 2 ** 31 - 1),
          ("I", 0, 2 ** 32 - 1), ("q", -2 ** 63, 2 ** 63 - 1), ("Q", 0, 2 ** 64 - 1)]


def show(label, value):
    print(label, "->", repr(value))


for code, lo, hi in LIMITS:
    a = array(code, [lo, 0, hi])
    a.append(lo + 1)
    a.extend([hi - 1, 1])
    a[1] = hi // 3
    print(code, a, a[0], a[-1], len(a), bytes(a).hex())
    print(code, array(code, bytes(a)) == a, list(a[1:4]), a[::1] == a)

for code in "fd":
    a = array(code, [0.5, -1.25, 1024.0, 3])
    a[3] = 2.0 ** -4
    a.append(7)
    print(code, a, bytes(a).hex(), a[-2])

for label, make in [
    ("empty", lambda: array("i")),
    ("from bytes", lambda: array("h", b"\x01\x00\xff\xff")),
    ("from bytearray", lambda: array("H", bytearray(b"\x01\x02\x03\x04"))),
    ("from range", lambda: array("b", range(-3, 3))),
    ("from generator", lambda: array("I", (x * x for x in range(6)))),
    ("from tuple", lambda: array("q", (1, -1))),
    ("from array", lambda: array("i", array("h", [5, 6]))),
]:
    show(label, make())

a = array("i", [1, 2, 3, 4, 5])
for label, value in [
    ("a[1:3]", a[1:3]), ("a[-2:]", a[-2:]), ("a[3:1]", a[3:1]), ("a + a", a + a), ("a * 2", a * 2),
    ("2 * a", 2 * a), ("a * 0", a * 0), ("len", len(a)), ("bool", (bool(a), bool(array("i")))), ("list", list(a)),
    ("iterated", [v * 2 for v in a]), ("a == copy", a == array("i", [1, 2, 3, 4, 5])), ("a == other", a == array("i", [1, 2])),
]:
    show(label, value)

for target, value in [
    (slice(0, 1), array("i", [9, 9, 9])),
    (slice(1, 4), array("i")),
    (slice(2, 2), array("i", [-1])),
    (slice(None, None), array("i", [7])),
    (slice(-1, None), array("i", [10, 11])),
]:
    a = array("i", [1, 2, 3, 4, 5])
    a[target] = value
    show("a[%s:%s] = %r" % (target.start, target.stop, value), a)
a = array("i", [1, 2, 3])
a[1:2] = a
show("from itself", a)
a += array("i", [8])
a *= 2
show("in place", a)
a.extend(array("i", [-5]))
show("extend with array", a)
