#!/usr/bin/env python3
"""Writes a corpus of DEFLATE streams made by this CPython's zlib, for the
inflater's unit tests and fuzzers: seeded payloads of several kinds (text,
runs, noise, mixtures, empty), each compressed with a level, strategy,
memory level, window size and framing drawn from all that zlib offers.

Record layout, little-endian: u8 framing (0 raw, 1 zlib, 2 gzip), u8 window
bits, u32 payload length, payload, u32 stream length, stream.

  make_inflate_corpus.py --out FILE [--count N] [--seed S]
"""
import argparse
import random
import struct
import zlib

WORDS = [b"the ", b"inflate ", b"window ", b"\x00\x00", b"symbol ", b"\xff", b"block ", b"length ", b"\n"]


def payload(rng):
    kind = rng.randrange(6)
    n = rng.choice((0, 1, 2, 17, 300, 1000, 5000, 40000, 70000))
    if kind == 0:
        out = b"".join(rng.choice(WORDS) for _ in range(n // 4 + 1))
    elif kind == 1:
        out = b"".join(bytes([rng.randrange(256)]) * rng.randrange(1, 300) for _ in range(n // 100 + 1))
    elif kind == 2:
        out = rng.randbytes(n)
    elif kind == 3:
        head = rng.randbytes(min(n, 2000))
        out = head + b"".join(rng.choice(WORDS) for _ in range(n // 8)) + head
    elif kind == 4:
        out = bytes(n)
    else:
        out = bytes(rng.choice(b"ab") for _ in range(n))
    return out[:n]


def compress(rng, data):
    framing = rng.randrange(3)
    bits = rng.randrange(9, 16)
    wbits = (-bits, bits, 16 + bits)[framing]
    level = rng.randrange(-1, 10)
    strategy = rng.choice((zlib.Z_DEFAULT_STRATEGY, zlib.Z_FILTERED, zlib.Z_HUFFMAN_ONLY, zlib.Z_RLE, zlib.Z_FIXED))
    c = zlib.compressobj(level, zlib.DEFLATED, wbits, rng.randrange(1, 10), strategy)
    # Feeding in pieces with flushes between makes streams of many blocks,
    # empty stored blocks included.
    out = b""
    pos = 0
    while pos < len(data):
        step = rng.randrange(1, 20000)
        out += c.compress(data[pos:pos + step])
        if rng.random() < 0.3:
            out += c.flush(rng.choice((zlib.Z_SYNC_FLUSH, zlib.Z_FULL_FLUSH)))
        pos += step
    return framing, bits, out + c.flush()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--count", type=int, default=160)
    ap.add_argument("--seed", type=int, default=1951)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    with open(args.out, "wb") as f:
        for _ in range(args.count):
            data = payload(rng)
            framing, bits, stream = compress(rng, data)
            f.write(struct.pack("<BBI", framing, bits, len(data)) + data + struct.pack("<I", len(stream)) + stream)


if __name__ == "__main__":
    main()
