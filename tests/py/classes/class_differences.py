# Where classes here deliberately behave unlike CPython 3.11, so this
# program has its own expected output. Each case prints what this system
# does; the comment says what CPython would do.

# Attribute lookup is depth first through the bases, with no C3 order: in
# the diamond below D().f() finds A.f (CPython: C.f).
class A:
    def f(self):
        return "A.f"
class B(A):
    pass
class C(A):
    def f(self):
        return "C.f"
class D(B, C):
    pass
print("diamond:", D().f())

# super() searches the bases of the class it is used in, not the rest of
# the instance's method order, so cooperative chains stop early
# (CPython: L>R>Base).
class Base:
    def f(self):
        return "Base"
class L(Base):
    def f(self):
        return "L>" + super().f()
class R(Base):
    def f(self):
        return "R>" + super().f()
class LR(L, R):
    def f(self):
        return super().f()
print("super chain:", LR().f())

# Of the in-place methods only __iadd__ and __isub__ exist; *= and the
# others use the plain method (CPython calls __imul__).
class InPlace:
    def __imul__(self, k):
        return "imul"
    def __mul__(self, k):
        return "mul"
    def __iadd__(self, k):
        return "iadd"
x = InPlace()
x *= 2
y = InPlace()
y += 2
print("in-place:", x, y)

# obj.__dict__ is a read-only snapshot (CPython: the live dictionary).
class Bag:
    pass
bag = Bag()
bag.a = 1
snapshot = bag.__dict__
bag.b = 2
try:
    snapshot["c"] = 3
except TypeError:
    print("__dict__ read-only")
try:
    snapshot["b"]
except KeyError:
    print("__dict__ snapshot misses later attributes")

# __new__ returning an instance of a subclass skips __init__ (CPython runs
# it, since the result is an instance of the class).
class Parent:
    def __new__(cls):
        return object.__new__(Child)
    def __init__(self):
        self.inited = True
class Child(Parent):
    pass
p = Parent()
try:
    print(type(p).__name__, p.inited)
except AttributeError:
    print(type(p).__name__, "not initialised")

# Classes print without their module (CPython: <class '__main__.A'>).
print(A, str(B), [C])

# __setattr__ and __delattr__ are not consulted by assignment and del; a
# class may define them as ordinary methods (CPython calls them).
class Hooks:
    def __setattr__(self, name, value):
        print("never printed")
    def __delattr__(self, name):
        print("never printed")
h = Hooks()
h.v = 1
del h.v
print("hooks skipped")

# __init_subclass__ is not called when a subclass is made (CPython calls it).
class Registry:
    subclasses = []
    @classmethod
    def __init_subclass__(cls):
        Registry.subclasses.append(cls.__name__)
class Member(Registry):
    pass
print("__init_subclass__ calls:", Registry.subclasses)
