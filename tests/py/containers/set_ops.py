# Sets and frozensets: every method and operator, comparisons, hashing of
# frozensets, membership and construction. Sets iterate in table order, so
# results are shown sorted (the order itself is in set_order.py).


def show(s):
    return (type(s).__name__, sorted(s))


a = {1, 2, 3, 4}
b = {3, 4, 5}
fa = frozenset(a)
print(show(set()), show(set([1, 1, 2])), show(set(range(3))), show(set({7: 0})), show(frozenset((1, 2, 2))),
      show({x % 3 for x in range(10)}), show(set(a)), set(a) is a)

# Operators, on set and frozenset operands; the result has the left operand's type.
for x, y in ((a, b), (fa, b), (a, frozenset(b)), (a, set()), (set(), a), (a, a)):
    print(show(x | y), show(x & y), show(x - y), show(x ^ y))
    print(x == y, x != y, x < y, x <= y, x > y, x >= y)
print({1, 2} < {1, 2}, {1, 2} <= {1, 2}, {1} < {1, 2}, {1, 3} < {1, 2}, {1, 2} > {2}, set() < {1})
print(frozenset([1]) == {1}, {1} == frozenset([1]), {1} == [1], frozenset() == set(), {1} != {1})

# Only sets on both sides; methods take any iterable.
for other in ([2], (2,), range(2), {2: 0}):
    try:
        {1} | other
        print("| accepted", type(other).__name__)
    except TypeError:
        print("| refused", type(other).__name__)
    print(show({1}.union(other)), show({1, 2}.intersection(other)), show({1, 2}.difference(other)),
          show({1, 2}.symmetric_difference(other)), {1}.isdisjoint(other), {2}.issubset(other),
          {1, 2}.issuperset(other))


def run(label, start, call):
    s = set(start)
    try:
        result = call(s)
    except Exception as e:
        # A KeyError carries the element; other messages differ from CPython's.
        result = type(e).__name__ + (str(e.args) if type(e) is KeyError else "")
    if type(result) in (set, frozenset):
        result = show(result)
    print(label, result, show(s))


cases = [
    ("add", {1}, lambda s: s.add(2)),
    ("add present", {1}, lambda s: s.add(1)),
    ("add tuple", {(0, 0)}, lambda s: s.add((1, 2))),
    ("add unhashable", {1}, lambda s: s.add([1])),
    ("discard", {1, 2}, lambda s: s.discard(1)),
    ("discard missing", {1}, lambda s: s.discard(5)),
    ("remove", {1, 2}, lambda s: s.remove(2)),
    ("remove missing", {1}, lambda s: s.remove(5)),
    ("remove tuple missing", {1}, lambda s: s.remove((5, 6))),
    ("pop", {7}, lambda s: s.pop()),
    ("clear", {1, 2}, lambda s: s.clear()),
    ("copy", {1, 2}, lambda s: s.copy()),
    ("update", {1}, lambda s: s.update([2, 3], (4,), {5})),
    ("update none", {1}, lambda s: s.update()),
    ("update self", {1, 2}, lambda s: s.update(s)),
    ("difference many", {1, 2, 3, 4}, lambda s: s.difference([1], {2})),
    ("difference none", {1, 2}, lambda s: s.difference()),
    ("difference self", {1, 2}, lambda s: s.difference(s)),
    ("difference_update", {1, 2, 3}, lambda s: s.difference_update({1}, [3])),
    ("difference_update self", {1, 2}, lambda s: s.difference_update(s)),
    ("intersection self", {1, 2}, lambda s: s.intersection(s)),
    ("intersection_update", {1, 2, 3}, lambda s: s.intersection_update([2, 3, 4])),
    ("intersection_update self", {1, 2}, lambda s: s.intersection_update(s)),
    ("symmetric_difference self", {1, 2}, lambda s: s.symmetric_difference(s)),
    ("symmetric_difference_update", {1, 2}, lambda s: s.symmetric_difference_update([2, 3, 3])),
    ("symmetric_difference_update self", {1, 2}, lambda s: s.symmetric_difference_update(s)),
    ("union self", {1, 2}, lambda s: s.union(s)),
    ("issubset", {1}, lambda s: s.issubset([1, 2])),
    ("issubset not", {1, 3}, lambda s: s.issubset([1, 2])),
    ("issuperset", {1, 2}, lambda s: s.issuperset(x for x in (1,))),
    ("isdisjoint", {1, 2}, lambda s: s.isdisjoint([3, 4])),
    ("contains method", {1}, lambda s: s.__contains__(1)),
    ("symmetric_difference repeats", {1, 2}, lambda s: s.symmetric_difference((3, 3, 2, 2, 2))),
]
for case in cases:
    run(*case)

# In-place operators change a set in place, and rebind a name to a new frozenset.
s = {1}
t = s
s |= {2}
s &= {1, 2, 3}
s -= {5}
s ^= {9}
print(show(s), s is t)
f = frozenset([1])
g = f
f |= {2}
print(show(f), show(g), f is g)
f &= {2}
f -= {9}
f ^= {5}
print(show(f), show(g))

# Membership, length, truth, hashing.
print(1 in a, 9 in a, (1,) in {(1,)}, [1] in [[1]], len(a), len(set()), bool(set()), bool(fa))
try:
    [1] in {1}
    print("list lookup")
except TypeError:
    print("unhashable lookup")
print(hash(frozenset([1, 2])) == hash(frozenset([2, 1])), hash(frozenset()) == hash(frozenset()),
      {frozenset([1]): "x"}[frozenset([1])], frozenset([frozenset([1])]) == {frozenset([1])})
for unhashable in (set(), {1: 2}, [1]):
    try:
        hash(unhashable)
    except TypeError:
        print("unhashable", type(unhashable).__name__)
try:
    frozenset([1]).add(2)
except AttributeError:
    print("frozenset has no add")
try:
    set([1], [2])
except TypeError:
    print("set takes one argument")
print(sorted(x * 2 for x in {3, 1, 2}), len([x for x in {1, 2, 3}]))
