# traceback.format_exception and print_exception give exactly the text an
# uncaught exception prints: no source lines, and the header and the entries
# that name a function end in CR LF while the rest end in LF. The reprs of
# the lines below show those bytes, so the output is kept in the expected
# file (CPython's text differs).
import io
import traceback


def inner():
    raise ValueError("bad")


def middle():
    inner()


def outer():
    middle()


def catch(f):
    try:
        f()
    except BaseException as e:
        return e


def attempt(label, f):
    try:
        print(label, "->", f())
    except Exception as e:
        print(label, "->", type(e).__name__ + ":", e)


e = catch(outer)

# Limits: None all entries, 0 none, n the n outermost, -n the n innermost
# (still outermost first).
for limit in (None, 0, 1, 2, 3, 10, -1, -2, -10, 2 ** 31 - 1, -2 ** 31, 2 ** 70, -2 ** 70):
    print("limit", limit, traceback.format_exception(e, limit=limit))

# The (type, value, traceback) form: the traceback given is the one shown.
other = catch(middle)
print("own traceback", traceback.format_exception(type(e), e, e.__traceback__) == traceback.format_exception(e))
print("tb None", traceback.format_exception(type(e), e, None))
print("tb of another", traceback.format_exception(None, e, other.__traceback__))
print("positional limit", traceback.format_exception(type(e), e, e.__traceback__, 1))

# Exceptions that were never raised, and what their messages look like.
for exc in (KeyError("k"), ValueError(), OSError(2, "x"), OSError(5), RuntimeError("a", 1), StopIteration(7)):
    print("not raised", traceback.format_exception(exc))


class Custom(Exception):
    def __str__(self):
        return "custom text"


print("subclass", traceback.format_exception(catch(lambda: exec("raise Custom()"))))

# print_exception writes the same text to the console, or to a file.
traceback.print_exception(e)
s = io.StringIO()
traceback.print_exception(e, file=s)
print("file equals the lines", s.getvalue() == "".join(traceback.format_exception(e)))


class Collector:
    def __init__(self):
        self.parts = []

    def write(self, text):
        self.parts.append(text)


c = Collector()
traceback.print_exception(e, limit=1, file=c)
print("any object with write", repr("".join(c.parts)))

# Argument errors.
attempt("value without tb", lambda: traceback.format_exception(ValueError, e))
attempt("tb without value", lambda: traceback.format_exception(ValueError, tb=None))
attempt("tb not a traceback", lambda: traceback.format_exception(ValueError, e, 5))
attempt("not an exception", lambda: traceback.format_exception(5))
attempt("value not an exception", lambda: traceback.format_exception(ValueError, "x", None))
attempt("limit not an int", lambda: traceback.format_exception(e, limit="1"))
attempt("no arguments", lambda: traceback.format_exception())
attempt("unknown keyword", lambda: traceback.format_exception(e, depth=1))
attempt("format_exception takes no file", lambda: traceback.format_exception(e, file=s))
