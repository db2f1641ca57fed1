# Dict construction forms and methods. A plain dict iterates in its table's
# order, not CPython's insertion order, so dicts are shown as sorted item
# lists (the order itself is checked in dict_order.py).


def show(d):
    return sorted(d.items())


def run(label, start, call):
    d = dict(start)
    try:
        result = call(d)
    except Exception as e:
        # A KeyError carries the key; other messages differ from CPython's.
        result = type(e).__name__ + (str(e.args) if type(e) is KeyError else "")
    print(label, result, show(d))


# Construction.
print(dict() == {}, dict(a=1, b=2) == {"a": 1, "b": 2}, dict({1: 2}, x=3) == {1: 2, "x": 3},
      dict([(1, 2)], **{"k": 0}) == {1: 2, "k": 0})
print(show(dict([(1, 2), [3, 4]])), show(dict(((i, i * i) for i in range(4)))), show(dict({})),
      show(dict([(1, 1), (1, 2)])), show(dict({5: 6})))
print(show({k: k * 2 for k in range(5) if k != 2}), show({(i, j): i + j for i in range(2) for j in range(2)}))
for bad in ([(1, 2), (3,)], [(1, 2, 3)], [1], 5):
    try:
        dict(bad)
    except (ValueError, TypeError) as e:
        print("bad", bad, type(e).__name__)
try:
    dict({}, {})
except TypeError:
    print("dict takes one positional argument")

cases = [
    ("get", {1: 2}, lambda d: d.get(1)),
    ("get missing", {1: 2}, lambda d: d.get(3)),
    ("get default", {1: 2}, lambda d: d.get(3, "dflt")),
    ("get present default", {1: 2}, lambda d: d.get(1, "dflt")),
    ("setdefault present", {1: 2}, lambda d: d.setdefault(1, 5)),
    ("setdefault missing", {1: 2}, lambda d: d.setdefault(3, 4)),
    ("setdefault none", {1: 2}, lambda d: d.setdefault(3)),
    ("pop", {1: 2, 3: 4}, lambda d: d.pop(1)),
    ("pop default", {1: 2}, lambda d: d.pop(5, "dflt")),
    ("pop present default", {1: 2}, lambda d: d.pop(1, "dflt")),
    ("pop missing", {1: 2}, lambda d: d.pop(5)),
    ("popitem only", {7: 8}, lambda d: d.popitem()),
    ("update dict", {1: 2}, lambda d: d.update({1: 3, 4: 5})),
    ("update pairs", {1: 2}, lambda d: d.update([(6, 7), (1, 0)])),
    ("update keywords", {}, lambda d: (d.update(a=1, b=2), d.pop("a"), d.pop("b"))),
    ("update both", {}, lambda d: (d.update({1: 1}, c=3), d.pop("c"))),
    ("update nothing", {1: 2}, lambda d: d.update()),
    ("update self", {1: 2}, lambda d: d.update(d)),
    ("update generator", {}, lambda d: d.update((i, -i) for i in range(3))),
    ("update bad pair", {}, lambda d: d.update([(1, 2), (3, 4, 5)])),
    ("update two args", {}, lambda d: d.update({}, {})),
    ("copy", {1: [2]}, lambda d: show(d.copy())),
    ("clear", {1: 2, 3: 4}, lambda d: d.clear()),
    ("getitem", {1: 2}, lambda d: d[1]),
    ("getitem missing", {1: 2}, lambda d: d[2]),
    ("getitem tuple key", {(1, 2): 3}, lambda d: d[1, 2]),
    ("delete", {1: 2, 3: 4}, lambda d: d.__delitem__(1)),
    ("delete missing", {1: 2}, lambda d: d.__delitem__(9)),
    ("setitem method", {}, lambda d: d.__setitem__(1, 2)),
    ("getitem method", {1: 2}, lambda d: d.__getitem__(1)),
    ("unhashable store", {}, lambda d: d.__setitem__([1], 2)),
    ("unhashable setdefault", {}, lambda d: d.setdefault({}, 1)),
    ("fromkeys", {}, lambda d: show(dict.fromkeys([1, 2, 3]))),
    ("fromkeys value", {}, lambda d: show(dict.fromkeys(range(3), 0))),
    ("fromkeys instance", {5: 5}, lambda d: show(d.fromkeys([1], []))),
    ("fromkeys generator", {}, lambda d: show(dict.fromkeys(x for x in (4, 4, 5)))),
]
for case in cases:
    run(*case)

# Equality: same pairs in any order; values compared by equality.
a = {1: "a", 2: [3]}
for b in ({2: [3], 1: "a"}, {1: "a"}, {1: "a", 2: [4]}, {1: "a", 3: [3]}, {}, [(1, "a"), (2, [3])]):
    print(a == b, a != b, b == a)
print({} == {}, {1: 2} == {True: 2})

# Membership, length, truth; views follow the dict.
d = {10: 1, 20: 2}
keys, values, items = d.keys(), d.values(), d.items()
print(10 in d, 1 in d, 10 in keys, 1 in values, (10, 1) in items, (10, 2) in items, len(keys), bool(keys))
d[30] = 3
del d[10]
print(sorted(keys), sorted(values), sorted(items), len(values), len(items))
d.clear()
print(list(keys), list(values), list(items), bool(items), len(d), bool(d), bool({0: 0}))
s = {"x": 1}
print("x" in s, "y" in s, s["x"], s.get("y"))
try:
    hash({})
except TypeError:
    print("dict unhashable")

# | builds a new dict, |= updates in place; both take what update() takes.
a = {1: 1, 2: 2}
b = a
print(show(a | {2: 20, 3: 30}), show(a))
b |= {4: 4}
b |= [(5, 5)]
print(show(a), a is b)

# Iterating a dict yields its keys; items unpack as pairs.
d = {1: 10, 2: 20, 3: 30}
print(sorted(d), sorted(k for k in d), sorted((k, v) for k, v in d.items()), sorted(d.values()))
print(len([k for k in d.keys()]))
