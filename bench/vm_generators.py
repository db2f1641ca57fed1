# Generators: a pipeline of generator functions and generator expressions
# feeding sum(), and a generator resumed with send(). Checksum: the sums.
def numbers(n):
    i = 0
    while i < n:
        yield i
        i += 1

def evens(src):
    for v in src:
        if v & 1 == 0:
            yield v

def squares(src):
    for v in src:
        yield v * v % 10007

print(sum(squares(evens(numbers(300000)))))
print(sum(x & 15 for x in range(300000)))

def accumulator():
    total = 0
    while True:
        got = yield total
        total = (total + got) % 1000003

acc = accumulator()
next(acc)
last = 0
for i in range(200000):
    last = acc.send(i)
print(last)
