# A generator pipeline: a source, a filter, a map and a running sum chained
# as generators, a generator expression stage, and yield from chains; plus
# send() into a coroutine-style accumulator. Checksum: the sums.

def source(n):
    i = 0
    while i < n:
        yield i
        i = i + 1

def keep(items):
    for x in items:
        if x % 3:
            yield x

def square(items):
    for x in items:
        yield ((x & 0x7FFF) * (x & 0x7FFF)) & 0xFFFF

def chained(n):
    yield from keep(source(n))

def accumulator():
    total = 0
    while True:
        got = yield total
        total = (total + got) & 0xFFFFFF

def run(n):
    s1 = 0
    for v in square(keep(source(n))):
        s1 = (s1 + v) & 0xFFFFFF
    s2 = 0
    for v in (x + 1 for x in chained(n) if x & 1):
        s2 = (s2 + v) & 0xFFFFFF
    acc = accumulator()
    next(acc)
    s3 = 0
    for v in source(n // 2):
        s3 = acc.send(v)
    return s1, s2, s3

print(run(200000))
