# Exceptions raised and caught: a ValueError raised from a called function
# and caught by its caller, try/finally on every iteration, and a KeyError
# from a dict lookup used as control flow. Checksum: the counts.
def check(i):
    if i % 3 == 0:
        raise ValueError(i)
    return i

caught = 0
finals = 0
for i in range(150000):
    try:
        check(i)
    except ValueError as e:
        caught += 1
    finally:
        finals += 1

table = {}
misses = 0
for i in range(100000):
    try:
        table[i & 255] += 1
    except KeyError:
        misses += 1
        table[i & 255] = 1
print(caught, finals, misses, table[7])
