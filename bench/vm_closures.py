# Closures: counters made by nested functions with nonlocal state, adders
# capturing their argument, and lambdas passed to a higher-order helper.
# Checksum: the counters' and the folds' results.
def make_counter(step):
    count = 0
    def bump():
        nonlocal count
        count += step
        return count
    return bump

def make_adder(n):
    return lambda x: x + n

def fold(f, start, n):
    acc = start
    for i in range(n):
        acc = f(acc) % 1000003
    return acc

counters = [make_counter(s) for s in range(1, 9)]
total = 0
for i in range(40000):
    total += counters[i & 7]()
print(total)
adders = [make_adder(k) for k in range(16)]
print(sum(fold(a, 1, 20000) for a in adders))
