# array.array where this system's rules differ from CPython's, hence the
# expected file: l and L hold 4 bytes; type codes and initializers are
# checked with this system's texts; `in` is always False; comparisons need
# the same element type (signedness aside), refuse float elements, and
# order only with an unsigned reading (either side unsigned), element by
# element; `+` takes the bytes of any buffer, whole elements only; only
# append and extend exist; floats are single precision.
from array import array


def show(label, call):
    try:
        print(label, "->", repr(call()))
    except Exception as e:
        print(label, "->", type(e).__name__, e.args)


def store(obj, index, value):
    obj[index] = value
    return obj


cases = [
    ("l size", lambda: bytes(array("l", [-2, 3]))),
    ("L limits", lambda: array("L", [0, 2 ** 32 - 1])),
    ("L overflow", lambda: array("L", [2 ** 32])),
    ("l overflow", lambda: array("l", [2 ** 31])),
    ("l from bytes", lambda: array("l", b"\x01\x00\x00\x00\xff\xff\xff\xff")),
    ("bad code", lambda: array("x")),
    ("long code", lambda: array("ii")),
    ("bytearray code", lambda: array("\x01")),
    ("half code", lambda: array("e")),
    ("code not str", lambda: array(1)),
    ("no code", lambda: array()),
    ("partial bytes", lambda: array("h", b"abc")),
    ("str initializer", lambda: array("b", "abc")),
    ("memoryview initializer", lambda: array("h", memoryview(b"\x01\x02"))),
    ("b overflow", lambda: array("b", [128])),
    ("B negative", lambda: array("B", [-1])),
    ("float into i", lambda: array("i", [1.5])),
    ("int into f", lambda: array("f", [3])),
    ("f single", lambda: array("f", [0.1, 1e39])),
    ("d single", lambda: array("d", [0.1])),
    ("store overflow", lambda: store(array("h", [0]), 0, 40000)),
    ("index past end", lambda: array("i", [1])[1]),
    ("in", lambda: 1 in array("i", [1])),
    ("in bytes", lambda: b"\x01" in array("B", [1])),
    ("less b", lambda: array("b", [1]) < array("b", [2])),
    ("less B", lambda: array("B", [1]) < array("B", [2])),
    ("less b B", lambda: array("b", [-1]) < array("B", [0])),
    ("less I elementwise", lambda: array("I", [256]) < array("I", [1])),
    ("less H elementwise", lambda: (array("H", [1, 0x100]) < array("H", [1, 0x1]), array("H", [2]) > array("H", [1, 9]))),
    ("equal i I", lambda: array("i", [1]) == array("I", [1])),
    ("equal i h", lambda: array("i", [1]) == array("h", [1])),
    ("equal f", lambda: array("f", [1.0]) == array("f", [1.0])),
    ("equal d", lambda: array("d") == array("d")),
    ("equal bytes", lambda: array("B", b"ab") == b"ab"),
    ("less bytes", lambda: array("B", b"ab") < b"b"),
    ("plus bytes", lambda: array("h", [1]) + b"\x02\x00"),
    ("plus partial", lambda: array("h", [1]) + b"\x02"),
    ("plus list", lambda: array("h", [1]) + [2]),
    ("plus other type", lambda: array("b", [1]) + array("h", [2])),
    ("times negative", lambda: array("i", [1]) * -1),
    ("extend partial", lambda: array("i").extend(b"abc")),
    ("slice store bytes", lambda: store(array("h", [1, 2]), slice(0, 1), b"\x00\x00")),
    ("slice store other size", lambda: store(array("h", [1, 2]), slice(0, 1), array("i", [5]))),
    ("slice store same size", lambda: store(array("h", [1, 2]), slice(0, 1), array("H", [65535]))),
    ("tolist", lambda: array("i").tolist()),
    ("hash", lambda: hash(array("i"))),
]
for label, call in cases:
    show(label, call)
