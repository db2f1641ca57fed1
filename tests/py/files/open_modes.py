# open() with each mode: what it does to a missing and to an existing file,
# and the modes that are refused.
import os
try:
    import storage
except ImportError:  # CPython: a scratch directory stands in for the drive
    import atexit, shutil, tempfile
    here = tempfile.mkdtemp()
    os.chdir(here)
    atexit.register(shutil.rmtree, here)


def put(name, data):
    with open(name, "wb") as f:
        f.write(data)


def get(name):
    with open(name, "rb") as f:
        return f.read()


def attempt(what, fn):
    try:
        print(what, fn())
    except OSError as e:
        print(what, "OSError", e.errno)
    except ValueError:
        print(what, "ValueError")


attempt("r missing", lambda: open("missing.txt"))
attempt("x existing", lambda: put("old.bin", b"old") or open("old.bin", "x"))

# w truncates, x creates, a keeps and appends, r+ overwrites in place.
put("w.bin", b"old content")
with open("w.bin", "w") as f:
    f.write("new")
print("w", get("w.bin"))
with open("x.bin", "x") as f:
    f.write("fresh")
print("x", get("x.bin"))
put("a.bin", b"start")
with open("a.bin", "a") as f:
    f.write("+one")
with open("a.bin", "ab") as f:
    f.write(b"+two")
print("a", get("a.bin"))
with open("r+.bin", "w") as f:
    f.write("abcdef")
with open("r+.bin", "rb+") as f:
    print("r+ read", f.read(2))
    f.write(b"XY")
print("r+", get("r+.bin"))
with open("w+.bin", "w+") as f:
    f.write("back again")
    f.seek(0)
    print("w+", f.read())
with open("a+.bin", "a+") as f:
    f.write("tail")
    f.seek(0)
    print("a+", f.read())
with open("ab+.bin", "ab+") as f:
    f.write(b"\x00\x01")
    f.seek(0)
    print("ab+", f.read())

# Text and binary modes read different types.
with open("w.bin", "rt") as f:
    print("rt", f.read())
with open("w.bin", "rb") as f:
    print("rb", f.read())

for mode in ("rw", "wa", "r++", "rbt", "rz", "", "b", "+"):
    attempt("mode [" + mode + "]", lambda: open("w.bin", mode))
