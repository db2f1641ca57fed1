# List methods: each case starts from a fresh list, calls one method and
# prints what it returned and what the list became. Failing calls print the
# exception type (message texts are checked in list_messages.py).


def run(label, start, call):
    lst = list(start)
    try:
        result = call(lst)
    except Exception as e:
        result = type(e).__name__
    print(label, result, lst)


cases = [
    ("append", [1, 2], lambda l: l.append(3)),
    ("append self", [1], lambda l: l.append(len(l))),
    ("extend list", [1], lambda l: l.extend([2, 3])),
    ("extend tuple", [1], lambda l: l.extend((2, 3))),
    ("extend range", [], lambda l: l.extend(range(4))),
    ("extend dict", [], lambda l: l.extend({7: 1})),
    ("extend self", [1, 2, 3], lambda l: l.extend(l)),
    ("extend empty", [1], lambda l: l.extend([])),
    ("extend int", [1], lambda l: l.extend(5)),
    ("insert front", [1, 2], lambda l: l.insert(0, 0)),
    ("insert middle", [1, 3], lambda l: l.insert(1, 2)),
    ("insert end", [1, 2], lambda l: l.insert(2, 3)),
    ("insert beyond", [1, 2], lambda l: l.insert(99, 3)),
    ("insert negative", [1, 2, 3], lambda l: l.insert(-1, 9)),
    ("insert far negative", [1, 2], lambda l: l.insert(-99, 0)),
    ("insert into empty", [], lambda l: l.insert(5, 1)),
    ("pop", [1, 2, 3], lambda l: l.pop()),
    ("pop 0", [1, 2, 3], lambda l: l.pop(0)),
    ("pop -2", [1, 2, 3], lambda l: l.pop(-2)),
    ("pop last index", [1, 2, 3], lambda l: l.pop(2)),
    ("pop out of range", [1], lambda l: l.pop(5)),
    ("pop negative out of range", [1], lambda l: l.pop(-2)),
    ("pop empty", [], lambda l: l.pop()),
    ("pop str index", [1], lambda l: l.pop("0")),
    ("remove", [1, 2, 1], lambda l: l.remove(1)),
    ("remove equal value", [[1], 2], lambda l: l.remove([1])),
    ("remove bool equals int", [True, 2], lambda l: l.remove(1)),
    ("remove missing", [1, 2], lambda l: l.remove(3)),
    ("index", [5, 6, 7, 6], lambda l: l.index(6)),
    ("index start", [5, 6, 7, 6], lambda l: l.index(6, 2)),
    ("index start stop", [5, 6, 7, 6], lambda l: l.index(7, 1, 3)),
    ("index negative start", [5, 6, 7, 6], lambda l: l.index(6, -1)),
    ("index stop excludes", [5, 6, 7], lambda l: l.index(7, 0, 2)),
    ("index missing", [5], lambda l: l.index(4)),
    ("index start beyond", [5, 6], lambda l: l.index(5, 10)),
    ("count", [1, 2, 1, 1], lambda l: l.count(1)),
    ("count none", [1, 2], lambda l: l.count(3)),
    ("count nested", [[1], [1], 1], lambda l: l.count([1])),
    ("reverse", [1, 2, 3, 4], lambda l: l.reverse()),
    ("reverse odd", [1, 2, 3], lambda l: l.reverse()),
    ("reverse empty", [], lambda l: l.reverse()),
    ("copy", [1, [2]], lambda l: l.copy()),
    ("clear", [1, 2, 3], lambda l: l.clear()),
    ("clear then append", [1, 2, 3, 4, 5, 6], lambda l: (l.clear(), l.append(7))),
    ("too many args", [1], lambda l: l.append(1, 2)),
    ("too few args", [1], lambda l: l.insert(0)),
]
for case in cases:
    run(*case)

# copy() is shallow and new; the list keeps working after many pops.
a = [[1], [2]]
b = a.copy()
b[0].append(9)
b.append(3)
print(a, b, a is b, a[0] is b[0])
big = list(range(40))
while len(big) > 3:
    big.pop(0)
print(big)
big.extend(range(10))
print(big, len(big))

# Constructors.
print(list(), list([1, 2]), list((3,)), list(range(3)), list({4: 5}))
for bad in (5, None):
    try:
        list(bad)
    except TypeError:
        print("not iterable", bad)
try:
    list([1], [2])
except TypeError:
    print("list takes one argument")

# Methods fetched from the class are checked against the receiver's type.
lst = [1]
list.append(lst, 2)
print(lst)
try:
    list.append((1,), 2)
except TypeError:
    print("append needs a list")

# A list changed while it is iterated is walked as it now is.
grow = [1, 2]
for x in grow:
    if x < 5:
        grow.append(x + 2)
print(grow)
shrink = [1, 2, 3, 4, 5, 6]
for x in shrink:
    shrink.remove(x)
print(shrink)
