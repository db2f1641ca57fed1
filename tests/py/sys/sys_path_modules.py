# sys.path, sys.modules and stores to sys. sys.path is the one attribute a
# program may replace, and import searches the replacement; the search of the
# drive and its messages are this system's own, so the output is kept in the
# expected file.
import os
import sys


def attempt(label, f):
    try:
        print(label, "->", f())
    except Exception as e:
        print(label, "->", type(e).__name__ + ":", e)


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


os.mkdir("/mods")
os.mkdir("/more")
write("/lib/where.py", "print('loading where')\nWHERE = 'lib'\n")
write("/mods/where.py", "print('loading where')\nWHERE = 'mods'\n")
write("/more/other.py", "WHERE = 'more'\n")
write("/lib/libonly.py", "WHERE = 'lib'\n")
write("collections.py", "MARK = 'file'\n")

# Only modules loaded from files enter sys.modules.
import math
import where
print(sorted(sys.modules), "math" in sys.modules, sys.modules["where"] is where)

# Replacing sys.path: import searches the new list; the old list is left as it was.
old = sys.path
sys.path = ["/more"]
import other
print(other.WHERE, sys.path, old)
attempt("import a module of /lib", lambda: __import__("libonly").WHERE)
sys.path.append("/mods")
del sys.modules["where"]
import where
print(where.WHERE, sys.path is sys.path, sys.path == ["/more", "/mods"])

# A tuple serves as a path too.
sys.path = ("", "/mods")
import collections
print(getattr(collections, "MARK", "built-in"))

# An empty path looks at neither the files nor sys.modules: built-ins win.
sys.path = []
import collections
print(getattr(collections, "MARK", "built-in"), hasattr(collections, "namedtuple"))
attempt("import where, empty path", lambda: __import__("where"))
sys.path = old
attempt("import a module of /lib again", lambda: __import__("libonly").WHERE)

# Anything but a list or tuple of strings fails at the next import.
sys.path = 5
attempt("import with sys.path = 5", lambda: __import__("math"))
sys.path = ["", 7]
attempt("import with a number on the path", lambda: __import__("nowhere"))
sys.path = old

# Every other name is read-only, and sys.path cannot be deleted.
attempt("sys.version = 'x'", lambda: setattr(sys, "version", "x"))
attempt("sys.argv = []", lambda: setattr(sys, "argv", []))
attempt("sys.newname = 1", lambda: setattr(sys, "newname", 1))
attempt("del sys.path", lambda: delattr(sys, "path"))
attempt("del sys.modules", lambda: delattr(sys, "modules"))
attempt("sys.nothing", lambda: sys.nothing)
print(sys.path is old)

# The lists themselves are mutable.
sys.argv.append("arg")
print(sys.argv)
