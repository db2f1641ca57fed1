# What plain dicts show of their hash table, where this system differs from
# CPython on purpose: iteration and printing follow the table (a key's slot is
# its hash modulo the table size; the table grows through 2, 4, 6, 8, ...
# slots only when full, re-inserting in slot order), popitem takes the first
# used slot, and a dict changed while it is iterated goes on from where the
# walk stands instead of raising. OrderedDict keeps insertion order and prints
# as OrderedDict({...}). Fixed dicts (built-in module globals) refuse changes.
from collections import OrderedDict
import collections


def show(label, call):
    try:
        print(label, "->", call())
    except Exception as e:
        print(label, "->", type(e).__name__, e.args)


d = {}
for k in range(1, 7):
    d[k] = k * 10
    print(d)
del d[1]
d[7] = 70  # takes the deleted slot on its probe path
print(d, list(d), list(d.values()), list(d.items()))
print(d.popitem(), d.popitem(), d)

s = {}
s["a"] = 1
s["b"] = 2
s["c"] = 3
print(s)


def kw(**kwargs):
    return kwargs


print(kw(b=1, a=2), kw(), dict(x=1, y=2, z=3))
print({5: 0, 3: 0, 1: 0}, {1: 0, 3: 0, 5: 0}, {-1: 0, -2: 0})

# Changing a dict while iterating it: no error, the walk goes on over the table as it now is.
d = {1: 0, 2: 0, 3: 0, 4: 0}
for k in d:
    del d[k]
print(d)
d = {1: 0, 2: 0}
seen = []
for k in d:
    seen.append(k)
    if k < 20:
        d[k + 10] = 0
print(seen, d)
d = {1: 0}
it = iter(d.items())
d[2] = 0
print(list(it))

# Views print as their kind and the current contents; only values views hash (by identity).
d = {2: "b", 1: "a"}
print(d.keys(), d.values(), d.items(), {}.keys(), {}.values(), {}.items())
v = d.values()
print(hash(v) == hash(v), hash(v) == hash(d.values()), ("b" in v), ((1, "a") in d.items()))
show("hash keys view", lambda: hash(d.keys()))
show("hash items view", lambda: hash(d.items()))
show("views equal", lambda: d.keys() == d.keys())

# | and |= take whatever update() takes.
print({1: 1} | [(2, 2)], {1: 1} | {1: 9})
show("| with int", lambda: {1: 1} | 5)
show("popitem empty", lambda: {}.popitem())
show("pop missing", lambda: {}.pop("k"))
show("getitem missing", lambda: {1: 2}[(3, 4)])
show("unhashable key", lambda: {}.setdefault([1]))
show("update wrong length", lambda: dict([(1, 2), (3,)]))
show("move_to_end on dict", lambda: {1: 2}.move_to_end(1))

# OrderedDict: insertion order, reordering, LIFO popitem, ordered equality among OrderedDicts.
od = OrderedDict()
print(od, OrderedDict(a=1), OrderedDict([(3, "c"), (1, "a"), (2, "b")]))
for k in (5, 3, 9, 1):
    od[k] = k * k
print(od, list(od), list(od.values()), list(od.items()), od.keys())
od.move_to_end(3)
print(od)
od.move_to_end(9, last=False)
print(od)
od.move_to_end(9, False)
od.move_to_end(1, True)
print(od)
show("move_to_end missing", lambda: od.move_to_end(42))
print(od.popitem(), od)
del od[5]
od[0] = 0
od[5] = 1
print(od, od.pop(3), od, od.copy(), type(od.copy()).__name__)
print(OrderedDict.fromkeys([3, 2, 1]), OrderedDict([(1, 1)]) | {0: 0}, type(OrderedDict() | {}).__name__)
a = OrderedDict([(1, 1), (2, 2)])
b = OrderedDict([(2, 2), (1, 1)])
print(a == b, a == OrderedDict([(1, 1), (2, 2)]), a == {2: 2, 1: 1}, {2: 2, 1: 1} == a, a != {1: 1})
print(OrderedDict(a=1) == {"a": 1}, {"a": 1} == OrderedDict(a=1))
show("popitem empty ordered", lambda: OrderedDict().popitem())

# A built-in module's globals are a fixed dict: readable, copyable, not changeable.
g = collections.__dict__
print(g["__name__"], len(g) > 0, "deque" in g, type(g.copy()).__name__)
c = g.copy()
c["extra"] = 1
print("extra" in c, "extra" in g)


def store():
    g["x"] = 1


def delete():
    del g["deque"]


show("store fixed", store)
show("delete fixed", delete)
show("pop fixed", lambda: g.pop("deque"))
show("setdefault fixed", lambda: g.setdefault("x", 1))
show("popitem fixed", lambda: g.popitem())
show("update fixed", lambda: g.update(x=1))
show("clear fixed", lambda: g.clear())
print(g.get("deque") is collections.deque, g.get("nothing"))
