# Python functions calling Python functions: results land in the right slot,
# exceptions pass through callers to the right handler, finally blocks of
# callers and callees run in order, and closures and bound methods keep their
# cells and self.
def add(a, b=10, *rest, scale=1, **extra):
    return (a + b) * scale, rest, extra

def chain(n):
    if n == 0:
        return [add(1), add(1, 2), add(1, 2, 3, 4), add(1, scale=3), add(a=5, b=6, z=0)]
    return chain(n - 1)

print(chain(8))

log = []

def inner(k):
    try:
        if k == 0:
            raise ValueError("deep")
        return inner(k - 1)
    finally:
        log.append(k)

def middle():
    try:
        inner(4)
    except KeyError:
        log.append("wrong handler")
    finally:
        log.append("middle finally")

try:
    middle()
except ValueError as e:
    log.append("caught " + str(e))
print(log)

def returns_through_finally(k):
    try:
        return k * 2
    finally:
        log.append(k)

log = []
print([returns_through_finally(i) for i in (1, 2, 3)], log)

def counter():
    count = 0
    def bump(step=1):
        nonlocal count
        count += step
        return count
    return bump

b = counter()
print(b(), b(5), b(step=2), [b() for _ in (1, 2, 3)])

class Acc:
    def __init__(self):
        self.total = 0
    def add(self, v, times=1):
        self.total += v * times
        return self
    def twice(self, v):
        return self.add(v).add(v, times=1).total

a = Acc()
m = a.add
m(3)
m(4, times=2)
print(a.total, a.twice(5), Acc.add(a, 1).total)

def gen(n):
    for i in range(n):
        yield helper(i)

def helper(i):
    return i * i

print([v for v in gen(5)])

def wrong_args(a, b):
    return a

for call in (lambda: wrong_args(1), lambda: wrong_args(1, 2, 3), lambda: wrong_args(1, c=2)):
    try:
        call()
    except TypeError:
        print("TypeError")

def deep(n):
    return 0 if n == 0 else 1 + deep(n - 1)

print(deep(20))
