#!/usr/bin/env python3
"""Rewrites the streams of bench/zlib_decompress.py with this CPython's zlib:
its text() payload and 1 MiB of zeros, each compressed at level 6."""
import os
import re
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAM = os.path.join(HERE, "zlib_decompress.py")

with open(PROGRAM, encoding="utf-8") as f:
    source = f.read()
scope = {}
exec(source.split("TEXT_STREAM =")[0], scope)
streams = {"TEXT_STREAM": zlib.compress(scope["text"](), 6), "ZEROS_STREAM": zlib.compress(bytes(1 << 20), 6)}
for name, data in streams.items():
    source = re.sub(r"^%s = .*$" % name, "%s = %r  # generated" % (name, data.hex()), source, flags=re.M)
with open(PROGRAM, "w", encoding="utf-8") as f:
    f.write(source)
