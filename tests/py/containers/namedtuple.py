# collections.namedtuple: field names from a string or a sequence, positional
# and keyword construction, field attributes, and everything a tuple does.
from collections import namedtuple

Point = namedtuple("Point", "x y")
Point3 = namedtuple("Point3", ["x", "y", "z"])
Pair = namedtuple("Pair", "first, second")
Spaced = namedtuple("Spaced", "  a\tb \n c ")
Empty = namedtuple("Empty", [])

p = Point(1, 2)
q = Point(x=3, y=4)
r = Point(5, y=6)
print(p, q, r, Point3(1, 2, 3), Pair(first=1, second=[2]), Spaced(1, 2, 3), Empty())
print(p.x, p.y, q.x + q.y, p[0], p[-1], p[0:1], p[:], len(p), list(p), tuple(p))
print(Point.__name__, type(p).__name__, type(p) is Point)

# A named tuple is a tuple.
x, y = r
print(x, y, p == (1, 2), (1, 2) == p, p != (1, 2), p == Point(1, 2), p == Point3(1, 2, 0), p < (1, 3),
      (0, 9) < p, p + (9,), p * 2, 1 in p, p.count(1), p.index(2))
print(hash(p) == hash((1, 2)), {p: "p"}[(1, 2)], {(1, 2): "t"}[p], sorted([Point(2, 1), Point(1, 2)]))
print([Point(i, i * i) for i in range(3)], dict(a=Point(0, 0)) == {"a": (0, 0)})

for call in (
    lambda: Point(1),
    lambda: Point(1, 2, 3),
    lambda: Point(1, x=2),
    lambda: Point(1, z=2),
    lambda: Empty(1),
):
    try:
        call()
        print("made")
    except TypeError:
        print("TypeError")
for attr in ("x", "z"):
    try:
        if attr == "x":
            p.x = 5
        else:
            p.z = 5
    except AttributeError:
        print("cannot set", attr)
try:
    p[0] = 1
except TypeError:
    print("immutable")
try:
    print(p.w)
except AttributeError:
    print("no field w")
