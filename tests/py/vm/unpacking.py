# Sequence unpacking of every shape, and swaps.
a, b = 1, 2
a, b = b, a
print(a, b)
(c, d), e = [3, 4], 5
print(c, d, e)
first, *rest = [1, 2, 3]
*init, last = (1, 2, 3)
x, *mid, y = range(5) if False else [0, 1, 2, 3, 4]
print(first, rest, init, last, x, mid, y)
*empty, z = [9]
print(empty, z)
for k, v in [(1, 'one'), (2, 'two')]:
    print(k, v)
print([p + q for p, q in [(1, 2), (3, 4)]])


def gen():
    yield 1
    yield 2


g1, g2 = gen()
print(g1, g2)
