# Suspension in the middle of unwinding: yields inside except and finally
# blocks, with blocks closed from outside, return and break passing through
# finally blocks that yield, and the exception being handled surviving a
# suspension for a bare raise.

def reraise_after_yield():
    try:
        raise ValueError("kept across the yield")
    except ValueError:
        yield "in handler"
        raise
try:
    for v in reraise_after_yield():
        print(v)
except ValueError as e:
    print("re-raised:", e)

class Ctx:
    def __init__(self, name):
        self.name = name
    def __enter__(self):
        return self
    def __exit__(self, kind, value, tb):
        print("exit", self.name, kind.__name__ if kind else None)
        return False

def in_with():
    with Ctx("a"):
        yield 1
        yield 2
g = in_with()
next(g)
g.close()
g = in_with()
next(g)
try:
    g.throw(KeyError("k"))
except KeyError:
    print("KeyError out of the with block")
print([v for v in in_with()])

def return_through_finally():
    try:
        return "returned"
    finally:
        yield "finally yields"
r = return_through_finally()
print(next(r))
try:
    next(r)
except StopIteration as e:
    print("value", e.value)

def loop_with_finally():
    for i in [1, 2, 3, 4]:
        try:
            if i == 2:
                continue
            if i == 4:
                break
            yield i
        finally:
            yield "finally " + str(i)
    yield "after loop"
print([v for v in loop_with_finally()])

def nested_handlers():
    try:
        yield 1
    except ValueError:
        try:
            yield 2
        finally:
            yield 3
    yield 4
n = nested_handlers()
print(next(n), n.throw(ValueError), next(n), next(n))

def arguments(a, b=2, *args, c, d=4, **kw):
    yield a, b, args, c, d, kw
print([v for v in arguments(1, c=3)], [v for v in arguments(1, 5, 6, c=7, e=8)])

# An exception handled in the generator does not leak into the caller's
# handling, and the caller's does not leak into the generator.
def handles_own():
    try:
        raise KeyError("inner")
    except KeyError:
        yield "handling inner"
    yield "done"
h = handles_own()
try:
    raise ValueError("outer")
except ValueError as outer:
    print(next(h))
    try:
        raise
    except ValueError as again:
        print("caller still handles", again)
print(next(h))
