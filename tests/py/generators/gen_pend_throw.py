# pend_throw(exc), which CPython does not have (so this program has its own
# expected output): the exception is raised at the next resumption of any
# kind, the previous pending value is returned, and a running generator
# refuses it.

def worker():
    while True:
        try:
            got = yield "waiting"
            print("got", got)
        except ValueError as e:
            print("raised inside:", e.args)
            yield "after error"

w = worker()
print(next(w))
print(w.pend_throw(ValueError("one")))
print(next(w))
print(next(w))
w.pend_throw(ValueError("two"))
print(w.send("ignored value"))

# The previous pending exception comes back; None when there was none.
first = ValueError("first")
w = worker()
next(w)
print(w.pend_throw(first) is None, w.pend_throw(ValueError("second")) is first)
print(next(w))

# Pending on a generator that has not started: raised at its start.
def fresh():
    print("body started")
    yield 1
f = fresh()
f.pend_throw(KeyError("at start"))
try:
    next(f)
except KeyError as e:
    print("KeyError", e.args)
print([v for v in f])

# From inside the running generator.
def self_pending():
    yield holder[0].pend_throw(ValueError())
holder = [None]
holder[0] = self_pending()
try:
    next(holder[0])
except ValueError as e:
    print("ValueError:", e)
