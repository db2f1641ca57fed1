# memoryview as CPython has it: views of bytes, bytearrays and arrays, views
# of views and of slices (offsets that add up), writes through a view seen by
# its object and the reverse, slice stores of equal length, cast to other
# element types and back, hex, iteration, and the buffer of a view handed to
# bytes, bytearray and struct. Compared with CPython.
import struct
from array import array


def show(label, value):
    print(label, "->", repr(value))


src = bytearray(b"0123456789")
m = memoryview(src)
inner = m[2:8]
innermost = inner[1:4]
for label, value in [
    ("len", len(m)), ("m[0]", m[0]), ("m[-1]", m[-1]), ("inner", bytes(inner)), ("inner[0]", inner[0]),
    ("inner[-1]", inner[-1]), ("innermost", bytes(innermost)), ("innermost len", len(innermost)),
    ("view of view", bytes(memoryview(innermost))), ("list", list(innermost)), ("empty", bytes(m[5:5])),
    ("clamped", bytes(m[-100:100])), ("bool", (bool(m), bool(m[3:3]))),
]:
    show(label, value)

# Writes go both ways and views of views share the storage.
innermost[0] = ord("x")
inner[-1] = ord("y")
src[2] = ord("z")
show("after writes", (bytes(src), bytes(innermost), bytes(inner)))
inner[1:3] = b"AB"
innermost[1:] = bytearray(b"CD")
m[0:2] = memoryview(b"!?")
show("after slice stores", bytes(src))
m[2:6] = m[4:8]
show("overlapping store", bytes(src))

# Views of bytes are read-only but readable.
ro = memoryview(b"hello world")
show("ro", (bytes(ro[6:]), ro[4], ro.hex(), ro[1:3].hex()))

# Views of arrays see elements.
a = array("h", [1, -2, 300, -400])
ma = memoryview(a)
show("array view", (len(ma), ma[1], list(ma[1:3]), bytes(ma[3:]).hex()))
ma[0] = -7
show("array through view", a)

# cast to other element types and back.
raw = bytearray(struct.pack("<4H", 1, 2, 0x3456, 0xFFFF))
c = memoryview(raw).cast("H")
show("cast H", (len(c), list(c), c[2]))
c[0] = 0x1234
show("written as H", raw.hex())
show("cast I", list(memoryview(raw).cast("I")))
show("cast b", list(memoryview(raw).cast("b"))[:4])
show("cast back", bytes(memoryview(raw).cast("I").cast("B")).hex())
show("cast q", memoryview(bytearray(struct.pack("<q", -5))).cast("q")[0])
show("cast of slice", list(memoryview(raw)[2:6].cast("H")))
show("cast of offset view", list(memoryview(raw)[4:].cast("I")))

# Buffers of views.
view = memoryview(b"abcdef")[1:5]
show("bytes", bytes(view))
show("bytearray", bytearray(view))
show("struct", struct.unpack("<HH", view))
show("compare", (view == b"bcde", view == b"bcdf", b"bcde" == view, memoryview(b"ab") == memoryview(b"ab")))
show("join", b",".join([view, memoryview(b"z")]))
