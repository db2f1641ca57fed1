# collections.deque with a maximum length: appends at either end drop the
# element at the other end once full; pops, indexing, iteration and printing.
from collections import deque

d = deque((), 3)
for i in range(5):
    d.append(i)
    print(d, len(d), list(d))
d.appendleft(-1)
print(d)
d.appendleft(-2)
d.appendleft(-3)
d.appendleft(-4)
print(d, d[0], d[-1], d[1])
d[1] = "x"
d[-1] = "y"
print(d, d.pop(), d.popleft(), d, d.pop(), d, bool(d), len(d))
for op in (d.pop, d.popleft):
    try:
        op()
    except IndexError:
        print("empty")
print(bool(d))

e = deque([1, 2, 3, 4, 5], 3)
print(e, [x * 10 for x in e], 4 in e, 9 in e)
e.extend(range(10, 12))
e.extend([])
print(e, deque([], 0), deque(range(3), 5), deque((1,), 1))
z = deque([], 0)
z.append(1)
z.appendleft(2)
print(z, len(z))
for i in (3, -4):
    try:
        e[i]
    except IndexError:
        print("index", i)
try:
    deque([], -1)
except ValueError:
    print("negative maxlen")

# A long run through the ring keeps only the newest elements.
ring = deque((), 4)
for i in range(1000):
    ring.append(i)
    if i % 3 == 0:
        ring.popleft()
print(ring, len(ring))
