# Descriptors in class dictionaries: __get__ on reads through instances,
# __set__ and __delete__ on stores and deletes, data versus non-data
# descriptors, __set_name__ at class creation, and descriptors that are
# added to a class after it is made.

class Field:
    def __set_name__(self, owner, name):
        self.owner = owner.__name__
        self.key = "_" + name

    def __get__(self, obj, objtype):
        return "field " + self.key + " of " + objtype.__name__ + " = " + str(obj.__dict__[self.key])

    def __set__(self, obj, value):
        obj.store(self.key, value)

    def __delete__(self, obj):
        obj.store(self.key, None)

class Record:
    name = Field()
    size = Field()
    def __init__(self, name, size):
        self.name = name
        self.size = size
    def store(self, key, value):
        if key == "_name":
            self._name = value
        else:
            self._size = value

r = Record("disk", 4)
print(r.name)
print(r.size)
r.size = 8
del r.name
print(r.name, "|", r.size)
print(Record.__dict__["name"].owner, Record.__dict__["size"].key)

# A descriptor with only __get__ is used for reads.
class Constant:
    def __init__(self, value):
        self.value = value
    def __get__(self, obj, objtype):
        return self.value * 2

class Holder:
    c = Constant(21)
h = Holder()
print(h.c)

# __set_name__ is called once per name (in the order of the class
# dictionary's table, so the calls are not printed in order).
seen = {}
calls = [0]
class Named:
    def __init__(self, tag):
        self.tag = tag
    def __set_name__(self, owner, name):
        seen[name] = self.tag + " in " + owner.__name__
        calls[0] = calls[0] + 1
class Many:
    first = Named("a")
    second = Named("b")
    third = Named("c")
print(seen["first"], seen["second"], seen["third"], calls)
Other = type("Other", (), {"x": Named("d")})
print(seen["x"], calls)

# A descriptor stored into a class after creation takes effect.
class LateBound:
    pass
lb = LateBound()
LateBound.answer = Constant(5)
print(lb.answer)

# Descriptors are found on base classes too.
class Sub(Holder):
    pass
print(Sub().c)

# A class stored as a class attribute is not a descriptor, even when it
# defines __get__; neither is an instance whose own attribute is __get__.
class Outer:
    class Inner:
        def __get__(self, obj, objtype):
            return "descriptor result"
    inner_instance = Inner()
    def __init__(self):
        self.plain = Plain()

class Plain:
    pass
odd = Plain()
odd.__get__ = lambda obj, objtype: "own __get__"
Outer.odd = odd
o = Outer()
print(o.Inner is Outer.Inner, o.inner_instance, o.odd is odd)
