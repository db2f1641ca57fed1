# io.StringIO and io.BytesIO: construction, reads, writes, seeks, line
# reading and iteration, getvalue and close, on ASCII text where this
# system's byte positions and CPython's character positions agree.
import io


def show(label, value):
    print(label, "->", repr(value))


# Each case runs one sequence of calls on a fresh stream over the same
# content and prints the results in order.
for kind, data in ((io.StringIO, "line one\nline two\n\nlast"), (io.BytesIO, b"line one\nline two\n\nlast")):
    name = kind.__name__
    cases = [
        ("read all", lambda s: [s.read(), s.read(), s.tell()]),
        ("read pieces", lambda s: [s.read(4), s.read(0), s.read(1), s.tell(), s.read(100), s.read(3)]),
        ("read(-1) and read(None)", lambda s: [s.read(5), s.read(-1), s.seek(0), s.read(None)]),
        ("readline", lambda s: [s.readline(), s.readline(4), s.readline(), s.readline(), s.readline(),
                                s.readline()]),
        ("readline(0) and readline(-1)", lambda s: [s.readline(0), s.readline(-1), s.tell()]),
        ("readlines", lambda s: [s.readlines(), s.readlines()]),
        ("iteration", lambda s: [list(s), list(s)]),
        ("iteration from the middle", lambda s: [s.seek(14), [line for line in s]]),
        ("seek and tell", lambda s: [s.seek(5), s.tell(), s.read(3), s.seek(0, 2), s.tell(), s.seek(0), s.tell()]),
        ("seek past the end", lambda s: [s.seek(100), s.read(), s.tell(), s.seek(0, 2)]),
        ("getvalue keeps the position", lambda s: [s.read(4), s.getvalue() == data, s.tell()]),
        ("write over the start", lambda s: [s.write(data[:4].upper()), s.tell(), s.getvalue()]),
        ("write at the end", lambda s: [s.seek(0, 2), s.write(data[:5]), s.getvalue(), s.tell()]),
        ("write past the end pads with zeros", lambda s: [s.seek(30), s.write(data[:2]), s.getvalue(), s.tell()]),
        ("write then read on", lambda s: [s.write(data[:3]), s.read(6), s.tell()]),
        ("flush", lambda s: [s.flush(), s.getvalue() == data]),
        ("empty write past the end moves nothing", lambda s: [s.seek(40), s.write(data[:0]), s.getvalue() == data,
                                                             s.tell()]),
    ]
    for label, run in cases:
        show(name + ": " + label, run(kind(data)))
    show(name + ": empty", [kind().getvalue(), kind().read(), kind(None).getvalue(), list(kind()),
                            kind(data[:0]).getvalue(), kind(data[:0]).write(data[:0])])

# The initial value may be given by name.
show("StringIO(initial_value=)", io.StringIO(initial_value="kw").getvalue())
show("BytesIO(initial_bytes=)", io.BytesIO(initial_bytes=b"kw").getvalue())

# BytesIO takes any buffer and fills buffers; relative seeks stop at the start.
show("BytesIO(bytearray)", io.BytesIO(bytearray(b"ab")).getvalue())
show("BytesIO(memoryview)", io.BytesIO(memoryview(b"cd")).read())
b = io.BytesIO(b"abcdef")
buf = bytearray(4)
show("readinto", [b.readinto(buf), bytes(buf), b.readinto(buf), bytes(buf), b.readinto(buf)])
b = io.BytesIO(b"abcdef")
show("relative seeks", [b.seek(4), b.seek(-1, 1), b.read(1), b.seek(-2, 2), b.read(), b.seek(-10, 1), b.tell()])
show("write of bytearray", [b.write(bytearray(b"XY")), b.getvalue()])

# print and many small writes: the buffer grows as needed.
s = io.StringIO()
print("a", 1, [2], sep="-", end="!\n", file=s)
print("second", file=s)
show("print into StringIO", s.getvalue())
s = io.StringIO()
for i in range(500):
    s.write("%d," % i)
text = s.getvalue()
show("500 writes", [len(text), text[:10], text[-8:], s.tell() == len(text)])
b = io.BytesIO()
for i in range(300):
    b.write(bytes([i % 256]))
show("300 single bytes", [len(b.getvalue()), b.getvalue()[250:254], b.seek(255), b.read(2)])

# Subclasses keep the stream behaviour and add their own.
class Lines(io.StringIO):
    def count(self):
        return self.getvalue().count("\n")


sub = Lines("a\nb\n")
sub.seek(0, 2)
print("c", file=sub)
show("subclass", [sub.count(), sub.getvalue(), sub.seek(2), sub.readline(), list(sub)])

# with closes the stream; closing twice is harmless.
with io.StringIO("ctx") as s:
    show("inside with", s.read())
s.close()
show("closed twice", "no error")
