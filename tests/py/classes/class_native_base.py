# Classes derived from native types: exceptions with their own __init__,
# attributes and methods, raised and caught through their bases; the native
# part made by super().__init__ or, without it, from the constructor's
# arguments; and a str subclass whose native methods and operators work on
# the string inside.

class AppError(Exception):
    pass

class ConfigError(AppError):
    def __init__(self, key, reason):
        super().__init__(key, reason)
        self.key = key
        self.reason = reason
    def explain(self):
        return "bad " + self.key + ": " + self.reason

class QuietError(AppError):
    def __init__(self, code):
        # No super().__init__: the native part gets the same arguments.
        self.code = code

class Verbose(ValueError):
    def __str__(self):
        return "verbose(" + str(self.args[0]) + ")"

def fail(kind):
    if kind == 0:
        raise ConfigError("port", "not a number")
    if kind == 1:
        raise QuietError(42)
    if kind == 2:
        raise Verbose("v")
    raise AppError("plain", 1)

for kind in [0, 1, 2, 3]:
    try:
        fail(kind)
    except ConfigError as e:
        print("config:", e.explain(), e.args, e)
    except QuietError as e:
        print("quiet:", e.code, e.args, e)
    except AppError as e:
        print("app:", e.args, e, [e], isinstance(e, Exception))
    except ValueError as e:
        print("value:", e, e.args, type(e).__name__)

# Class-level checks.
print(issubclass(ConfigError, AppError), issubclass(ConfigError, Exception),
      issubclass(QuietError, ConfigError), issubclass(Verbose, ValueError))

# except clauses with tuples of user exception classes.
try:
    raise QuietError(1)
except (ConfigError, QuietError) as e:
    print("tuple caught", type(e).__name__)

# The exception carries the user's attributes across a re-raise and a
# chained raise.
def reraise():
    try:
        fail(0)
    except ConfigError as e:
        e.seen = True
        raise
try:
    reraise()
except AppError as e:
    print(e.seen, e.key)

try:
    try:
        fail(1)
    except QuietError as inner:
        raise ConfigError("chain", "from quiet") from inner
except ConfigError as outer:
    print(type(outer.__cause__).__name__, outer.__cause__.code, outer.__cause__ is outer.__context__)

# An exception class with a class attribute and a class method.
class Coded(Exception):
    default = 500
    @classmethod
    def make(cls):
        return cls(cls.default)
class NotFound(Coded):
    default = 404
print(NotFound.make().args, Coded.make().args, isinstance(NotFound.make(), Coded))

# A str subclass: native methods and operators act on the string.
class Name(str):
    def greet(self):
        return "hello " + self
n = Name("ada")
print(n, n.greet(), n + "!", n == "ada", "ada" == n, [n], isinstance(n, str), type(n).__name__)
print(bool(Name("")), bool(n), str(n), Name("a") + Name("b"))

# The native base's __init__ called through the class makes the native
# part, as super().__init__ does.
class Explicit(Exception):
    def __init__(self, m):
        Exception.__init__(self, m)
        self.m = m
class FromParent(Explicit):
    def __init__(self):
        Explicit.__init__(self, "from parent")
class Deep(ValueError):
    pass
class Deeper(Deep):
    def __init__(self, a, b):
        Deep.__init__(self, a + b)
print(Explicit("x").args, Explicit("x").m, FromParent().args, FromParent().m, Deeper(1, 2).args)
