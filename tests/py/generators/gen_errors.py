# Misuse of generators and StopIteration inside them: a generator resumed
# from its own body, send of a value before the start, StopIteration
# escaping a body (from raise or from next() on an exhausted iterator),
# GeneratorExit ignored by a yield, and the generator's state afterwards.

def attempt(label, f, with_message=True):
    try:
        print(label, "->", f())
    except Exception as e:
        print(label, "->", type(e).__name__ + ":", e if with_message else "...")

# Resuming a generator from inside itself.
def reentrant():
    yield next(holder[0])
holder = [None]
holder[0] = reentrant()
attempt("next from inside", lambda: next(holder[0]))
attempt("next after that", lambda: next(holder[0]))

def sends_to_self():
    yield holder2[0].send(None)
holder2 = [None]
holder2[0] = sends_to_self()
attempt("send from inside", lambda: next(holder2[0]))

def throws_to_self():
    yield holder3[0].throw(ValueError)
holder3 = [None]
holder3[0] = throws_to_self()
attempt("throw from inside", lambda: next(holder3[0]))

def closes_self():
    yield holder4[0].close()
holder4 = [None]
holder4[0] = closes_self()
attempt("close from inside", lambda: next(holder4[0]))

# send before the first next.
def plain():
    x = yield 1
    yield x
p = plain()
attempt("send(5) first", lambda: p.send(5))
attempt("send(None) first", lambda: p.send(None))
attempt("send(7) then", lambda: p.send(7))

# StopIteration escaping a generator body becomes RuntimeError, and the
# generator is finished.
def raises_stop():
    yield 1
    raise StopIteration("inside")
rs = raises_stop()
attempt("first", lambda: next(rs))
attempt("raise StopIteration", lambda: next(rs))
attempt("after", lambda: next(rs))

def exhausts():
    it = iter_of([1])
    yield next(it)
    yield next(it)
def iter_of(items):
    for x in items:
        yield x
ex = exhausts()
attempt("first", lambda: next(ex))
attempt("next() on exhausted inside", lambda: next(ex))

class MyStop(StopIteration):
    pass
def stop_subclass():
    yield 1
    raise MyStop
attempt("StopIteration subclass", lambda: [v for v in stop_subclass()])

# A StopIteration caught inside the body is just an exception.
def catches_stop():
    try:
        raise StopIteration(3)
    except StopIteration as e:
        yield e.value
attempt("caught inside", lambda: [v for v in catches_stop()])

# A StopIteration thrown in is converted as well.
def waiting():
    yield 1
w = waiting()
next(w)
attempt("throw StopIteration", lambda: w.throw(StopIteration))
attempt("finished after it", lambda: next(w))

# A yield after GeneratorExit.
def stubborn():
    while True:
        try:
            yield 1
        except GeneratorExit:
            pass
st = stubborn()
next(st)
attempt("close stubborn", lambda: st.close())
attempt("still suspended", lambda: next(st))

# Errors in generator expressions surface when they run. (Messages of
# other parts are worded differently from CPython's: not compared.)
ge = (1 // x for x in [1, 0])
attempt("genexp first", lambda: next(ge))
attempt("genexp second", lambda: next(ge), False)
attempt("genexp after", lambda: next(ge))

# Generators are not callable and not subscriptable.
def g():
    yield 1
attempt("call", lambda: g()(), False)
attempt("subscript", lambda: g()[0], False)
attempt("attribute", lambda: g().nope)
