# gc-stress: skip
# (tens of thousands of heap ints in the checksums: too slow when every allocation collects)
# Sorting lists of small ints without a key: ordered, reversed, shuffled,
# with repeats and at the edges of the small-int range, and lists that mix
# in a big int, a bool or a float (which take the general sort). Large
# ordered lists are the case a last-element pivot handles slowest.
seed = 7


def rand(n):
    global seed
    out = []
    for _ in range(n):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        out.append(seed % 1000 - 500)
    return out


SMALL_MAX = (1 << 30) - 1
cases = [
    ("ordered", list(range(40000))),
    ("reversed", list(range(40000, 0, -1))),
    ("shuffled", rand(5000)),
    ("repeats", [3, 1, 3, 1, 2, 2, 0, 3] * 500),
    ("edges", [SMALL_MAX, -SMALL_MAX - 1, 0, -1, 1, SMALL_MAX - 1]),
    ("big int", [5, 1 << 40, -3, 2]),
    ("bool", [2, True, 0, False, -1]),
    ("float", [2, 1.5, 0, -0.5]),
    ("one", [9]),
    ("empty", []),
]
for name, values in cases:
    for reverse in (False, True):
        got = sorted(values, reverse=reverse)
        a = list(values)
        a.sort(reverse=reverse, key=None)
        print(name, reverse, len(got), got[:4], got[-4:], got == a, sum(i * v for i, v in enumerate(got)) % 1000003)
