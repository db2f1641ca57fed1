# Protocols through special methods: subscripts (load, store, delete, with
# slices), membership, iteration with __iter__/__next__ and the __getitem__
# fallback, calls, context managers, hashing for dictionary keys, and
# __str__ / __repr__ in printing.

class Grid:
    def __init__(self):
        self.cells = {}
        self.log = []
    def __getitem__(self, key):
        self.log.append("get")
        return self.cells[key]
    def __setitem__(self, key, value):
        self.log.append("set")
        self.cells[key] = value
    def __delitem__(self, key):
        self.log.append("del")
        self.cells[key] = None
    def __contains__(self, key):
        try:
            return self.cells[key] is not None
        except KeyError:
            return 0

g = Grid()
g[1, 2] = "a"
g["k"] = "b"
print(g[1, 2], g["k"], (1, 2) in g, "z" in g, "z" not in g)
del g["k"]
print("k" in g, g.log)
try:
    g["missing"]
except KeyError as e:
    print("KeyError", e.args)

# Slices reach __getitem__ as slice objects.
class Echo:
    def __getitem__(self, index):
        return index
e = Echo()
sl = e[1:5:2]
print(type(sl).__name__, sl.start, sl.stop, sl.step, e[::], e[...], e[1, :])

# Iteration: __iter__ returning an object with __next__.
class Countdown:
    def __init__(self, n):
        self.n = n
    def __iter__(self):
        return CountdownIter(self.n)
class CountdownIter:
    def __init__(self, n):
        self.n = n
    def __iter__(self):
        return self
    def __next__(self):
        if self.n <= 0:
            raise StopIteration
        self.n = self.n - 1
        return self.n + 1
print([x for x in Countdown(4)], [a * b for a in Countdown(2) for b in Countdown(2)])
it = CountdownIter(2)
print(next(it), next(it), [x for x in it])
a, b, c = Countdown(3)
print(a, b, c)
print(3 in Countdown(5), 9 in Countdown(5))

# Without __iter__, __getitem__ with 0, 1, 2, ... until IndexError.
class Seq:
    def __getitem__(self, i):
        if i >= 3:
            raise IndexError
        return i * 10
print([x for x in Seq()], 20 in Seq(), 25 in Seq())

# Calls.
class Adder:
    def __init__(self, base):
        self.base = base
    def __call__(self, *args, **kwargs):
        total = self.base
        for a in args:
            total = total + a
        return total, kwargs
add = Adder(10)
print(add(1, 2), add(x=1), add(*[5], **{"y": 2}))

# Context managers: __enter__ result, __exit__ arguments, suppression.
class Managed:
    def __init__(self, name, swallow=False):
        self.name = name
        self.swallow = swallow
    def __enter__(self):
        print("enter", self.name)
        return self.name + "!"
    def __exit__(self, kind, value, tb):
        print("exit", self.name, kind is None, value)
        return self.swallow

with Managed("a") as got:
    print("body", got)
with Managed("b", swallow=True):
    raise ValueError("hidden")
try:
    with Managed("c"):
        raise ValueError("shown")
except ValueError as e:
    print("caught", e)
for i in [1, 2]:
    with Managed("loop" + str(i)):
        if i == 1:
            continue
        break

def early():
    with Managed("ret"):
        return "returned"
print(early())

# Hashing: __hash__ and __eq__ decide dictionary keys.
class Key:
    def __init__(self, k):
        self.k = k
    def __hash__(self):
        return self.k % 3
    def __eq__(self, other):
        return self.k == other.k
d = {}
d[Key(1)] = "one"
d[Key(4)] = "four"
d[Key(1)] = "uno"
print(d[Key(1)], d[Key(4)])

class Ident:
    pass
i1 = Ident()
i2 = Ident()
d = {i1: 1, i2: 2}
print(d[i1], d[i2])

class EqOnly:
    def __eq__(self, other):
        return True
try:
    d[EqOnly()] = 1
except TypeError:
    print("EqOnly unhashable")

class NoHash:
    __hash__ = None
try:
    {NoHash(): 1}
except TypeError:
    print("NoHash unhashable")

# __str__ and __repr__.
class Both:
    def __str__(self):
        return "str-form"
    def __repr__(self):
        return "repr-form"
class ReprOnly:
    def __repr__(self):
        return "only-repr"
class StrOnly:
    def __str__(self):
        return "only-str"
print(Both(), [Both()], str(Both()), ReprOnly(), str(ReprOnly()), [ReprOnly()], StrOnly())
