# yield from: values passed through, the delegate's return value as the
# expression's value, send / throw / close reaching the innermost generator,
# delegation to iterators that are not generators, and chains of
# delegation several levels deep.

trace = []

def inner():
    total = 0
    for i in [1, 2, 3]:
        got = yield i
        if got is not None:
            total = total + got
    return total

def outer():
    result = yield from inner()
    trace.append("inner returned " + str(result))
    again = yield from inner()
    return result + again

g = outer()
print([next(g), g.send(10), g.send(20), next(g), g.send(1), g.send(2)])
try:
    g.send(3)
except StopIteration as e:
    print("outer returned", e.value, trace)

# A for loop over the delegating generator sees every value.
print([v for v in outer()])

# Delegation to plain iterables and to iterator objects.
class Countdown:
    def __init__(self, n):
        self.n = n
    def __iter__(self):
        return self
    def __next__(self):
        if self.n == 0:
            raise StopIteration
        self.n = self.n - 1
        return self.n

def mixed():
    a = yield from [1, 2]
    b = yield from (x * 10 for x in [3, 4])
    c = yield from Countdown(3)
    d = yield from ()
    trace.append([a, b, c, d])
    yield "done"
print([v for v in mixed()], trace[-1])

# send() through a delegation to an iterator without send raises
# AttributeError in the delegating generator.
def to_list():
    yield from [1, 2]
tl = to_list()
next(tl)
try:
    tl.send(5)
except AttributeError:
    print("list iterator has no send")

# throw() reaches the innermost generator; a handled exception lets the
# delegation go on, an unhandled one travels back out.
def careful():
    while True:
        try:
            yield "careful"
        except ValueError as e:
            yield "handled " + str(e.args)

def middle():
    try:
        yield from careful()
    except KeyError as e:
        yield "middle caught " + str(e.args)

m = middle()
print(next(m), m.throw(ValueError("v")), next(m), m.throw(KeyError("k")))
try:
    next(m)
except StopIteration:
    print("middle finished")

# throw into a delegation to an iterator without throw: raised in the
# delegating generator itself.
def over_list():
    try:
        yield from [1, 2, 3]
    except ValueError:
        yield "caught in over_list"
ol = over_list()
print(next(ol), ol.throw(ValueError), [v for v in ol])

# close() closes the innermost generator first.
def leaf():
    try:
        yield 1
        yield 2
    finally:
        trace.append("leaf closed")

def branch():
    try:
        yield from leaf()
    finally:
        trace.append("branch closed")

br = branch()
next(br)
print(br.close(), trace[-2], trace[-1])

# The return value of a generator that returns at once; a StopIteration
# value that is itself a tuple.
def immediate():
    return (1, 2)
    yield

def wrapper():
    r = yield from immediate()
    yield r
print([v for v in wrapper()])

# Chains of delegation, each level adding to the returned value.
def level(n):
    if n == 0:
        yield "bottom"
        return 0
    got = yield from level(n - 1)
    yield "level " + str(n)
    return got + n
def top():
    total = yield from level(4)
    yield total
print([v for v in top()])

# A generator delegating to itself through a chain is already executing.
def selfish():
    yield from it_holder[0]
it_holder = [None]
it_holder[0] = selfish()
try:
    next(it_holder[0])
except ValueError:
    print("ValueError: delegating to itself")

# Delegation to an iterator object with send, throw and close of its own.
class Coop:
    def __init__(self):
        self.n = 0
        self.log = []
    def __iter__(self):
        return self
    def __next__(self):
        return self.send(None)
    def send(self, value):
        self.log.append("send " + str(value))
        self.n = self.n + 1
        if self.n > 3:
            raise StopIteration("coop done")
        return self.n
    def throw(self, exc):
        self.log.append("throw " + type(exc).__name__)
        if isinstance(exc, KeyError):
            raise StopIteration("stopped by throw")
        return "threw"
    def close(self):
        self.log.append("close")

def uses_coop(coop):
    result = yield from coop
    yield "result " + str(result)

coop = Coop()
u = uses_coop(coop)
print(next(u), u.send("x"), u.throw(ValueError("v")), u.throw(KeyError("k")), coop.log)
coop = Coop()
u = uses_coop(coop)
print(next(u), u.send(None), next(u), next(u), coop.log)
coop = Coop()
u = uses_coop(coop)
next(u)
print(u.close(), coop.log)
