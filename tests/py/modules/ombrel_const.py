# The ombrel module's const: an identity function, for the source of names
# the compiler replaces by their constant values. CPython has no such module,
# so the output is kept in the expected file.
import ombrel
from ombrel import const


def attempt(label, f):
    try:
        print(label, "->", f())
    except Exception as e:
        print(label, "->", type(e).__name__ + ":", e)


SIZE = const(10)
_HIDDEN = const(3)
print(SIZE + 1, SIZE * _HIDDEN, "SIZE" in globals(), "_HIDDEN" in globals())
items = [1, 2]
print(ombrel.const(items) is items, ombrel.const("text"), ombrel.const(None), const is ombrel.const)
print(ombrel.__name__, type(ombrel.const).__name__)
attempt("const()", lambda: ombrel.const())
attempt("const(1, 2)", lambda: ombrel.const(1, 2))
attempt("const(x=1)", lambda: ombrel.const(x=1))
attempt("ombrel.other = 1", lambda: setattr(ombrel, "other", 1))
