# Where files on the FAT drive behave differently from CPython's on a POSIX
# file system, by design: FAT's errors (a directory that is not empty is
# EACCES, a second writer of one file EIO), names without case, files that
# grow when a seek passes their end, stream results in bytes, a text read
# that never reads past the characters asked for, write's offset and count
# forms, FAT's date range, and the virtual filesystem's root.
import os


def attempt(what, fn, *args):
    try:
        print(what, fn(*args))
    except OSError as e:
        print(what, "OSError", e.errno)
    except Exception as e:
        print(what, type(e))


def touch(name, data="x"):
    with open(name, "w") as f:
        f.write(data)


os.mkdir("full")
touch("full/inside.txt")
attempt("rmdir not empty", os.rmdir, "full")
attempt("open a directory", open, "full")
attempt("write a directory", open, "full", "w")
writer = open("one.txt", "w")
attempt("second writer", open, "one.txt", "w")
attempt("reader beside it", lambda: open("one.txt").read())
writer.close()
long_name = "n"
while long_name != "n123456789123456789123456789123456789123456789123456789123456789123456789123456789123456789" \
        "123456789123456789123456789123456789123456789123456789123456789123456789123456789123456789" \
        "123456789123456789123456789123456789123456789123456789123456789123456789123456789123456789":
    long_name = long_name + "123456789"
attempt("name too long", open, long_name, "w")

touch("case.txt", "lower")
print(open("CASE.TXT").read(), "CASE.TXT" in os.listdir(), "case.txt" in os.listdir())
os.rename("case.txt", "Case.Txt")
print("Case.Txt" in os.listdir(), "case.txt" in os.listdir())

with open("grow.bin", "wb") as f:
    f.seek(100)
print("size after a seek", os.stat("grow.bin")[6])

with open("euro.txt", "w") as f:
    print("bytes written", f.write("a\u20acb"))
with open("bad.txt", "wb") as f:
    f.write(b"ok\xff\xfe")
with open("bad.txt") as f:
    print("exactly", f.read(2))

f = open("forms.bin", "wb")
print(f.write(b"abcdef", 2), f.write(b"abcdef", 3, 2), f.write(b"abcdef", -1, 2), f.write(b"abcdef", 4, -1))
f.close()
print(open("forms.bin", "rb").read())
attempt("write after close", f.write, b"x")
attempt("read after close", f.read)
with open("forms.bin", "rb") as f:
    attempt("seek whence 3", f.seek, 0, 3)
    print(type(f))
print(type(open("forms.bin")))

os.mkdir("dir")
touch("plain.txt", "plain")
os.rename("dir", "plain.txt")
print("directory over a file", "dir" in os.listdir(), os.stat("plain.txt")[0])

attempt("utime before 1980", os.utime, "forms.bin", (0, 315532799))
attempt("utime at 1980", os.utime, "forms.bin", (0, 315532800))
attempt("utime at the end of 2107", lambda: os.utime("forms.bin", (0, 4354819198)) or os.stat("forms.bin")[8])
attempt("utime in 2108", os.utime, "forms.bin", (0, 4354819200))
attempt("utime odd second", lambda: os.utime("forms.bin", (0, 315532801)) or os.stat("forms.bin")[8])
attempt("utime not a tuple", os.utime, "forms.bin", [0, 0])

print(os.stat("/"))
attempt("mkdir root", os.mkdir, "/")
attempt("open root", open, "/")
attempt("listdir bytes", os.listdir, b"/")
st = os.statvfs("/")
print(st[0], st[1], st[9])
