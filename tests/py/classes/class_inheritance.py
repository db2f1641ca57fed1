# Single and multiple inheritance: overriding, the lookup order through
# the bases (depth first, left to right; hierarchies without a shared base,
# where this order and CPython's agree), class attributes found on bases,
# and isinstance / issubclass with classes and tuples of classes.

class Shape:
    sides = 0
    def describe(self):
        return self.name() + " with " + str(self.sides) + " sides"
    def name(self):
        return "shape"

class Polygon(Shape):
    def name(self):
        return "polygon"

class Triangle(Polygon):
    sides = 3

class Square(Polygon):
    sides = 4
    def name(self):
        return "square"

for s in [Shape(), Polygon(), Triangle(), Square()]:
    print(s.describe())

# Multiple bases: each base is searched with all its own bases before the
# next one.
class Left:
    def who(self):
        return "Left"
    def only_left(self):
        return "only Left"

class LeftBase:
    def deep(self):
        return "LeftBase.deep"
    def shared(self):
        return "LeftBase.shared"

class Left2(LeftBase):
    pass

class Right:
    def who(self):
        return "Right"
    def shared(self):
        return "Right.shared"
    def only_right(self):
        return "only Right"

class Both(Left2, Right):
    pass

class Mixed(Left, Right):
    pass

b = Both()
m = Mixed()
print(b.shared(), b.deep(), b.only_right())
print(m.who(), m.only_left(), m.only_right())

# Three bases; the last one is found after the first two are exhausted.
class A:
    a = "A"
class B:
    b = "B"
class C:
    c = "C"
    a = "C.a"
class ABC(A, B, C):
    pass
print(ABC.a, ABC.b, ABC.c, ABC().c)

# Overriding in the subclass wins; the base is still reachable explicitly.
class Base:
    def greet(self, who):
        return "hello " + who
class Loud(Base):
    def greet(self, who):
        return Base.greet(self, who) + "!"
print(Loud().greet("world"))

# Class attributes changed on a base are seen by subclasses that do not
# override them.
class Config:
    level = 1
class Child(Config):
    pass
class Override(Config):
    level = 5
Config.level = 2
print(Child.level, Child().level, Override.level)

# isinstance and issubclass, with classes and tuples of classes.
checks = [
    isinstance(b, Both), isinstance(b, Left2), isinstance(b, LeftBase), isinstance(b, Right),
    isinstance(b, Left), isinstance(m, (Left, Square)), isinstance(m, (Square, Triangle)),
    isinstance(b, object), isinstance(5, object), isinstance(None, object), isinstance(Both, object),
    isinstance(Both, type), isinstance(5, int), isinstance("s", (int, str)), isinstance(True, int),
    isinstance(True, bool), isinstance(1, bool), isinstance(b, ()),
]
print(checks)
checks = [
    issubclass(Both, Both), issubclass(Both, LeftBase), issubclass(Both, (Left, Right)),
    issubclass(Left, Both), issubclass(Both, object), issubclass(object, Both), issubclass(bool, int),
    issubclass(int, bool), issubclass(Triangle, (Square, Polygon)), issubclass(ValueError, Exception),
    issubclass(KeyError, (TypeError, LookupError)), issubclass(type, object),
]
print(checks)

# Classes are objects: they can be passed around, compared and stored.
registry = {}
for cls in [Triangle, Square]:
    registry[cls.sides] = cls
print(registry[3] is Triangle, registry[4]().describe())

# __bases__ of built-in types and of classes with several bases.
print(object.__bases__ == (), int.__bases__ == (object,), bool.__bases__ == (int,),
      Both.__bases__ == (Left2, Right), Left2.__bases__ == (LeftBase,), ValueError.__bases__ == (Exception,))
