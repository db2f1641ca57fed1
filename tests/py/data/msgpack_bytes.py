# msgpack against byte tables worked out by hand from the MessagePack format
# and this writer's rules: small integers only, never the unsigned forms,
# -31..127 in one byte (so -32 takes two), single-precision floats, exact
# list, tuple and dict types, and the shortest length form of each family.
# Then the reader over every type byte, the hooks, and its errors. The
# module has no CPython counterpart, hence the expected file.
import struct

import msgpack
from msgpack import ExtType


def packed(v, **kw):
    with open("m.bin", "wb") as f:
        msgpack.pack(v, f, **kw)
    with open("m.bin", "rb") as f:
        return f.read()


def unpacked(data, **kw):
    with open("m.bin", "wb") as f:
        f.write(data)
    with open("m.bin", "rb") as f:
        return msgpack.unpack(f, **kw)


def check(what, got, want):
    print(what, "ok" if got == want else "got %r" % (got,))


class MyList(list):
    pass


PACK = [
    (0, "00"), (1, "01"), (127, "7f"), (-1, "ff"), (-31, "e1"), (-32, "d0e0"), (-128, "d080"),
    (128, "d10080"), (255, "d100ff"), (-129, "d1ff7f"), (32767, "d17fff"), (-32768, "d18000"),
    (32768, "d200008000"), (-32769, "d2ffff7fff"), (2**30 - 1, "d23fffffff"), (-(2**30), "d2c0000000"),
    (None, "c0"), (False, "c2"), (True, "c3"),
    (1.5, "ca3fc00000"), (-0.0, "ca80000000"), (float("inf"), "ca7f800000"),
    ("", "a0"), ("a", "a161"), ("é", "a2c3a9"), ("x" * 31, "bf" + "78" * 31), ("x" * 32, "d920" + "78" * 32),
    ("y" * 255, "d9ff" + "79" * 255), ("z" * 256, "da0100" + "7a" * 256),
    (b"", "c400"), (b"\x00\xff", "c40200ff"), (bytearray(b"ab"), "c4026162"), (b"q" * 256, "c50100" + "71" * 256),
    ((), "90"), ([], "90"), ([1, [2, None]], "920192 02c0".replace(" ", "")), ((1, "a"), "9201a161"),
    (list(range(15)), "9f" + "".join("%02x" % i for i in range(15))),
    (list(range(16)), "dc0010" + "".join("%02x" % i for i in range(16))),
    ({}, "80"), ({"a": 1}, "81a16101"), ({1: [True]}, "810191c3"),
    (ExtType(5, b""), "c70005"), (ExtType(1, b"a"), "d40161"), (ExtType(2, b"ab"), "d5026162"),
    (ExtType(3, b"abcd"), "d60361626364"), (ExtType(4, b"8bytes!!"), "d704" + b"8bytes!!".hex()),
    (ExtType(127, bytes(16)), "d87f" + "00" * 16), (ExtType(6, b"abc"), "c70306616263"),
    (ExtType(7, bytes(300)), "c8012c07" + "00" * 300), (ExtType(0, bytearray(b"zz")), "d5007a7a"),
]
for value, want in PACK:
    check("pack %s" % repr(value)[:24], packed(value).hex(), want)

# Maps of 16 pairs take the 2-byte count; the pairs may come in any order.
m = packed({i: i for i in range(16)})
check("pack map of 16 header", m[:3].hex(), "de0010")
check("pack map of 16 body", sorted(m[3 + 2 * i] for i in range(16)), list(range(16)))
check("pack 70000 items", packed([0] * 70000)[:5].hex(), "dd00011170")
check("pack 70000 bytes", packed(bytes(70000))[:5].hex(), "c600011170")
check("pack 70000 chars", packed("c" * 70000)[:5].hex(), "db00011170")
check("pack ext 70000", packed(ExtType(9, bytes(70000)))[:6].hex(), "c90001117009")

# Values without a rule: ints beyond the small ones, subclass instances
# without a buffer, sets; default is called once and its result packed.
for v in (2**30, -(2**30) - 1, 2**64, MyList([1]), {1}, 1j):
    try:
        packed(v)
    except ValueError as e:
        print("pack", repr(v), "ValueError", e)
check("default", packed(2**40, default=lambda n: str(n)).hex(), "ad" + b"1099511627776".hex())
check("default of a subclass", packed(MyList([1, 2]), default=lambda x: list(x)).hex(), "920102")
check("default in a container", packed([1, {2}], default=lambda s: sorted(s)).hex(), "920191 02".replace(" ", ""))
try:
    packed({1}, default=lambda s: s)
except ValueError as e:
    print("default once", e)


class Holder:
    def to_list(self, obj):
        return [obj.real]


check("bound method default", packed(3j, default=Holder().to_list).hex(), "91ca00000000")


def closure_default():
    tag = "seen"
    return lambda obj: tag


check("closure default", packed(object(), default=closure_default()).hex(), "a47365656e")
for bad in (5, "str", str, ExtType(1, b"")):
    try:
        packed(1, default=bad)
    except ValueError as e:
        print("default", repr(bad), "ValueError", e)

# Extensions read from a stream have signed codes, which ExtType() refuses
# to make: the table describes them as (code, data).
def Ext(code, data):
    return ("ext", code, data)


UNPACK = [
    ("00", 0), ("7f", 127), ("e0", -32), ("ff", -1), ("cc80", 128), ("ccff", 255), ("cdffff", 65535),
    ("ceffffffff", 2**32 - 1), ("cf0000000100000000", 2**32), ("cfffffffffffffffff", 2**64 - 1),
    ("d080", -128), ("d18000", -32768), ("d280000000", -(2**31)), ("d2ffffffff", -1),
    ("d38000000000000000", -(2**63)), ("d3ffffffffffffffff", -1), ("d30000000100000000", 2**32),
    ("c0", None), ("c2", False), ("c3", True),
    ("ca3fc00000", 1.5), ("cb3ff8000000000000", 1.5), ("cbc00921fb54442d18", -3.1415927),
    ("a0", ""), ("a3616263", "abc"), ("bf" + "78" * 31, "x" * 31), ("d903616263", "abc"), ("da0003616263", "abc"),
    ("db00000003616263", "abc"), ("a2c3a9", "é"),
    ("c400", b""), ("c403616263", b"abc"), ("c50003616263", b"abc"), ("c600000003616263", b"abc"),
    ("c50200" + "5a" * 512, b"Z" * 512),
    ("90", []), ("93010203", [1, 2, 3]), ("dc0002c0c3", [None, True]), ("dd0000000191a0", [[""]]),
    ("80", {}), ("82a1619201c2a162c0", {"a": [1, False], "b": None}), ("de0001c3c2", {True: False}),
    ("df0000000101a131", {1: "1"}),
    ("d40161", Ext(1, b"a")), ("d4ff61", Ext(-1, b"a")), ("d5806162", Ext(-128, b"ab")),
    ("d60361626364", Ext(3, b"abcd")), ("d707" + "00" * 8, Ext(7, bytes(8))),
    ("d80a" + "11" * 16, Ext(10, b"\x11" * 16)), ("c70005", Ext(5, b"")), ("c80003fe616263", Ext(-2, b"abc")),
    ("c90000000109ff", Ext(9, b"\xff")),
]


def same(got, want):
    if isinstance(got, ExtType):
        return want == Ext(got.code, got.data) and type(got.data) is bytes
    return type(got) == type(want) and got == want


for data, want in UNPACK:
    got = unpacked(bytes.fromhex(data))
    print("unpack", data[:20], "ok" if same(got, want) else "got %r" % (got,))

# Every NaN is the one canonical NaN.
print("NaN", [struct.pack("<f", unpacked(bytes.fromhex(d))).hex() for d in ("ca7fc00001", "caffffffff", "cb7ff8000000000001")])
print("use_list", unpacked(bytes.fromhex("929101dc000192a0c0"), use_list=False))
print("ext_hook", unpacked(bytes.fromhex("92d40161c70002"), ext_hook=lambda code, data: (code, data)))
for bad in (5, ExtType):
    try:
        unpacked(b"\xd4\x01a", ext_hook=bad)
    except ValueError as e:
        print("ext_hook", repr(bad), "ValueError", e)
round_trip = {"name": "sensor", "values": [1, -2, 3.5, None], "nested": {"ok": True, "raw": b"\x00\x01"}}
print("round trip", unpacked(packed(round_trip)) == round_trip)

for data in ("c1", "", "a3616263"[:6], "c5ffff", "dc0003c0", "92", "d4", "cb3ff8", "a2c3", "a1ff", "c7ff01",
             "81c0", "8191c0c0"):
    try:
        print("unpack", repr(data), unpacked(bytes.fromhex(data)))
    except (ValueError, EOFError, TypeError, UnicodeError) as e:
        print("unpack", repr(data), type(e).__name__, e)

# ExtType's code is 0 to 127 when made, and when set.
for code in (0, 127, -1, 128):
    try:
        print(ExtType(code, b"d"))
    except ValueError as e:
        print("ExtType", code, "ValueError", e)
e = ExtType(3, b"x")
for code in (100, 128, -1):
    try:
        e.code = code
    except AttributeError as err:
        print("set code", code, "AttributeError", err)
e.data = "not checked"
print(e.code, e.data)

# The stream must read or write as asked.
with open("m.bin", "wb") as f:
    f.write(b"\x01")
with open("m.bin", "rb") as f:
    try:
        msgpack.pack(1, f)
    except OSError:
        print("pack to a read-only stream OSError")
for args in ((1, b"not a stream"), (1, None)):
    try:
        msgpack.pack(*args)
    except (OSError, TypeError) as err:
        print("pack to", repr(args[1]), type(err).__name__)
