# Class statements and type(name, bases, dict): class and instance
# attributes, methods and their binding, the class body as code, classes
# made inside functions, and attribute stores and deletes on both.

class Counter:
    """Counts calls."""
    step = 1
    made = []

    def __init__(self, start=0):
        self.value = start
        Counter.made.append(start)

    def bump(self, times=1):
        self.value = self.value + self.step * times
        return self

    def total(self):
        return self.value

c = Counter(5)
print(c.bump().bump(3).total(), Counter.made)

# Instance attributes shadow class attributes; deleting the instance one
# shows the class one again.
c.step = 10
print(c.bump().total(), Counter.step)
del c.step
print(c.bump().total())

# Class attributes are shared until an instance assigns its own.
d = Counter()
Counter.step = 2
print(d.bump().total(), c.bump().total())

# Bound methods keep their instance; functions taken from the class do not.
m = d.bump
m()
print(d.value, Counter.total(d), Counter.bump(d, 2).value)
print(Counter.total.__name__, m.__name__)

def has(d, key):
    try:
        d[key]
        return True
    except KeyError:
        return False

# The class body runs as code, top to bottom, in its own name space.
class Table:
    squares = [n * n for n in [1, 2, 3]]
    size = 0
    for n in squares:
        size = size + n
    if size > 10:
        big = True
    del n
print(Table.squares, Table.size, Table.big, has(Table.__dict__, "n"), has(Table.__dict__, "size"))

# A class made inside a function closes over the function's locals.
def make_class(tag):
    class Tagged:
        def label(self):
            return tag + "!"
    return Tagged

T1 = make_class("one")
T2 = make_class("two")
print(T1().label(), T2().label(), T1 is T2)

# type(name, bases, dict) makes the same kind of class.
def area(self):
    return self.w * self.h

Rect = type("Rect", (), {"w": 2, "h": 3, "area": area})
r = Rect()
r.h = 5
print(type(r) is Rect, Rect.__name__, r.area(), Rect.__bases__ == (object,))
Square = type("Square", (Rect,), {"h": 2})
print(Square().area(), Square.__bases__ == (Rect,), issubclass(Square, Rect))
print(type(5) is int, type(Rect) is type, type(type) is type)

# Attributes added to a class after it is made are seen by its instances.
class Late:
    pass
x = Late()
Late.greet = lambda self: "hi from " + type(self).__name__
x.extra = 1
print(x.greet(), x.extra, x.__class__ is Late)
del Late.greet
try:
    x.greet()
except AttributeError:
    print("greet gone")

# __dict__ of an instance holds its own attributes only.
print(x.__dict__, has(x.__dict__, "extra"), has(Late.__dict__, "greet"))

# Nested classes are ordinary class attributes.
class Outer:
    class Inner:
        kind = "inner"
    def make(self):
        return self.Inner()
print(Outer().make().kind, Outer.Inner.__name__)

# Class-level names are not visible from methods without self or the class.
class Scope:
    hidden = 1
    def look(self):
        try:
            return hidden
        except NameError:
            return "not visible"
print(Scope().look())

# A class decorator gets the new class and its result is bound; the class
# records its module and qualified name.
def register(cls):
    cls.registered = True
    return cls

@register
class Decorated:
    pass
print(Decorated.registered, Decorated.__module__, Decorated.__qualname__)
