# Closing: a with block closes its file however it ends, closing twice is
# harmless, and text that is not UTF-8 cannot be read as text.
import os
try:
    import storage
except ImportError:  # CPython: a scratch directory stands in for the drive
    import atexit, shutil, tempfile
    here = tempfile.mkdtemp()
    os.chdir(here)
    atexit.register(shutil.rmtree, here)

f = open("c.txt", "w")
with f as g:
    print(g is f)
    g.write("abc")
f.close()
f.close()
print(open("c.txt").read())

try:
    with open("c.txt", "a") as f:
        f.write("def")
        raise KeyError("inside")
except KeyError:
    print("raised")
print(open("c.txt").read())

with open("bad.txt", "wb") as f:
    f.write(b"ok\xff\xfe\n")
for how in ((), (6,)):
    with open("bad.txt") as f:
        try:
            print(f.read(*how))
        except ValueError:
            print("not UTF-8", how)
with open("bad.txt") as f:
    try:
        print(f.readline())
    except ValueError:
        print("not UTF-8 line")
