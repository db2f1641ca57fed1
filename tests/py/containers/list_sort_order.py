# The sort is an in-place quicksort (pivot: the last element of each range),
# not stable, with the key computed at every comparison: the order of equal
# keys and the number of key calls are its own, not CPython's, hence the
# expected file. A sort that fails leaves the list as far as it got.

print(sorted([1, 2, 3, 4, 5], key=lambda v: v % 2))
print(sorted([1, 2, 3, 4, 5], key=lambda v: v % 2, reverse=True))
pairs = [(1, 0), (0, 1), (1, 2), (0, 3), (1, 4), (0, 5)]
print(sorted(pairs, key=lambda p: p[0]))
print(sorted(pairs, key=lambda p: p[0], reverse=True))
print(sorted([(2, 9), (1, 8), (2, 7)], key=lambda p: p[0]))

calls = [0]


def counted(v):
    calls[0] += 1
    return v


lst = [5, 3, 8, 1, 9, 2]
lst.sort(key=counted)
print(lst, calls[0], calls[0] > len(lst))

# A key that fails part-way.
seen = [0]


def fails_late(v):
    seen[0] += 1
    if seen[0] > 6:
        raise ValueError("key")
    return v


lst = [6, 5, 4, 3, 2, 1]
try:
    lst.sort(key=fails_late)
except ValueError:
    print("stopped", lst)

# A key that changes the list ends the sort instead of reading freed storage.
victim = [3, 1, 2, 5, 4]


def grows(v):
    victim.append(0)
    return v


try:
    victim.sort(key=grows)
except ValueError as e:
    print(e.args, len(victim))
shrinking = [3, 1, 2]
try:
    shrinking.sort(key=lambda v: shrinking.clear())
except ValueError as e:
    print(e.args, shrinking)
