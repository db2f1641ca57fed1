# Where generators and coroutines here deliberately behave unlike CPython
# 3.11, so this program has its own expected output. Each comment says what
# CPython would do.

# A coroutine's __await__ is the coroutine itself (CPython: a wrapper).
async def coro():
    return 1
c = coro()
print("__await__ is self:", c.__await__() is c)

# Coroutines are iterators like generators: next() and for work on them
# (CPython: TypeError).
class Tick:
    def __await__(self):
        yield "tick"
async def ticking():
    await Tick()
    await Tick()
t = ticking()
print("next on a coroutine:", next(t))
print("for over a coroutine:", [v for v in ticking()])

# A plain generator may delegate to a coroutine with yield from
# (CPython: TypeError).
def delegating():
    yield from ticking()
print("yield from a coroutine:", [v for v in delegating()])

# throw(type, value) throws the value as given: a value that is not an
# exception is refused (CPython makes type(value)).
def waits():
    yield 1
w = waits()
next(w)
try:
    w.throw(ValueError, "text")
except TypeError as e:
    print("throw(type, str):", e)

# An abandoned suspended generator is never finalised: its finally block
# does not run when it is dropped (CPython runs it).
def holds():
    try:
        yield 1
    finally:
        print("finally ran")
h = holds()
next(h)
h = None
print("dropped without finalising")
