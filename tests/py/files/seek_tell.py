# Seeking in binary files: each whence, the answers of seek and tell, a
# negative target refused with EINVAL whatever the whence (the position
# stays), and a gap written past the end reads as zeros.
import os
try:
    import storage
except ImportError:  # CPython: a scratch directory stands in for the drive
    import atexit, shutil, tempfile
    here = tempfile.mkdtemp()
    os.chdir(here)
    atexit.register(shutil.rmtree, here)

with open("s.bin", "wb") as f:
    f.write(b"0123456789")

with open("s.bin", "rb") as f:
    print(f.seek(3), f.read(2), f.tell())
    print(f.seek(2, 1), f.read(1))
    print(f.seek(-1, 2), f.read())
    print(f.seek(-3, 1), f.read(1))
    print(f.seek(0, 2), f.read(), f.tell())
    for offset, whence in ((-1, 0), (-100, 2), (-100, 1), (-11, 2)):
        try:
            f.seek(offset, whence)
            print("moved", f.tell())
        except OSError as e:
            print("refused", e.errno, f.tell())
    print(f.seek(-10, 2), f.read(1))

with open("s.bin", "rb+") as f:
    f.seek(12)
    f.write(b"X")
    print(f.tell())
with open("s.bin", "rb") as f:
    print(f.read())

with open("s.bin", "ab") as f:
    print(f.tell())
    f.write(b"end")
    print(f.tell())
with open("s.bin", "rb") as f:
    f.seek(-4, 2)
    print(f.read())
