# Reading and writing files: whole reads, counted reads in bytes and in
# characters, lines (with and without a final newline), iteration, and what
# write answers.
import os
try:
    import storage
except ImportError:  # CPython: a scratch directory stands in for the drive
    import atexit, shutil, tempfile
    here = tempfile.mkdtemp()
    os.chdir(here)
    atexit.register(shutil.rmtree, here)

with open("lines.txt", "w") as f:
    print(f.write("first\nsecond\n\nlast"))
    print(f.write(""))
with open("printed.txt", "w") as f:
    print("printed", 5, None, sep="-", end="!\n", file=f)
    print("again", file=f)
print(open("printed.txt").read())

with open("lines.txt") as f:
    print(f.read())
with open("lines.txt") as f:
    print(f.read(3), f.read(0), f.read(4), f.tell())
    print(f.read(100))
    print(f.read(), f.read(5))
with open("lines.txt") as f:
    print(f.readline(), f.readline(3), f.readline(), f.readline(), f.readline(), f.readline())
with open("lines.txt") as f:
    print(f.readlines())
# A count far beyond the file reads what there is (and needs no memory for the rest).
with open("lines.txt") as f:
    print(f.read(1000000))
with open("lines.txt", "rb") as f:
    print(f.read(1000000))
with open("lines.txt") as f:
    for line in f:
        print("line", line)
with open("lines.txt") as f:
    print(next(f), next(f))

# A text read counts characters: a, the euro sign (three bytes), b.
with open("euro.txt", "w") as f:
    f.write("a\u20acb")
with open("euro.txt") as f:
    print(f.read(3), f.tell())
with open("euro.txt") as f:
    print(f.read(2), f.read(1), f.read(1))
with open("euro.txt", "rb") as f:
    print(f.read(2), f.read())

# Binary data round-trips, line ends and control bytes included.
data = b"\x00\xff\r\n\x1a\x80\n\r"
with open("raw.bin", "wb") as f:
    print(f.write(data))
with open("raw.bin", "rb") as f:
    print(f.read() == data)

# A file larger than a sector and a cluster, written in odd pieces.
piece = b"0123456789abcdefghijklmnopqrstuvwxyz!"
expected = b""
with open("big.bin", "wb") as f:
    i = 0
    while i < 100:
        f.write(piece)
        expected = expected + piece
        i += 1
with open("big.bin", "rb") as f:
    print(f.read() == expected, f.tell())
with open("big.bin", "rb") as f:
    f.seek(37 * 50 + 5)
    print(f.read(10))
