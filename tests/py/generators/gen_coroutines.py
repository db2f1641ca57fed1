# Coroutines: async def bodies driven by send(), await on coroutines and on
# objects with __await__, return values, exceptions raised, thrown in and
# caught, async for and async with, and a small round-robin loop running
# several coroutines.

class Sleep:
    def __init__(self, ticks):
        self.ticks = ticks
    def __await__(self):
        got = yield self.ticks
        return got

async def task(name, n):
    total = 0
    for i in [1, 2]:
        total = total + await Sleep(n * i)
    return name + str(total)

async def main():
    a = await task("a", 1)
    b = await task("b", 10)
    return a + b

c = main()
print(type(c).__name__)
request = c.send(None)
seen = []
try:
    while True:
        seen.append(request)
        request = c.send(request + 1)
except StopIteration as e:
    print(seen, e.value)

# Exceptions: raised by a coroutine, propagated through await, thrown in.
async def raiser():
    raise ValueError("in coroutine")

async def awaits_raiser():
    await raiser()

for coro in [raiser(), awaits_raiser()]:
    try:
        coro.send(None)
    except ValueError as e:
        print("raised:", e)

async def catches():
    try:
        await Sleep(1)
    except KeyError as e:
        return "caught " + str(e.args)
cc = catches()
print(cc.send(None))
try:
    cc.throw(KeyError("k"))
except StopIteration as e:
    print(e.value)

async def cleanup():
    try:
        await Sleep(1)
    finally:
        print("coroutine finally")
cl = cleanup()
cl.send(None)
print(cl.close())

# async for and async with.
class Step:
    def __await__(self):
        yield "step"

class Ticker:
    def __init__(self, n):
        self.n = n
    def __aiter__(self):
        return self
    async def __anext__(self):
        if self.n == 0:
            raise StopAsyncIteration
        self.n = self.n - 1
        await Step()
        return self.n

class Resource:
    async def __aenter__(self):
        print("open")
        await Step()
        return "resource"
    async def __aexit__(self, kind, value, tb):
        print("close, error:", kind is not None)
        return kind is KeyError

async def uses_both():
    got = []
    async for x in Ticker(3):
        got.append(x)
    async with Resource() as r:
        got.append(r)
    async with Resource():
        raise KeyError("swallowed")
    try:
        async with Resource():
            raise ValueError("kept")
    except ValueError as e:
        got.append(str(e))
    return got

def run(coro):
    steps = 0
    try:
        while True:
            coro.send(None)
            steps = steps + 1
    except StopIteration as e:
        return steps, e.value
print(run(uses_both()))

# A round-robin loop: each coroutine yields control by awaiting Sleep.
async def worker(name, rounds, log):
    i = 0
    while i < rounds:
        i = i + 1
        log.append(name + str(i))
        await Sleep(0)
    return name + " done"

def round_robin(coros):
    results = []
    while coros:
        still = []
        for co in coros:
            try:
                co.send(None)
                still.append(co)
            except StopIteration as e:
                results.append(e.value)
        coros = still
    return results
log = []
print(round_robin([worker("x", 3, log), worker("y", 1, log), worker("z", 3, log)]), log)
