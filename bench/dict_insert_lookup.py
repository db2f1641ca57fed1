# Dict insert and lookup of 200,000 integer keys, twice: keys in sequence,
# then keys scattered over a wider range. Stores, hits through d[k], `in` and
# get() with a default, updates and a walk over the values. Prints a
# checksum that CPython and Tavelo must agree on.
N = 200000


def fill(keys):
    d = {}
    for i in range(N):
        d[keys(i)] = i & 0xFF
    return d


def probe(d, keys):
    check = 0
    for i in range(0, N, 3):
        check = (check * 31 + d[keys(i)]) & 0xFFFFFF
    hits = 0
    for i in range(N - 1, -1, -7):
        if keys(i) in d:
            hits += 1
        check = (check + d.get(keys(i) + 1, 5)) & 0xFFFFFF
    for i in range(1, N, 5):
        d[keys(i)] += 1
    total = 0
    for v in d.values():
        total = (total + v) & 0xFFFFFF
    return (check * 7 + hits + len(d) + total) & 0xFFFFFF


def sequential(i):
    return i


def scattered(i):
    return (i * 4099) % 1000003


print(probe(fill(sequential), sequential), probe(fill(scattered), scattered))
