# range: length and truth, indexing and slicing (a slice of a range is a
# range), iteration in both directions, membership, attributes and printing.

ranges = [range(5), range(2, 8), range(0), range(3, 3), range(5, 2), range(10, 0, -3), range(1, 10, 2),
          range(-5, 5, 4), range(0, -10, -1), range(7, 8, 100), range(-3)]
for r in ranges:
    print(r, len(r), bool(r), list(r), r.start, r.stop, r.step, 4 in r, -1 in r)
    if len(r) > 0:
        print(" ", r[0], r[-1], r[len(r) // 2], r[1:], r[::-1], r[::2], r[-2:], list(r[1:3]))

print(range(1, 10, 2)[1:3], range(5)[10:], range(5)[::-2], range(0, 100, 7)[3:-2:3], range(10)[-100:100])
print([i * i for i in range(6)], [i for i in range(20, 0, -7)], len([0 for i in range(1000)]))
total = 0
for i in range(40000):
    total += i
print(total)
for i in range(3):
    for j in range(i, 3):
        print(i, j, end=" ")
print()
for bad in (lambda: range(3)[3], lambda: range(3)[-4], lambda: range(0, 5, 0), lambda: range(), lambda: range(1, 2, 3, 4),
            lambda: range("a")):
    try:
        bad()
    except (IndexError, ValueError, TypeError) as e:
        print(type(e).__name__)
it = iter(range(2))
print(next(it), next(it))
try:
    next(it)
except StopIteration:
    print("stop")

# Ranges at the ends of the 32-bit span end where they should (no wrapping).
edge = range(2**31 - 10, 2**31 - 1, 5)
print(list(edge), len(edge), edge[-1])
print(list(range(-2**31 + 10, -2**31 + 1, -5)), list(range(2**31 - 2, 2**31 - 1)), list(range(5, 2**31 - 1, 2**31 - 2)),
      list(range(-1000, -2**31 + 1, -(2**31 - 500))), len(range(-1000, -2**31 + 1, -(2**31 - 500))))
wide = range(-2**30, 2**30 - 1)
print(wide[-1], wide[0], wide[2**30], wide[::-1], wide[1:-1:2**29], bool(wide))
