# Sorting where the result does not depend on how equal keys are ordered:
# plain values (equal ints are interchangeable) and distinct keys. The order
# of equal keys is the quicksort's own (list_sort_order.py).


def lcg(n, seed, mod):
    out = []
    for _ in range(n):
        seed = (seed * 75 + 74) % 65537
        out.append(seed % mod)
    return out


inputs = [
    [], [1], [2, 1], [1, 2], [3, 1, 2], [5, 4, 3, 2, 1], [1, 2, 3, 4, 5], [7] * 6, [2, 1] * 5,
    lcg(50, 1, 10), lcg(300, 7, 1000), lcg(64, 3, 2), list(range(100, 0, -3)),
    [-5, 3, -1, 0, 2, -(2**20)], [(2, 1), (1, 2), (1, 1), (2, 0)], [[3], [1, 2], [1], []],
]
for values in inputs:
    a = list(values)
    a.sort()
    b = list(values)
    b.sort(reverse=True)
    print(len(a), a[:12], a[-3:], b[:12] == sorted(values, reverse=True)[:12], a == sorted(values))
    ok = True
    for i in range(len(a) - 1):
        if a[i] > a[i + 1] or b[i] < b[i + 1]:
            ok = False
    print(ok)

# Distinct keys.
pairs = [(3, 30), (1, 50), (2, 10), (5, 20), (4, 40)]
print(sorted(pairs, key=lambda p: p[1]), sorted(pairs, key=lambda p: -p[0]))
print(sorted(range(10), key=lambda v: (v % 3, v)), sorted(range(10), key=lambda v: (v % 3, v), reverse=True))
print(sorted(lcg(20, 5, 60000), key=lambda v: -v)[:5])
lst = [4, 2, 9]
print(lst.sort(key=None), lst, lst.sort(reverse=False), lst)

# sorted() takes any iterable and returns a new list.
print(sorted((3, 1, 2)), sorted({5, 1, 3}), sorted({2: 0, 1: 0}), sorted(range(3, 0, -1)),
      sorted(x * x for x in (3, -1, 2)))
t = [3, 1]
print(sorted(t) is t, t)

# Errors: values that cannot be ordered, a key that fails, wrong arguments.
for call in (
    lambda: [1, None].sort(),
    lambda: sorted([2, 1], key=lambda v: v["k"]),
    lambda: sorted([2, 1], None),
    lambda: [1].sort(None),
    lambda: [1].sort(cmp=1),
    lambda: sorted(5),
):
    try:
        call()
        print("no error")
    except TypeError:
        print("TypeError")
