# struct where this system's rules differ from CPython's, hence the expected
# file: its own exception types and texts (RuntimeError for buffer sizes,
# OverflowError for integer ranges, ValueError for the value count and for
# unknown characters, no struct.error), native 'l' and 'L' of 4 bytes, no
# alignment for a zero count, no white space in formats, half floats rounded
# ties-away-from-zero with overflow to infinity, 'f' and 'd' from
# single-precision floats, and the fields pack_into writes before a count
# error. Huge repeat counts must neither wrap the record size nor loop.
import struct


def show(label, call):
    try:
        print(label, "->", call())
    except Exception as e:
        print(label, "->", type(e).__name__, e.args)


def pack_into_short():
    buf = bytearray(b"\xee" * 8)
    try:
        struct.pack_into("<hhh", buf, 0, 1, 2)
    except ValueError as e:
        print("count error", e.args)
    return buf.hex()


cases = [
    # Integer ranges: "value must fit in %d byte(s)".
    ("B 256", lambda: struct.pack("<B", 256)),
    ("b -129", lambda: struct.pack("<b", -129)),
    (">H 65536", lambda: struct.pack(">H", 65536)),
    ("<I -1", lambda: struct.pack("<I", -1)),
    ("<i 2**31", lambda: struct.pack("<i", 2 ** 31)),
    ("<Q -1", lambda: struct.pack("<Q", -1)),
    ("<q 2**63", lambda: struct.pack("<q", 2 ** 63)),
    ("<Q 2**64", lambda: struct.pack("<Q", 2 ** 64)),
    ("<h float", lambda: struct.pack("<h", 1.5)),
    ("<f str", lambda: struct.pack("<f", "x")),
    # Value counts: "%q length must be %d" with the count the format takes.
    ("too many", lambda: struct.pack("<i", 1, 2)),
    ("too few", lambda: struct.pack("<ii", 1)),
    ("none for s", lambda: struct.pack("<2s")),
    ("pack_into short", pack_into_short),
    # Buffer sizes.
    ("unpack short", lambda: struct.unpack("<h", b"\x01\x02\x03")),
    ("unpack long", lambda: struct.unpack("<h", b"\x01")),
    ("unpack_from short", lambda: struct.unpack_from("<i", b"abc")),
    ("unpack_from past end", lambda: struct.unpack_from("<h", b"abcd", 3)),
    ("unpack_from negative", lambda: struct.unpack_from("<h", b"abcd", -5)),
    ("pack_into short", lambda: struct.pack_into("<i", bytearray(3), 0, 1)),
    ("pack_into negative", lambda: struct.pack_into("<h", bytearray(4), -5, 1)),
    ("pack_into past end", lambda: struct.pack_into("<h", bytearray(4), 9, 1)),
    ("pack_into bytes", lambda: struct.pack_into("<h", b"abcd", 0, 1)),
    ("unpack int", lambda: struct.unpack("<h", 5)),
    # Format characters.
    ("bad char", lambda: struct.calcsize("<z")),
    ("count alone", lambda: struct.calcsize("<3")),
    ("space", lambda: struct.calcsize("<i i")),
    ("question mark", lambda: struct.pack("<?", True)),
    ("bytearray code", lambda: struct.calcsize("\x01")),
    # Sizes of this system.
    ("native l", lambda: (struct.calcsize("l"), struct.calcsize("@bL"))),
    ("zero count", lambda: (struct.calcsize("@b0i"), struct.calcsize("@b0ib"))),
    ("s takes one", lambda: struct.pack("<3s2s", b"a", b"bcd")),
    # Huge counts: sizes are checked, not wrapped.
    ("huge x", lambda: struct.calcsize("4294967295x")),
    ("size too large", lambda: struct.calcsize("2147483647i")),
    ("count too large", lambda: struct.calcsize("99999999999b")),
    ("huge pack_into", lambda: struct.pack_into("1073741823i", bytearray(8), 0)),
    ("huge unpack", lambda: struct.unpack("1073741823i", b"")),
    # Floats: single precision underneath.
    ("<f 0.1", lambda: struct.pack("<f", 0.1)),
    ("<d 0.1", lambda: struct.pack("<d", 0.1)),
    ("<f round trip", lambda: struct.unpack("<f", b"\x01\x00\x80\x3f")),
    ("<d narrow", lambda: struct.pack("<f", struct.unpack("<d", b"\x01\x00\x00\x00\x00\x00\xf0\x3f")[0])),
]
for label, call in cases:
    show(label, call)

# Half floats: ties round away from zero at every exponent; past the largest
# half, infinity.
HALF_TIES = [
    1.0 + 2.0 ** -11,          # halfway to the next half above 1
    -(1.0 + 2.0 ** -11),
    1.0 + 3 * 2.0 ** -11,      # halfway, odd neighbour below
    2048.0 + 1.0,              # exponent 11: ulp 2
    2.0 ** -25,                # halfway between 0 and the smallest subnormal
    3 * 2.0 ** -25,            # halfway between subnormals 1 and 2
    2.0 ** -14 - 2.0 ** -25,   # halfway between the largest subnormal and the smallest normal
    2.0 ** -26,                # below halfway: zero
    65504.0 + 15.0,            # below halfway to 65536: the largest half
    65520.0,                   # halfway: carries out, infinity
    1.0e6,
    -1.0e6,
]
for v in HALF_TIES:
    h = struct.pack(">e", v)
    print("e", h.hex(), struct.unpack(">e", h)[0])
