# Chained exceptions through traceback.format_exception and print_exception:
# the earlier exception first, then the chaining line; `raise ... from None`
# shows only the last; chain=False shows only the last; a limit applies to
# every exception of the chain; a cycle of contexts prints each exception
# once. The text is this system's printer's (own expected file).
import traceback


def fail(kind, text):
    raise kind(text)


def during():
    try:
        fail(KeyError, "first")
    except KeyError:
        fail(ValueError, "second")


def cause():
    try:
        fail(KeyError, "first")
    except KeyError as k:
        raise ValueError("second") from k


def hidden():
    try:
        fail(KeyError, "first")
    except KeyError:
        raise ValueError("second") from None


def catch(f):
    try:
        f()
    except Exception as e:
        return e


for name, f in (("context", during), ("cause", cause), ("from None", hidden)):
    e = catch(f)
    for kw in ({}, {"chain": False}, {"limit": 1}, {"limit": -1}, {"limit": 0}):
        print(name, kw)
        print("".join(traceback.format_exception(e, **kw)), end="")
        print("---")

# A cycle: each exception is the other's context.
a = catch(lambda: fail(KeyError, "a"))
b = catch(lambda: fail(ValueError, "b"))
a.__context__ = b
b.__context__ = a
print("".join(traceback.format_exception(a)), end="")
print("---")


# A file whose write fails stops the printing with that error; the chain
# prints in full afterwards (the printer unmarks what it had started).
class Failing:
    def __init__(self, after):
        self.after = after

    def write(self, text):
        self.after -= 1
        if self.after < 0:
            raise OSError(28)


e = catch(during)
for after in (0, 3, 7):
    try:
        traceback.print_exception(e, file=Failing(after))
    except OSError as err:
        print("write", after, "failed:", err)
print("".join(traceback.format_exception(e)), end="")
