# warnings.warn and simplefilter. A warning prints as "Category: text" on
# the console (CPython adds the file and line and writes to stderr), so the
# output is kept in the expected file. Under the default action a warning
# prints the first time its category and text occur in the run; "once" and
# "module" mean the same here, since the place a warning came from is not
# known. Setting an action forgets what was printed.
import warnings


def attempt(label, f):
    try:
        print(label, "->", f())
    except BaseException as e:
        print(label, "->", type(e).__name__ + ":", e)


class Deprecated(Warning):
    pass


def emit_all():
    # (message, category) pairs in order, each given to warn.
    for message, category in (("w1", None), ("w1", None), ("w2", None), ("w1", FutureWarning),
                              ("w1", Deprecated), ("w1", None), (Deprecated("inst"), None),
                              (Deprecated("inst"), FutureWarning), (42, None), (42, None)):
        if category is None:
            warnings.warn(message)
        else:
            warnings.warn(message, category)


for action in (None, "always", "default", "once", "module", "ignore"):
    print("action", action)
    if action is not None:
        warnings.simplefilter(action)
    emit_all()

# error raises the category with the message, or the Warning given.
warnings.simplefilter("error")
attempt("error, text", lambda: warnings.warn("bad"))
attempt("error, category", lambda: warnings.warn("bad", FutureWarning))
attempt("error, instance", lambda: warnings.warn(Deprecated("inst")))
try:
    warnings.warn("caught")
except Warning as w:
    print("raised", type(w).__name__, w.args)
warnings.simplefilter("default")

# The optional arguments, by name too.
warnings.warn(message="named", category=FutureWarning, stacklevel=2)
warnings.simplefilter(action="always", category=Warning)
warnings.warn("named")
warnings.warn("named")

# Argument errors.
attempt("category int", lambda: warnings.warn("x", 5))
attempt("category not a Warning", lambda: warnings.warn("x", ValueError))
attempt("category an instance", lambda: warnings.warn("x", Warning("y")))
attempt("stacklevel not an int", lambda: warnings.warn("x", Warning, "1"))
attempt("unknown action", lambda: warnings.simplefilter("loud"))
attempt("action not a str", lambda: warnings.simplefilter(1))
attempt("filter for one category", lambda: warnings.simplefilter("ignore", FutureWarning))
attempt("filter category not a Warning", lambda: warnings.simplefilter("ignore", int))
warnings.warn("still printed after the refused filters")
