# Generators: lazy bodies, the values of yield expressions, return values
# reaching StopIteration.value and for loops, generator expressions and
# their scoping, generators as methods and closures, and the states a
# generator goes through.

log = []

def numbers(n):
    log.append("start")
    i = 0
    while i < n:
        log.append("yield " + str(i))
        yield i
        i = i + 1
    log.append("end")

g = numbers(3)
print(log)
print(next(g), log)
print([x for x in g], log)
try:
    next(g)
except StopIteration as e:
    print("finished, value", e.value)
print([x for x in g])

# The value of a yield expression is what send() passes, None for next().
def echo():
    received = []
    while True:
        got = yield len_of(received)
        if got == "stop":
            return received
        received.append(got)

def len_of(items):
    n = 0
    for _ in items:
        n = n + 1
    return n

e = echo()
print(e.send(None), e.send("a"), next(e), e.send("b"))
try:
    e.send("stop")
except StopIteration as stop:
    print("returned", stop.value, stop.args)

# A return value ends a for loop silently; StopIteration carries it.
def with_return():
    yield 1
    return 5

print([x for x in with_return()])
r = with_return()
next(r)
try:
    next(r)
except StopIteration as stop:
    print("value", stop.value)
def bare_return():
    yield 1
    return
b = bare_return()
next(b)
try:
    next(b)
except StopIteration as stop:
    print("bare", stop.value, stop.args)

# A generator that never yields still makes a generator object.
def never():
    return 3
    yield
n = never()
print(type(n).__name__)
try:
    next(n)
except StopIteration as stop:
    print("never yielded, value", stop.value)

# Generator expressions: lazy, single pass, the first iterable evaluated at
# once, the rest each time round.
calls = []
def source(tag, items):
    calls.append(tag)
    return items
ge = (x * y for x in source("outer", [1, 2]) for y in source("inner", [10, 20]))
print(calls)
print([v for v in ge], calls)
print([v for v in ge])
total = 0
for v in (x for x in [1, 2, 3] if x != 2):
    total = total + v
print(total)
k = 10
scoped = (k + x for x in [1])
k = 20
print([v for v in scoped])

# Generators as methods, class methods and closures.
class Tree:
    def __init__(self, value, children=()):
        self.value = value
        self.children = children
    def walk(self):
        yield self.value
        for child in self.children:
            for v in child.walk():
                yield v
    @classmethod
    def leaves(cls, values):
        for v in values:
            yield cls(v)
    def __iter__(self):
        return self.walk()

t = Tree(1, [Tree(2, [Tree(3)]), Tree(4)])
print([v for v in t.walk()], [v for v in t], [leaf.value for leaf in Tree.leaves([7, 8])])

def counter(start):
    def gen(step):
        nonlocal start
        while start < 10:
            start = start + step
            yield start
    return gen
c = counter(0)
print([v for v in c(3)], [v for v in c(1)])

# Generators made from the same function run independently.
a = numbers(2)
b = numbers(2)
print(next(a), next(b), next(a), [x for x in b], [x for x in a])

# Locals, arguments and exception handlers survive across yields.
def handlers(items):
    for item in items:
        try:
            yield 10 // item
        except ZeroDivisionError:
            yield "div0"
        finally:
            log.append("finally " + str(item))
log = []
print([v for v in handlers([1, 0, 5])], log)

# Unpacking and star arguments consume generators.
def three():
    yield 1
    yield 2
    yield 3
x, y, z = three()
first, *rest = three()
def collect(*args):
    return args
print(x, y, z, first, rest, collect(*three()), collect(0, *three()))
