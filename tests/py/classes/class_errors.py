# The errors of classes and instances, with this system's own message texts
# (so this program has its own expected output; CPython words most of them
# differently).

def attempt(label, f):
    try:
        result = f()
        print(label, "->", result)
    except Exception as e:
        print(label, "->", type(e).__name__ + ":", e)

class A:
    @property
    def ro(self):
        return 1
    def method(self):
        return 2

class B(A):
    pass

class WriteOnly:
    def _set(self, v):
        self.stored = v
    w = property(None, _set)

class BadInit:
    def __init__(self):
        return 1

class BadLen:
    def __len__(self):
        return -1

class StrLen:
    def __len__(self):
        return "long"

class BadHash:
    def __hash__(self):
        return "h"

class BadInt:
    def __int__(self):
        return "i"

class Early(str):
    def __init__(self, v):
        self + "x"

class EarlyMethod(property):
    def __init__(self, f):
        self.getter(f)

def no_class_keywords():
    class K(metaclass=type):
        pass

def set_attr(obj, name, value):
    if name == "ro":
        obj.ro = value
    elif name == "x":
        obj.x = value
    return "stored"

def del_attr(obj):
    del obj.missing

class NoAccessors:
    pass

class SubOfNoAccessors(NoAccessors):
    pass

def late_property():
    NoAccessors.p = property(lambda self: 0)

def del_class_attr():
    del NoAccessors.missing

def set_item(obj, key, value):
    obj[key] = value

def len_of(obj):
    return 0

def iterate(obj):
    for x in obj:
        pass

attempt("type('X', ())", lambda: type("X", ()))
attempt("type()", lambda: type())
attempt("type(1, (), {})", lambda: type(1, (), {}))
attempt("type('X', [], {})", lambda: type("X", [], {}))
attempt("type('X', (), [])", lambda: type("X", (), []))
attempt("type('X', (5,), {})", lambda: type("X", (5,), {}))
attempt("type('X', (), {}, k=1)", lambda: type("X", (), {}, k=1))
attempt("base function", lambda: type("X", (type(attempt),), {}))
attempt("base NoneType", lambda: type("X", (type(None),), {}))
attempt("two native bases", lambda: type("X", (Exception, str), {}))
attempt("native bases via user bases", lambda: type("X", (type("E", (Exception,), {}), str), {}))
attempt("class keywords", no_class_keywords)
attempt("function()", lambda: type(attempt)())
attempt("__init__ returns 1", BadInit)
attempt("A().nope", lambda: A().nope)
attempt("A.nope", lambda: A.nope)
attempt("B.nope", lambda: B.nope)
attempt("(5).nope", lambda: (5).nope)
attempt("A().ro = 5", lambda: set_attr(A(), "ro", 5))
attempt("del A().missing", lambda: del_attr(A()))
attempt("WriteOnly().w", lambda: WriteOnly().w)
attempt("WriteOnly().w = 1", lambda: set_attr(WriteOnly(), "x", 1))
attempt("(5).x = 1", lambda: set_attr(5, "x", 1))
attempt("object().x = 1", lambda: set_attr(object(), "x", 1))
attempt("int.x = 1", lambda: set_attr(int, "x", 1))
attempt("A.p = property(...) after a subclass", late_property)
attempt("del A.missing", del_class_attr)
attempt("A().__dict__[k] = v", lambda: set_item(A().__dict__, "k", 1))
attempt("A()()", lambda: A()())
attempt("A() + 1", lambda: A() + 1)
attempt("1 + A()", lambda: 1 + A())
attempt("A() < A()", lambda: A() < A())
attempt("-A()", lambda: -A())
attempt("A()[0]", lambda: A()[0])
attempt("A()[0] = 1", lambda: set_item(A(), 0, 1))
attempt("for x in A()", lambda: iterate(A()))
attempt("bool(BadLen())", lambda: bool(BadLen()))
attempt("bool(StrLen())", lambda: bool(StrLen()))
attempt("{BadHash(): 1}", lambda: {BadHash(): 1})
attempt("int(BadInt())", lambda: int(BadInt()))
attempt("Early('s')", lambda: Early("s"))
attempt("EarlyMethod(f)", lambda: EarlyMethod(len_of))
attempt("super(1, 2)", lambda: super(1, 2))
attempt("super(A, 5)", lambda: super(A, 5))
attempt("super(B, A())", lambda: super(B, A()))
attempt("super(A)", lambda: super(A))
attempt("super().nope", lambda: super(B, B()).nope)
attempt("issubclass(3, int)", lambda: issubclass(3, int))
attempt("issubclass(int, 3)", lambda: issubclass(int, 3))
attempt("isinstance(1, (str, 3))", lambda: isinstance(1, (str, 3)))
attempt("isinstance(1, (int, 3))", lambda: isinstance(1, (int, 3)))
attempt("isinstance(1, [int])", lambda: isinstance(1, [int]))
attempt("object.__new__(int)", lambda: object.__new__(int))
attempt("object.__new__(5)", lambda: object.__new__(5))
attempt("staticmethod()", lambda: staticmethod())
attempt("classmethod(1, 2)", lambda: classmethod(1, 2))
attempt("property(1, 2, 3, 4, 5)", lambda: property(1, 2, 3, 4, 5))
