# bytearray and memoryview where this system's rules differ from CPython's,
# hence the expected file: its exception texts; slices only with step 1; no
# item deletion; `in` with an integer refused and with a non-buffer False;
# slice stores only from arrays, bytearrays, views and bytes; a str is no
# bytes operand; views have only cast and hex, do not concatenate or repeat,
# and refuse stores when read-only; a view's offset must stay on an element
# of the type it is cast to; bytearray prints a quote as bytes do.
from array import array


def show(label, call):
    try:
        print(label, "->", repr(call()))
    except Exception as e:
        print(label, "->", type(e).__name__, e.args)


def store(obj, index, value):
    obj[index] = value
    return obj


def delete(obj, index):
    del obj[index]
    return obj


def iadd(obj, value):
    obj += value
    return obj


cases = [
    # Construction.
    ("int and more", lambda: bytearray(3, 4)),
    ("str alone", lambda: bytearray("ab")),
    ("bytes and encoding", lambda: bytearray(b"a", "utf-8")),
    ("negative", lambda: bytearray(-1)),
    ("too big", lambda: bytearray(2 ** 40)),
    ("out of range item", lambda: bytearray([256])),
    ("not iterable", lambda: bytearray(1.5)),
    ("keyword", lambda: bytearray(source=b"a")),
    # Indexing and slices.
    ("index past end", lambda: bytearray(b"a")[3]),
    ("index str", lambda: bytearray(b"a")["x"]),
    ("step 2", lambda: bytearray(b"abc")[::2]),
    ("step -1", lambda: bytearray(b"abc")[::-1]),
    ("step 0", lambda: bytearray(b"abc")[::0]),
    ("delete item", lambda: delete(bytearray(b"ab"), 0)),
    ("delete slice", lambda: delete(bytearray(b"ab"), slice(0, 1))),
    ("store 256", lambda: store(bytearray(b"ab"), 0, 256)),
    ("store -1", lambda: store(bytearray(b"ab"), 0, -1)),
    ("store str", lambda: store(bytearray(b"ab"), 0, "a")),
    ("store step 2", lambda: store(bytearray(b"abcd"), slice(0, 4, 2), b"xy")),
    ("slice from list", lambda: store(bytearray(b"ab"), slice(0, 1), [1, 2])),
    ("slice from str", lambda: store(bytearray(b"ab"), slice(0, 1), "xy")),
    ("slice from int", lambda: store(bytearray(b"ab"), slice(0, 1), 5)),
    ("slice from h array", lambda: store(bytearray(b"ab"), slice(0, 1), array("h", [1]))),
    ("slice from B array", lambda: store(bytearray(b"ab"), slice(0, 1), array("B", [1, 2]))),
    # Operators.
    ("int in", lambda: 1 in bytearray(b"\x01")),
    ("bool in", lambda: True in bytearray(b"\x01")),
    ("str in", lambda: "a" in bytearray(b"abc")),
    ("list in", lambda: [97] in bytearray(b"abc")),
    ("plus str", lambda: bytearray(b"a") + "b"),
    ("plus list", lambda: bytearray(b"a") + [1]),
    ("iadd list", lambda: iadd(bytearray(b"a"), [1])),
    ("times float", lambda: bytearray(b"a") * 1.5),
    ("hash", lambda: hash(bytearray(b"a"))),
    ("equal str", lambda: bytearray(b"a") == "a"),
    ("less str", lambda: bytearray(b"a") < "b"),
    ("less array b", lambda: bytearray(b"a") < array("b", [98])),
    ("equal array h", lambda: bytearray(b"ab") == array("h", [0x6261])),
    ("repr quote", lambda: bytearray(b"it's")),
    ("missing method", lambda: bytearray(b"a").pop()),
    ("strip is not shared", lambda: bytearray(b" a ").strip()),
    # Views.
    ("view of int", lambda: memoryview(1)),
    ("view of str", lambda: bytes(memoryview("text"))),
    ("read-only store", lambda: store(memoryview(b"abcd"), 0, 1)),
    ("read-only slice store", lambda: store(memoryview(b"abcd"), slice(0, 1), b"x")),
    ("writable store", lambda: bytes(store(memoryview(bytearray(4)), 0, 1))),
    ("unequal slice store", lambda: store(memoryview(bytearray(4)), slice(0, 2), b"xyz")),
    ("view store 256", lambda: store(memoryview(bytearray(4)), 0, 256)),
    ("view step 2", lambda: memoryview(b"abcd")[::2]),
    ("view plus", lambda: memoryview(b"a") + b"b"),
    ("view times", lambda: memoryview(b"a") * 2),
    ("view in", lambda: 97 in memoryview(b"abc")),
    ("view bytes in", lambda: b"b" in memoryview(b"abc")),
    ("view delete", lambda: delete(memoryview(bytearray(2)), 0)),
    ("cast length", lambda: memoryview(bytearray(6)).cast("I")),
    ("cast offset", lambda: memoryview(b"abcdefgh")[1:5].cast("I")),
    ("cast offset 2", lambda: memoryview(b"abcdefgh")[2:6].cast("H")[0]),
    ("cast bad", lambda: memoryview(b"ab").cast("x")),
    ("cast half", lambda: memoryview(b"ab").cast("e")),
    ("cast long", lambda: memoryview(b"ab").cast("BB")),
    ("view tobytes", lambda: memoryview(b"ab").tobytes()),
    ("view hex sep", lambda: memoryview(b"\x01\x02\x03").hex(":")),
    ("view print", lambda: str(memoryview(b"a"))),
    ("view hash", lambda: hash(memoryview(b"a"))),
    ("float views", lambda: memoryview(array("f", [1.0])) == memoryview(array("f", [1.0]))),
]
for label, call in cases:
    show(label, call)
