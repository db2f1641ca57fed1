# The os module's file and directory operations and the errors they give
# where FAT and a POSIX file system agree.
import os
try:
    import storage
except ImportError:  # CPython: a scratch directory stands in for the drive
    import atexit, shutil, tempfile
    here = tempfile.mkdtemp()
    os.chdir(here)
    atexit.register(shutil.rmtree, here)


def touch(name, data="x"):
    with open(name, "w") as f:
        f.write(data)


def attempt(what, fn, *args):
    try:
        fn(*args)
        print(what, "ok")
    except OSError as e:
        print(what, "OSError", e.errno)


def kind(path):
    return os.stat(path)[0] & 0xF000


print(os.sep, os.sync(), type(os.urandom(4)), os.urandom(0))
os.mkdir("d")
touch("d/one.txt", "1")
print(os.listdir("d"), "d" in os.listdir(), "d" in os.listdir("."))
print(kind("d"), kind("d/one.txt"))

os.utime("d/one.txt", (0, 400000000))
st = os.stat("d/one.txt")
print(st[6], st[8])

here = os.getcwd()
os.chdir("d")
print(os.getcwd() in (here + "/d", here + "d"), os.listdir())
touch("two.txt")
os.chdir("..")
print(os.getcwd() == here, "two.txt" in os.listdir("d"))

os.rename("d/two.txt", "d/three.txt")
print("three.txt" in os.listdir("d"), "two.txt" in os.listdir("d"))
touch("d/target.txt", "old")
os.rename("d/three.txt", "d/target.txt")
print(open("d/target.txt").read())
os.rename("d", "e")
print("e" in os.listdir(), "d" in os.listdir(), os.listdir("e"))
os.remove("e/target.txt")
os.unlink("e/one.txt")
print(os.listdir("e"))
os.rmdir("e")
print("e" in os.listdir())

os.mkdir("f")
touch("f/file.txt")
os.mkdir("g")
attempt("mkdir existing", os.mkdir, "f")
attempt("mkdir in missing", os.mkdir, "nowhere/sub")
attempt("remove missing", os.remove, "nothing.txt")
attempt("remove directory", os.remove, "f")
attempt("rmdir file", os.rmdir, "f/file.txt")
attempt("rmdir missing", os.rmdir, "nothing")
attempt("rename missing", os.rename, "nothing", "other")
attempt("rename file onto directory", os.rename, "f/file.txt", "g")
attempt("stat missing", os.stat, "nothing")
attempt("chdir missing", os.chdir, "nothing")
attempt("listdir missing", os.listdir, "nothing")
print(os.getcwd() == here)
