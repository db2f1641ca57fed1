# List operators: comparison (lexicographic, the longer list greater when one
# is a prefix), concatenation, repetition, membership, truth and length.

pairs = [
    ([], []), ([], [1]), ([1], []), ([1, 2], [1, 2]), ([1, 2], [1, 2, 3]), ([1, 2, 3], [1, 2]),
    ([1, 3], [1, 2, 9]), ([2], [1, 9, 9]), ([[1, 2]], [[1, 3]]), ([1, "a"], [1, "a"]),
    ([(1, 2)], [(1, 2)]),
]
for a, b in pairs:
    print(a, b, a == b, a != b, a < b, a <= b, a > b, a >= b)

# Equality with other types is False; ordering with them is refused.
print([1, 2] == (1, 2), [] == (), [1] != (1,), [] == {}, [1] == 1)
for other in ((1,), 1, "a", None):
    try:
        [1] < other
        print("ordered", other)
    except TypeError:
        print("unordered", other)
# Comparing elements that cannot be ordered fails only when it is reached.
print([1, "a"] < [2, 1])
try:
    [1, "a"] < [1, 2]
except TypeError:
    print("elements unordered")

# + needs a list; += extends with any iterable, in place.
a = [1, 2]
print(a + [3], a + [], [] + a, a)
for other in ((3,), range(2), 5):
    try:
        print(a + other)
    except TypeError:
        print("no + with", type(other).__name__)
b = a
b += (3, 4)
b += range(2)
b += {9: 0}
print(a, b, a is b)
try:
    b += 5
except TypeError:
    print("no += with int")

# Repetition, from either side; counts below one give an empty list; *= is in place.
for n in (-1, 0, 1, 3):
    print(n, [1, 2] * n, n * [0], [] * n)
print([[0]] * 2, [True] * True)
c = [1]
d = c
d *= 3
print(c, d, c is d)
d *= 0
print(c, d)
try:
    [1] * "a"
except TypeError:
    print("no * with str")

# Membership compares by equality.
lst = [1, [2], (3, 4), "x"]
for item in (1, [2], (3, 4), "x", 2, [1], None):
    print(item, item in lst, item not in lst)
print(len([]), len([1, 2]), bool([]), bool([0]), not [])

# Lists are unhashable.
try:
    hash([1])
except TypeError:
    print("list unhashable")

# Nested structures and comprehensions.
grid = [[r * 3 + c for c in range(3)] for r in range(3)]
print(grid, [x for row in grid for x in row if x % 2], [[row[i] for row in grid] for i in range(3)])
print([(x, y) for x in range(3) for y in range(x)])
print(str([1, [2, (3,)], "s", None, True]))
