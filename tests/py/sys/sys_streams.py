# sys.stdin, sys.stdout and sys.stderr: the console's three streams. Their
# printed form, the byte counts of write and the EPERM of the wrong direction
# are this system's own, so the output is kept in the expected file (both
# output streams go to the console, so stderr's text is in it too).
import sys


def attempt(label, f):
    try:
        print(label, "->", repr(f()))
    except Exception as e:
        print(label, "->", type(e).__name__ + ":", e)


print(sys.stdin, sys.stdout, sys.stderr)
print(type(sys.stdout).__name__, type(sys.stdin) is type(sys.stderr))
attempt("stdout.write", lambda: sys.stdout.write("out\n"))
attempt("stderr.write", lambda: sys.stderr.write("err\n"))
attempt("stdout.write of 2 characters, 3 bytes", lambda: sys.stdout.write("\xe9\n"))
attempt("stdout.write(bytes)", lambda: sys.stdout.write(b"raw\n"))
attempt("stdout.write(buf, offset, n)", lambda: sys.stdout.write(b"--cdef\n--", 2, 5))
attempt("stdout.read", lambda: sys.stdout.read(1))
attempt("stderr.readline", lambda: sys.stderr.readline())
attempt("stdin.write", lambda: sys.stdin.write("x"))
attempt("stdout.seek", lambda: sys.stdout.seek(0))
attempt("stdout.flush", lambda: sys.stdout.flush())
print("to stderr", file=sys.stderr)

# close does nothing: the console stays usable.
attempt("stdout.close", lambda: sys.stdout.close())
with sys.stdout as out:
    print(out is sys.stdout)
attempt("stdout.write after close", lambda: sys.stdout.write("still here\n"))
