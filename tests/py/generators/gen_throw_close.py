# throw() and close(): exceptions thrown in at the suspension point, caught
# or not; throw before the first next and after the end; close() running
# finally blocks, accepted GeneratorExit, and close on generators in every
# state.

trace = []

def worker():
    trace.append("begin")
    try:
        while True:
            try:
                got = yield "ready"
                trace.append("got " + str(got))
            except ValueError as e:
                trace.append("handled " + str(e))
                yield "recovered"
    finally:
        trace.append("cleanup")

w = worker()
print(next(w), w.send(1))
print(w.throw(ValueError("bad")), next(w))
print(w.throw(ValueError), trace)
try:
    w.throw(KeyError("unhandled"))
except KeyError as e:
    print("propagated", e.args, trace)
try:
    next(w)
except StopIteration:
    print("finished after an unhandled throw")

# The forms of throw: a class, an instance, a class with a value.
def catcher():
    while True:
        try:
            yield
        except Exception as e:
            trace.append(type(e).__name__ + str(e.args))
c = catcher()
next(c)
c.throw(TypeError)
c.throw(TypeError("inst"))
c.throw(RuntimeError, RuntimeError("valued"))
print(trace[-3], trace[-2], trace[-1])

# throw into a generator that has not started: raised at its start, and the
# generator is finished.
def fresh():
    trace.append("fresh body")
    yield 1
f = fresh()
try:
    f.throw(IndexError("early"))
except IndexError as e:
    print("early throw", e.args, trace[-1] != "fresh body")
print([v for v in f])

# throw into a finished generator raises the thrown exception.
def one():
    yield 1
o = one()
print([v for v in o])
for exc in [ValueError("after end"), ValueError]:
    try:
        o.throw(exc)
    except ValueError as e:
        print("thrown after the end:", type(e).__name__, e.args)
    except StopIteration:
        print("StopIteration (wrong)")

# A throw that the generator turns into a return ends it with StopIteration.
def returns_on_throw():
    try:
        yield 1
    except ValueError:
        return "from throw"
rt = returns_on_throw()
next(rt)
try:
    rt.throw(ValueError)
except StopIteration as e:
    print("stopped with", e.value)

# close(): runs finally blocks; a caught GeneratorExit that returns is fine.
def closable():
    try:
        yield 1
        yield 2
    finally:
        trace.append("closed")
cl = closable()
next(cl)
print(cl.close(), trace[-1])
print([v for v in cl], cl.close())

def accepts_exit():
    try:
        yield 1
    except GeneratorExit:
        trace.append("saw GeneratorExit")
        return "ignored value"
ae = accepts_exit()
next(ae)
print(ae.close(), trace[-1])

# close() on a generator that has not started or has finished does nothing.
def body():
    trace.append("body ran")
    yield 1
nb = body()
print(nb.close(), trace[-1] != "body ran", [v for v in nb])
done = body()
print([v for v in done], done.close())

# close() with another exception raised in the generator passes it on.
def raises_on_close():
    try:
        yield 1
    finally:
        raise KeyError("from finally")
rc = raises_on_close()
next(rc)
try:
    rc.close()
except KeyError as e:
    print("close raised", e.args)

# The exception thrown in carries the generator's frame in its context.
def context():
    try:
        yield 1
    except ValueError:
        raise TypeError("converted")
cx = context()
next(cx)
try:
    cx.throw(ValueError("orig"))
except TypeError as e:
    print("converted", e.args, type(e.__context__).__name__, e.__context__.args)

# Each close() throws a GeneratorExit of its own, also when the cleanup of
# one generator closes another.
seen_exits = []
def inner_gen():
    try:
        yield
    except GeneratorExit as e:
        seen_exits.append(e)
        raise
def outer_gen(other):
    try:
        yield
    except GeneratorExit as e:
        other.close()
        seen_exits.append(e)
        raise
ig = inner_gen()
next(ig)
og = outer_gen(ig)
next(og)
print(og.close(), seen_exits[0] is not seen_exits[1], type(seen_exits[1]).__name__)
