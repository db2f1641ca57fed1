# Properties (decorator and call forms, read-only, with deleter, inherited,
# overridden), static methods and class methods reached through instances,
# classes and subclasses, with star arguments too.

class Temperature:
    def __init__(self, celsius):
        self._c = celsius
        self.reads = 0

    @property
    def celsius(self):
        self.reads = self.reads + 1
        return self._c

    @celsius.setter
    def celsius(self, value):
        if value < -273:
            raise ValueError("below absolute zero")
        self._c = value

    @celsius.deleter
    def celsius(self):
        self._c = 0

    def _get_f(self):
        return self._c * 9 // 5 + 32
    fahrenheit = property(_get_f)

t = Temperature(20)
print(t.celsius, t.fahrenheit, t.reads)
t.celsius = 100
print(t.celsius, t.fahrenheit)
try:
    t.celsius = -300
except ValueError as e:
    print("refused:", e)
del t.celsius
print(t.celsius, t.reads)
for action in ["set", "del"]:
    try:
        if action == "set":
            t.fahrenheit = 1
        else:
            del t.fahrenheit
    except AttributeError:
        print(action, "fahrenheit: AttributeError")
print(type(Temperature.celsius) is property, Temperature.fahrenheit is Temperature.fahrenheit)

# property(fget, fset, fdel) called directly, and with keywords.
class Box:
    def __init__(self):
        self._v = 1
    def get(self):
        return self._v
    def put(self, v):
        self._v = v * 2
    value = property(get, put)
    keyword = property(fget=get, fset=None)
b = Box()
b.value = 5
print(b.value, b.keyword)
try:
    b.keyword = 3
except AttributeError:
    print("keyword is read-only")

# Properties are inherited, and a subclass can replace one.
class Base:
    @property
    def kind(self):
        return "base"
    @property
    def shape(self):
        return "round"
class Derived(Base):
    @property
    def kind(self):
        return "derived"
d = Derived()
print(d.kind, d.shape)

# A property's getter, setter and deleter methods make new properties.
p1 = property(lambda self: 1)
p2 = p1.setter(lambda self, v: None)
print(p1 is p2, type(p2).__name__)

# An instance attribute never hides a property of the class.
class Guarded:
    @property
    def x(self):
        return "property"
g = Guarded()
try:
    g.x = "instance"
except AttributeError:
    pass
print(g.x)

# Static and class methods, through the class, an instance and a subclass.
class Factory:
    count = 0
    def __init__(self, tag):
        self.tag = tag
    @classmethod
    def create(cls, tag):
        cls.count = cls.count + 1
        return cls(tag)
    @staticmethod
    def normalise(tag):
        return tag + "/n"
    @staticmethod
    def collect(*tags):
        return tags
    @classmethod
    def collect_cls(cls, *tags):
        return cls.__name__, tags

class Special(Factory):
    pass

a = Factory.create("a")
s = Special.create("s")
i = a.create("i")
print(type(a).__name__, type(s).__name__, type(i).__name__, Factory.count, Special.count)
print(Factory.normalise("x"), a.normalise("y"), Special.normalise("z"))
print(Factory.collect(*[1, 2]), a.collect(), Special.collect_cls(*["p", "q"]), s.collect_cls(3))

# staticmethod and classmethod objects can also be made by calling them.
def plain(x):
    return x + 1
def by_class(cls, x):
    return cls.__name__ + str(x)
class Calls:
    inc = staticmethod(plain)
    name = classmethod(by_class)
print(Calls.inc(1), Calls().inc(2), Calls.name(3), Calls().name(4))
