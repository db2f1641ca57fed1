# super() in its zero-argument and two-argument forms: chained __init__,
# overridden methods reaching the base, super in class methods and
# properties, super as a value, and super through several levels and bases.

class Animal:
    def __init__(self, name):
        self.name = name
        self.log = ["Animal"]
    def speak(self):
        return self.name + " makes a sound"
    @classmethod
    def kind(cls):
        return "animal:" + cls.__name__
    @property
    def title(self):
        return "the " + self.name

class Dog(Animal):
    def __init__(self, name, tricks):
        super().__init__(name)
        self.tricks = tricks
        self.log.append("Dog")
    def speak(self):
        return super().speak() + ", woof"
    @classmethod
    def kind(cls):
        return "dog/" + super().kind()
    @property
    def title(self):
        return super().title + " dog"

class Puppy(Dog):
    def __init__(self, name):
        super(Puppy, self).__init__(name, ["roll"])
        self.log.append("Puppy")
    def speak(self):
        # Skips Dog.speak: the search starts after Dog.
        return super(Dog, self).speak() + " (small)"

p = Puppy("Rex")
print(p.log, p.tricks, p.speak(), Dog("Ace", []).speak())
print(Puppy.kind(), Dog.kind(), p.kind(), p.title)

# A super object kept as a value; method calls and attribute reads on it.
s = super(Puppy, p)
print(s.speak(), s.title)
m = s.speak
print(m())

# The method found through super is bound to the instance.
class Recorder:
    def record(self, what):
        self.last = what
        return self
class Named(Recorder):
    def record(self, what):
        return super().record("named " + what)
r = Named().record("x")
print(r.last, isinstance(r, Named))

# With several bases the search runs through them left to right.
class Engine:
    def start(self):
        return "engine"
    def stop(self):
        return "engine stop"
class Radio:
    def start(self):
        return "radio"
    def tune(self):
        return "radio tune"
class Car(Engine, Radio):
    def start(self):
        return "car+" + super().start()
    def tune(self):
        return "car+" + super().tune()
    def stop(self):
        return "car+" + super(Car, self).stop()
c = Car()
print(c.start(), c.tune(), c.stop())

# super() in __init__ of a class whose only base is object, and super
# reaching object's __init__ from deeper down.
class Plain:
    def __init__(self):
        super().__init__()
        self.ok = True
class Deeper(Plain):
    def __init__(self, v):
        super().__init__()
        self.v = v
d = Deeper(3)
print(d.ok, d.v)

# super inside a nested function of a method uses that method's class.
class Outer:
    def f(self):
        return "Outer.f"
class Inner(Outer):
    def f(self):
        def helper():
            return super(Inner, self).f()
        return "Inner(" + helper() + ")"
print(Inner().f())

# super with a class as the second argument: class methods and __new__.
class Maker:
    def __new__(cls, *args):
        obj = super().__new__(cls)
        obj.args = args
        return obj
class SubMaker(Maker):
    def __new__(cls, *args):
        obj = super().__new__(cls, *args)
        obj.sub = True
        return obj
    def __init__(self, *args):
        self.inited = args
sm = SubMaker(1, 2)
print(type(sm).__name__, sm.args, sm.sub, sm.inited)
