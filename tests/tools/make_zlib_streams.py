#!/usr/bin/env python3
"""Rewrites the stream table of tests/py/data/zlib_cpython_streams.py with
streams that this CPython's zlib makes from that program's payload: each
level (-1 to 9) in raw, zlib and gzip framing, each window size (9 to 15) of
each framing, each strategy, and gzip headers carrying the optional fields.

  tests/tools/make_zlib_streams.py
"""
import os
import re
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAM = os.path.join(HERE, "..", "py", "data", "zlib_cpython_streams.py")
START, END = "# --- streams (generated)\n", "# --- end of streams\n"


def load_payload(source):
    scope = {}
    exec(source.split("PAYLOAD = payload()")[0], scope)
    return scope["payload"]()


def deflate(data, level=-1, wbits=15, strategy=zlib.Z_DEFAULT_STRATEGY):
    c = zlib.compressobj(level, zlib.DEFLATED, wbits, 8, strategy)
    return c.compress(data) + c.flush()


def gzip_with_fields(data, flags):
    """A gzip member with the optional header fields of `flags` (FTEXT 1,
    FHCRC 2, FEXTRA 4, FNAME 8, FCOMMENT 16)."""
    header = b"\x1f\x8b\x08" + bytes([flags]) + struct.pack("<I", 1700000000) + b"\x00\x03"
    if flags & 4:
        extra = b"AB\x03\x00xyz"
        header += struct.pack("<H", len(extra)) + extra
    if flags & 8:
        header += b"payload.bin\x00"
    if flags & 16:
        header += b"made for a test\x00"
    if flags & 2:
        header += struct.pack("<H", zlib.crc32(header) & 0xFFFF)
    return header + deflate(data, 9, -15) + struct.pack("<II", zlib.crc32(data), len(data) & 0xFFFFFFFF)


def streams(data):
    forms = (("raw", -15, -15), ("zlib", 15, 0), ("gzip", 31, 31))
    for level in range(-1, 10):
        for name, make, use in forms:
            yield "level %d %s" % (level, name), use, deflate(data, level, make)
    for bits in range(9, 16):
        yield "window %d raw" % bits, -bits, deflate(data, 6, -bits)
        yield "window %d zlib" % bits, bits, deflate(data, 6, bits)
        yield "window %d gzip" % bits, 16 + bits, deflate(data, 6, 16 + bits)
    for name in ("Z_FILTERED", "Z_HUFFMAN_ONLY", "Z_RLE", "Z_FIXED"):
        yield "strategy %s" % name, 0, deflate(data, 6, 15, getattr(zlib, name))
    for flags in (1, 2, 4, 8, 16, 30):
        yield "gzip flags %d" % flags, 31, gzip_with_fields(data, flags)


def main():
    with open(PROGRAM, encoding="utf-8") as f:
        source = f.read()
    data = load_payload(source)
    rows = "".join("    (%r, %d, %r),\n" % (label, wbits, stream.hex()) for label, wbits, stream in streams(data))
    head, rest = source.split(START)
    _, tail = rest.split(END)
    with open(PROGRAM, "w", encoding="utf-8") as f:
        f.write(head + START + rows + END + tail)


if __name__ == "__main__":
    main()
