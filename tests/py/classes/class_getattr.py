# __getattr__ answers only names that the instance and its class do not
# have; an AttributeError it raises is what the caller sees. Missing
# attributes without it raise AttributeError for instances and classes.

class Proxy:
    calls = []
    def __init__(self, target):
        self.target = target
    def own(self):
        return "own method"
    def __getattr__(self, name):
        Proxy.calls.append(name)
        if name == "secret":
            raise AttributeError(name)
        return "proxied " + name

p = Proxy("t")
print(p.target, p.own(), p.calls, p.anything, p.other, Proxy.calls)
try:
    p.secret
except AttributeError as e:
    print("AttributeError", e.args)

# Methods found through __getattr__ can be called.
class Dispatch:
    def __getattr__(self, name):
        def handler(*args):
            return name + str(args)
        return handler
print(Dispatch().run(1, 2), Dispatch().stop())

# A class attribute set later stops __getattr__ being asked.
class Late:
    def __getattr__(self, name):
        return "fallback"
l = Late()
print(l.x)
Late.x = "class value"
print(l.x)
l.x = "instance value"
print(l.x)

# Without __getattr__: AttributeError, on instances, classes and objects
# of built-in types.
class Plain:
    pass
for get in [lambda: Plain().nope, lambda: Plain.nope, lambda: (5).nope, lambda: object().nope]:
    try:
        get()
    except AttributeError:
        print("AttributeError")

# __getattr__ on a base class works for subclasses.
class Sub(Late):
    y = 1
print(Sub().y, Sub().zzz)
