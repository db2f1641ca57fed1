# Where io.StringIO and io.BytesIO follow this system's stream rules rather
# than CPython's, so the output is kept in the expected file: positions count
# bytes (for StringIO too), relative seeks work on StringIO, a negative
# absolute seek and every operation on a closed stream raise OSError EINVAL
# as they do on files, and a position inside a character gives UnicodeError.
import io


def attempt(label, f):
    try:
        print(label, "->", repr(f()))
    except Exception as e:
        print(label, "->", type(e).__name__ + ":", e)


# Byte positions in text: 'é' and '€' take 2 and 3 bytes.
s = io.StringIO("h\xe9llo \u20ac!")
attempt("read(2)", lambda: s.read(2))
attempt("tell", lambda: s.tell())
attempt("read(5) reads characters", lambda: s.read(5))
attempt("tell after the euro sign", lambda: s.tell())
attempt("write counts characters", lambda: io.StringIO().write("\xe9\u20ac"))
t = io.StringIO()
t.write("\xe9\u20ac")
attempt("tell counts bytes", lambda: t.tell())
attempt("seek into a character, read", lambda: [s.seek(2), s.read(1)])
u = io.StringIO("\xe9")
u.seek(1)
u.write("a")
attempt("getvalue after splitting a character", lambda: u.getvalue())

# Relative seeks on text streams.
s = io.StringIO("abcdef")
attempt("StringIO relative seeks", lambda: [s.seek(2), s.seek(1, 1), s.read(1), s.seek(-2, 2), s.read()])

# Seek errors, as on files.
for kind, data in ((io.StringIO, "abc"), (io.BytesIO, b"abc")):
    name = kind.__name__
    attempt(name + ".seek(-1)", lambda: kind(data).seek(-1))
    attempt(name + ".seek(0, 3)", lambda: kind(data).seek(0, 3))
    attempt(name + ".seek(-5, 2) stops at the start", lambda: kind(data).seek(-5, 2))

# A closed stream refuses everything but close.
for kind, data in ((io.StringIO, "abc"), (io.BytesIO, b"abc")):
    name = kind.__name__
    c = kind(data)
    c.close()
    for op, call in (("read", lambda: c.read()), ("read(1)", lambda: c.read(1)), ("readline", lambda: c.readline()),
                     ("write", lambda: c.write(data)), ("getvalue", lambda: c.getvalue()),
                     ("seek", lambda: c.seek(0)), ("tell", lambda: c.tell()), ("flush", lambda: c.flush()),
                     ("iteration", lambda: list(c)), ("close again", lambda: c.close())):
        attempt(name + " closed: " + op, call)

# Values of the wrong kind.
attempt("StringIO(b'x')", lambda: io.StringIO(b"x"))
attempt("StringIO(5)", lambda: io.StringIO(5))
attempt("BytesIO('x')", lambda: io.BytesIO("x"))
attempt("BytesIO(5)", lambda: io.BytesIO(5))
attempt("StringIO().write(b'x')", lambda: io.StringIO().write(b"x"))
attempt("BytesIO().write('x')", lambda: io.BytesIO().write("x"))
attempt("BytesIO().write(5)", lambda: io.BytesIO().write(5))
attempt("StringIO(x=1)", lambda: io.StringIO(x=1))
attempt("StringIO().readinto", lambda: io.StringIO().readinto(bytearray(1)))

# The printed form names the type, like files.
print(repr(io.StringIO())[:13], repr(io.BytesIO())[:12])
