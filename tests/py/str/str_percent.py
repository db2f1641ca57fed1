# The % operator of str and bytes: a tuple of arguments, a single value, a
# dict with %(name) keys; flags - + space # 0, width and precision (digits or
# *), and every conversion: d i u o x X e E f F g G c s r and %%. The float
# values have short decimal forms so that no rounding falls on a tie. Errors
# print their type only (messages: str_format_errors.py).

def attempt(f):
    try:
        return f()
    except Exception as e:
        return type(e).__name__

INTS = [0, 5, -5, 42, 255, -255, 12345, True]
INT_FORMATS = ["%d", "%i", "%u", "%5d", "%-5d|", "%05d", "%+d", "% d", "%+05d", "%-+6d|", "%.3d", "%6.3d",
               "%-6.3d|", "%x", "%X", "%#x", "%#X", "%#06x", "%-#6x|", "%o", "%#o", "%#08o", "%s",
               "%r", "%e", "%.2f", "%g", "%*d", "%-*d|"]
for x in INTS:
    row = []
    for f in INT_FORMATS:
        args = (7, x) if "*" in f else x
        row.append(attempt(lambda: f % args))
    print(repr(x), row)

FLOATS = [0.0, 1.5, -3 / 2, 2.5, 1234.0, 0.5, 100.0]
FLOAT_FORMATS = ["%f", "%.1f", "%5.1f", "%-8.2f|", "%08.2f", "%+.2f", "% .2f", "%e", "%.3e", "%E", "%g", "%G",
                 "%.3g", "%10.3E", "%F", "%d", "%i", "%.*f", "%*.*f"]
for x in FLOATS:
    row = []
    for f in FLOAT_FORMATS:
        args = (3, x) if f == "%.*f" else (9, 2, x) if f == "%*.*f" else x
        row.append(attempt(lambda: f % args))
    print(repr(x), row)

TEXTS = ["", "ab", "é€", "日本語", "it's"]
TEXT_FORMATS = ["%s", "%r", "%5s", "%-5s|", "%.1s", "%.0s", "%6.2s", "%-6.2r|", "%05s", "%*s", "%c"]
for x in TEXTS:
    row = []
    for f in TEXT_FORMATS:
        args = (4, x) if "*" in f else x
        row.append(attempt(lambda: f % args))
    print(repr(x), row)

for code in [65, 0xe9, 0x20ac, 0x1f600]:
    print(repr("%c|%3c|%-3c|" % (code, code, code)))
print("%c%c" % ("é", "a"), attempt(lambda: "%c" % "ab"), attempt(lambda: "%c" % 1.5),
      attempt(lambda: "%c" % 0x110000))

print("%s and %r" % ([1, "a"], (2,)), "%s" % (("x",),), "%s" % [], "%s" % {"k": "v"})
print("%(a)s-%(b)r-%(a)5d|%(b)-4s|" % {"a": 1, "b": "x"}, "%(a)s %(a)s" % {"a": "é"})
print("100%% %s %%" % "sure", "%%" % (), "no conversions" % ())
print("%s" % None, "%s %s" % (True, None), "%d%%" % 50)

# bytes formats: %s of bytes inserts the bytes.
print(b"%d-%s-%5s|%-4x|%c%c" % (5, b"ab", b"xy", 255, 65, b"z"), b"%(k)s" % {b"k": b"v"})
print(b"%%|%r" % b"q", b"%5.1f" % 2.5)

# Argument counts and kinds.
for f in [lambda: "%s %s" % "a", lambda: "%s" % ("a", "b"), lambda: "%d" % "a", lambda: "%(a)s" % 5,
          lambda: "%(a)s" % {"b": 1}, lambda: "%" % 1, lambda: "%5" % 1, lambda: "%(a" % {"a": 1},
          lambda: "%y" % 1, lambda: "%*d" % ("a", 1), lambda: "abc" % 5, lambda: "%s" % ()]:
    print(attempt(f))
