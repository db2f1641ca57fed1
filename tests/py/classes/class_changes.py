# Classes changed after use: methods and attributes added to, replaced in
# and deleted from a class or its base are seen at once by existing
# instances and subclasses, and classes made and dropped in a loop (their
# memory reused) each see only their own attributes.
import gc

class Base:
    pass
class Sub(Base):
    pass
s = Sub()

def probe():
    try:
        return s.f()
    except AttributeError:
        return "missing"

steps = [probe()]
Base.f = lambda self: "Base.f"
steps.append(probe())
Sub.f = lambda self: "Sub.f"
steps.append(probe())
Sub.f = lambda self: "Sub.f again"
steps.append(probe())
del Sub.f
steps.append(probe())
del Base.f
steps.append(probe())
print(steps)

# Class attributes read through instances and classes.
Base.limit = 1
values = [s.limit, Sub.limit]
Sub.limit = 2
values.append(s.limit)
s.limit = 3
values.append(s.limit)
del s.limit
del Sub.limit
values.append(s.limit)
print(values)

# Special methods added later take effect for operators.
class Num:
    def __init__(self, v):
        self.v = v
n = Num(2)
try:
    n + 1
except TypeError:
    print("no __add__ yet")
Num.__add__ = lambda self, other: self.v + other
print(n + 1)
Num.__add__ = lambda self, other: self.v * 100 + other
print(n + 1)

# Classes made and dropped in a loop.
good = 0
i = 0
while i < 100:
    K = type("K", (), {"v": i, "get": lambda self: self.v})
    k = K()
    if k.v == i and K.v == i and k.get() == i:
        good = good + 1
    K = None
    k = None
    gc.collect()
    i = i + 1
print(good)

def make(value):
    class Made:
        def get(self):
            return value
    return Made
made = [make(j)().get() for j in [1, 2, 3]]
gc.collect()
print(made, make(4)().get())
