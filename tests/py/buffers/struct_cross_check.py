# struct against CPython's struct, byte for byte: generated values packed with
# every standard-size format in every byte order ('<', '>', '!' and '=', which
# is little-endian with standard sizes), then unpacked again; records of
# several items with repeat counts, strings and pad bytes; native records
# (alignment) of the types whose native size is the same on both sides; and
# pack_into / unpack_from at offsets. The runner compares the output with
# CPython's. Floats are values that this system's single-precision floats hold
# exactly, and halves are exact halves, so that no rounding rule is involved.
import struct

INT_CODES = [("b", 8, True), ("B", 8, False), ("h", 16, True), ("H", 16, False), ("i", 32, True),
             ("I", 32, False), ("l", 32, True), ("L", 32, False), ("q", 64, True), ("Q", 64, False)]
ORDERS = "<>!="

seed = 12345


def rand(bits):
    # A 32-bit linear congruential generator, chained for wider values.
    global seed
    out = 0
    for _ in range((bits + 31) // 32):
        seed = (seed * 1103515245 + 12345) & 0xFFFFFFFF
        out = (out << 32) | seed
    return out & ((1 << bits) - 1)


def int_values(bits, signed):
    lo = -(1 << (bits - 1)) if signed else 0
    hi = (1 << (bits - 1)) - 1 if signed else (1 << bits) - 1
    values = [lo, lo + 1, 0, 1, hi - 1, hi]
    for k in range(1, bits):
        for v in ((1 << k) - 1, 1 << k, -(1 << k), -(1 << k) + 1):
            if lo <= v <= hi:
                values.append(v)
    for _ in range(12):
        values.append(rand(bits) + lo)
    return values


def float_values():
    values = [0.0, -0.0, 1.0, -1.0, 0.5, 1.5, -2.25, 1024.75, float("inf"), float("-inf")]
    for _ in range(24):
        m = rand(19) - (1 << 18)
        e = rand(6) - 32
        values.append(m * 2.0 ** e)
    return values


def half_values():
    values = [0.0, -0.0, 1.0, -2.0, 65504.0, -65504.0, 2.0 ** -14, 2.0 ** -24, float("inf"), float("-inf")]
    for _ in range(24):
        # Normal halves: 11 significant bits; subnormals: 10 bits below 2**-14.
        k = 1024 + rand(10)
        values.append(k * 2.0 ** (rand(5) % 30 - 24))
        values.append(-(1 + rand(10)) * 2.0 ** -24)
    return values


def check_ints():
    for code, bits, signed in INT_CODES:
        values = int_values(bits, signed)
        for order in ORDERS:
            fmt = order + code
            for v in values:
                data = struct.pack(fmt, v)
                print(fmt, v, data.hex(), struct.unpack(fmt, data)[0])


def check_floats():
    for code, values in (("f", float_values()), ("d", float_values()), ("e", half_values())):
        for order in ORDERS:
            fmt = order + code
            for v in values:
                data = struct.pack(fmt, v)
                back = struct.unpack(fmt, data)[0]
                print(fmt, data.hex(), back == v, struct.pack(fmt, back) == data)
        nan = struct.unpack("<" + code, struct.pack("<" + code, float("nan")))[0]
        print(code, "nan", nan != nan, struct.pack(">" + code, float("nan")).hex())


RECORDS = [
    ("<bhiq", (-1, 300, -70000, 1 << 40)),
    (">3H2b", (1, 2, 65535, -128, 127)),
    ("!2I", (0xDEADBEEF, 7)),
    ("<4sxH", (b"ab", 513)),
    (">5s3s", (b"hello world", b"xy")),
    ("<0sB", (b"", 9)),
    ("=2xe2xd", (0.5, -3.75)),
    ("<Qq", (2 ** 64 - 1, -2 ** 63)),
    ("<10b", tuple(range(-5, 5))),
    (">", ()),
]

# Native records: no l or L, whose native size differs between the two systems.
NATIVE = [
    ("@bi", (1, 2)),
    ("bq", (-1, -2)),
    ("hd", (3, 0.25)),
    ("be", (4, 1.5)),
    ("xh", (5,)),
    ("bhiq", (1, 2, 3, 4)),
    ("@3b2i", (1, 2, 3, 4, 5)),
    ("@3si", (b"abc", 6)),
    ("@ihb", (7, 8, 9)),
    ("@bfbd", (1, 2.5, 3, 4.5)),
    ("@2x", ()),
]


def check_records():
    for fmt, values in RECORDS + NATIVE:
        data = struct.pack(fmt, *values)
        print(fmt, struct.calcsize(fmt), data.hex(), struct.unpack(fmt, data))


def check_offsets():
    buf = bytearray(16)
    for fmt, offset, values in (("<hI", 0, (-2, 99)), (">H", 10, (0xABCD,)), ("<i", -4, (-5,)),
                                ("@bi", 3, (1, 2)), ("<3s", -7, (b"xyz",))):
        struct.pack_into(fmt, buf, offset, *values)
        print(fmt, offset, buf.hex(), struct.unpack_from(fmt, buf, offset))
    data = bytes(range(20))
    for fmt, offset in (("<I", 0), (">I", 16), ("<h", -2), ("<2H", 5), (">q", 12)):
        print(fmt, offset, struct.unpack_from(fmt, data, offset), struct.unpack_from(fmt, data, offset=offset))
    print(struct.unpack_from("<H", memoryview(data)[4:]), struct.unpack("<H", bytearray(b"\x01\x02")))


check_ints()
check_floats()
check_records()
check_offsets()
