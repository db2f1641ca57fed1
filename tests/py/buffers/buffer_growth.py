# Growing and shrinking a bytearray or array while memoryviews of it exist.
# CPython refuses to resize an object with views (BufferError), hence the
# expected file. Here the object may move into new storage; each view keeps
# the storage it was made over, which stays allocated as long as the view
# does, so the view reads the old contents and writes through it corrupt
# nothing that was allocated since. Filler objects are made after each
# growth to take any memory that a wrongly freed block would give back.
from array import array


def fillers():
    return [bytes([i]) * 64 for i in range(40)]


def fillers_intact(objs):
    for i in range(len(objs)):
        if objs[i] != bytes([i]) * 64:
            return False
    return True


def grow_by_append():
    b = bytearray(b"abcdefgh")
    m = memoryview(b)
    tail = m[4:]
    for i in range(300):
        b.append(i & 0xFF)
    objs = fillers()
    print("append", bytes(m), bytes(tail), len(b))
    for i in range(len(m)):
        m[i] = 0x5A
    print("written", bytes(m), fillers_intact(objs), bytes(b[8:12]))


def grow_by_extend_and_slice():
    b = bytearray(b"0123456789")
    m = memoryview(b)[2:6]
    b.extend(bytes(500))
    objs = fillers()
    print("extend", bytes(m), fillers_intact(objs))
    b[0:1] = bytes(1000)
    objs = fillers()
    m[0:2] = b"!!"
    print("slice growth", bytes(m), fillers_intact(objs), len(b))
    b *= 3
    objs = fillers()
    m[3] = 0x3F
    print("repeat", bytes(m), fillers_intact(objs), len(b))


def shrink():
    b = bytearray(b"abcdefghijkl")
    m = memoryview(b)[6:]
    b[2:] = b""
    objs = fillers()
    # The tail is gone from b; the view still reads its (cleared) storage.
    print("shrunk", bytes(b), len(m), fillers_intact(objs))
    b *= 0
    objs = fillers()
    m[0] = 1
    print("emptied", bytes(b), bytes(m[:2]), fillers_intact(objs))


def arrays():
    a = array("I", [1, 2, 3])
    m = memoryview(a)
    for i in range(200):
        a.append(i)
    a += array("I", range(100))
    objs = fillers()
    m[0] = 0xFFFFFFFF
    print("array", list(m), len(a), fillers_intact(objs))


def from_own_views():
    # Sources that lie in the storage being changed are read before it changes.
    b = bytearray(b"abcdef")
    b[2:] = memoryview(b)[:2]
    print("shrink from view", b)
    b = bytearray(b"abcdef")
    b[1:2] = memoryview(b)[3:]
    print("grow from view", b)
    b = bytearray(b"xyz")
    b.extend(memoryview(b))
    b.extend(memoryview(b)[1:3])
    print("extend from view", b)
    b += memoryview(b)[:2]
    print("add from view", b)


grow_by_append()
grow_by_extend_and_slice()
shrink()
arrays()
from_own_views()
