# Tuples: construction, the shared empty tuple, indexing and step-1 slices,
# comparison, concatenation, repetition, membership, count and index,
# hashing (equal tuples hash equally) and unpacking.

t = (1, 2, 3)
print(tuple(), tuple([1, 2]), tuple(range(3)), tuple({4: 0}), tuple(x * 2 for x in t), (1,), ((1,),))
print(tuple(t) is t, () is (), tuple() is (), tuple([]) is (), t[0:0] is (), (1, 2) * 0 is (), t * -1)

for i in (0, 2, -1, -3):
    print("index", i, t[i])
for start, stop in [(None, None), (1, None), (None, 2), (-2, None), (2, 1), (-100, 100), (3, 3)]:
    print("slice", start, stop, t[start:stop])
print(t[::1], t[0:3:None])

pairs = [((), ()), ((), (1,)), ((1, 2), (1, 2)), ((1, 2), (1, 2, 3)), ((1, 3), (1, 2, 9)), ((2,), (1, 9)),
         (((1, 2),), ((1, 3),))]
for a, b in pairs:
    print(a, b, a == b, a != b, a < b, a <= b, a > b, a >= b)
print((1, 2) == [1, 2], () == [], (1,) == 1)
try:
    (1,) < [1]
except TypeError:
    print("tuple and list unordered")

print(t + (4,), () + t, t + (), 2 * t, t * 2, (0,) * 3)
u = t
u += (9,)
print(t, u, u is t)
u *= 2
print(u)
for other in ([4], 4, "a"):
    try:
        t + other
    except TypeError:
        print("no + with", type(other).__name__)

for item in (1, 3, 4, (1,), None):
    print(item, item in t, item not in t)
print(((1, 2), [3]).count((1, 2)), (1, 1, 2).count(1), (1, 2, 3, 2).index(2), (1, 2, 3, 2).index(2, 2),
      (1, 2, 3).index(3, -1), len(t), len(()), bool(()), bool((0,)))
for call in (lambda: (1, 2).index(5), lambda: (1, 2).index(1, 1), lambda: t[3], lambda: t["a"]):
    try:
        call()
    except (ValueError, IndexError, TypeError) as e:
        print(type(e).__name__)

print(hash((1, 2)) == hash((1, 2)), hash(()) == hash(()), hash(((1,), 2)) == hash(((1,), 2)),
      hash(tuple([1, 2])) == hash((1, 2)))
try:
    hash((1, [2]))
except TypeError:
    print("unhashable element")
d = {(1, 2): "a", (): "e", ((1,),): "n"}
print(d[(1, 2)], d[()], d[((1,),)], (1, 2) in d, (2, 1) in d)

a, b, c = t
first, *rest = t
*init, last = t
print(a, b, c, first, rest, init, last)
for x, y in [(1, 2), (3, 4)]:
    print(x + y)
try:
    x, y = t
except ValueError:
    print("too many to unpack")
print(str((1, "a", None, (2,))), [(i, i * i) for i in range(3)])
