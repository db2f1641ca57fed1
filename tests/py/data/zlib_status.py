# zlib.decompress on streams built bit by bit here: what each block type and
# code gives, and the status each fault raises as ValueError(status): -3 a
# malformed or truncated stream or header, -4 a trailer that disagrees, -5 a
# back-reference before the start of the output. (CPython raises zlib.error
# with texts instead, hence the expected file.) The result is a bytearray of
# exactly the output, however far it grows past the input's size.
import zlib


class Bits:
    def __init__(self):
        self.out, self.acc, self.n = bytearray(), 0, 0

    def put(self, value, count):  # fields go lowest bit first
        self.acc |= value << self.n
        self.n += count
        while self.n >= 8:
            self.out.append(self.acc & 0xFF)
            self.acc >>= 8
            self.n -= 8

    def code(self, code, length):  # Huffman codes go highest bit first
        for i in range(length - 1, -1, -1):
            self.put(code >> i & 1, 1)

    def align(self):
        if self.n:
            self.put(0, 8 - self.n)

    def done(self):
        self.align()
        return bytes(self.out)


def fixed_symbol(b, sym):
    if sym < 144:
        b.code(0x30 + sym, 8)
    elif sym < 256:
        b.code(0x190 + sym - 144, 9)
    elif sym < 280:
        b.code(sym - 256, 7)
    else:
        b.code(0xC0 + sym - 280, 8)


def fixed_block(items, final=True, b=None):
    """items: bytes for literals, or (length symbol, extra, extra bits, distance symbol, extra, extra bits)."""
    b = b or Bits()
    b.put(1 if final else 0, 1)
    b.put(1, 2)
    for item in items:
        if isinstance(item, bytes):
            for c in item:
                fixed_symbol(b, c)
        else:
            lsym, lext, lbits, dsym, dext, dbits = item
            fixed_symbol(b, lsym)
            b.put(lext, lbits)
            b.code(dsym, 5)
            b.put(dext, dbits)
    fixed_symbol(b, 256)
    return b


def stored_block(data, final=True, b=None, nlen=None):
    b = b or Bits()
    b.put(1 if final else 0, 1)
    b.put(0, 2)
    b.align()
    b.put(len(data), 16)
    b.put((len(data) ^ 0xFFFF) if nlen is None else nlen, 16)
    for c in data:
        b.put(c, 8)
    return b


def adler32(data):
    a, s = 1, 0
    for c in data:
        a = (a + c) % 65521
        s = (s + a) % 65521
    return s << 16 | a


def crc32(data):
    c = 0xFFFFFFFF
    for byte in data:
        c ^= byte
        for _ in range(8):
            c = (c >> 1) ^ (0xEDB88320 if c & 1 else 0)
    return c ^ 0xFFFFFFFF


def zlib_frame(raw, data, header=b"\x78\x9c", adler=None):
    return header + raw + (adler32(data) if adler is None else adler).to_bytes(4, "big")


def gzip_frame(raw, data, flags=0, crc=None, size=None, magic=b"\x1f\x8b\x08"):
    trailer = (crc32(data) if crc is None else crc).to_bytes(4, "little")
    trailer += (len(data) if size is None else size).to_bytes(4, "little")
    return magic + bytes([flags]) + b"\x00" * 6 + raw + trailer


def show(what, data, wbits=-15):
    try:
        out = zlib.decompress(data, wbits)
        text = bytes(out) if len(out) <= 40 else "%d bytes, %r" % (len(out), bytes(out[:6]))
        print(what, type(out).__name__, text)
    except ValueError as e:
        print(what, "ValueError", e.args)


LEN3, DIST1, DIST2 = (257, 0, 0), (0, 0, 0), (1, 0, 0)
show("fixed literals", fixed_block([b"abc"]).done())
show("fixed run", fixed_block([b"a", LEN3 + DIST1]).done())
show("length 258", fixed_block([b"a", (285, 0, 0) + DIST1]).done())
show("length 10, extra bit", fixed_block([b"xy", (265, 1, 1) + DIST2]).done())
show("distance 5, extra bit", fixed_block([b"12345", LEN3 + (4, 0, 1)]).done())
show("stored", stored_block(b"stored bytes").done())
show("stored, empty", stored_block(b"").done())
show("stored then fixed", fixed_block([b"!"], b=stored_block(b"first ", final=False)).done())
show("fixed then stored", stored_block(b" last", b=fixed_block([b"first"], final=False)).done())
# Faults.
show("distance before the output", fixed_block([b"a", LEN3 + DIST2]).done())
show("distance with no output", fixed_block([LEN3 + DIST1]).done())
show("distance code 30", fixed_block([b"a", LEN3 + (30, 0, 0)]).done())
show("length code 286", fixed_block([b"a", (286, 0, 0) + DIST1]).done())
b = Bits()
b.put(1, 1)
b.put(3, 2)
show("block type 3", b.done())
show("stored, bad NLEN", stored_block(b"abc", nlen=0x1234).done())
show("stored, cut short", stored_block(b"abcdef").done()[:-2])
show("no final block", stored_block(b"abc", final=False).done())
show("fixed, cut short", fixed_block([b"abcdefgh"]).done()[:-3])
show("empty input", b"")

# Growth: a few hundred bytes that inflate a hundred thousand times over.
raw = fixed_block([b"a"] + [(285, 0, 0) + DIST1] * 400 + [b"b"]).done()
out = zlib.decompress(raw, -15)
print("growth", len(raw), len(out), out[:1] == b"a" and out[-1:] == b"b" and out.count(b"a") == len(out) - 1)

# zlib framing.
body = fixed_block([b"zlib data"]).done()
for what, frame in [
    ("zlib", zlib_frame(body, b"zlib data")),
    ("zlib, other level byte", zlib_frame(body, b"zlib data", b"\x78\x01")),
    ("zlib, smallest window", zlib_frame(body, b"zlib data", b"\x08\x1d")),
    ("zlib, method 7", zlib_frame(body, b"zlib data", b"\x77\x09")),
    ("zlib, window 2**16", zlib_frame(body, b"zlib data", b"\x88\x98")),
    ("zlib, bad check bits", zlib_frame(body, b"zlib data", b"\x78\x9d")),
    ("zlib, preset dictionary", zlib_frame(body, b"zlib data", b"\x78\xbb")),
    ("zlib, bad Adler-32", zlib_frame(body, b"zlib data", adler=12345)),
    ("zlib, trailer cut", zlib_frame(body, b"zlib data")[:-1]),
    ("zlib, header only", b"\x78\x9c"),
    ("zlib, one byte", b"\x78"),
]:
    show(what, frame, 0)
show("zlib, wbits 15", zlib_frame(body, b"zlib data"), 15)
show("zlib as gzip", zlib_frame(body, b"zlib data"), 31)
show("zlib as raw", zlib_frame(body, b"zlib data"), -15)

# gzip framing, from 16 on.
body = fixed_block([b"gzip data"]).done()
good = gzip_frame(body, b"gzip data")
for wbits in (16, 25, 31, 47, 100):
    show("gzip, wbits %d" % wbits, good, wbits)
show("gzip as zlib", good, 0)
for what, frame in [
    ("gzip, bad magic", gzip_frame(body, b"gzip data", magic=b"\x1f\x8c\x08")),
    ("gzip, method 9", gzip_frame(body, b"gzip data", magic=b"\x1f\x8b\x09")),
    ("gzip, reserved flag", gzip_frame(body, b"gzip data", flags=0x20)),
    ("gzip, bad CRC", gzip_frame(body, b"gzip data", crc=1)),
    ("gzip, bad size", gzip_frame(body, b"gzip data", size=8)),
    ("gzip, header CRC wrong", gzip_frame(b"\x00\x00" + body, b"gzip data", flags=2)),
    ("gzip, name never ends", gzip_frame(b"name", b"", flags=8)[:16]),
    ("gzip, header cut", good[:7]),
    ("gzip, trailer cut", good[:-4]),
]:
    show(what, frame, 31)
