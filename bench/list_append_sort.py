# List append and sort of 200,000 pseudo-random ints, then sorted() with a
# key and reverse, pops and slices. Prints a checksum.
N = 200000


def run():
    seed = 12345
    values = []
    for _ in range(N):
        seed = (seed * 75 + 74) % 65537
        values.append(seed)
    a = list(values)
    a.sort()
    b = sorted(values, reverse=True)
    c = sorted(values[:20000], key=lambda v: -v)
    check = 0
    for i in range(0, N, 97):
        check = (check * 31 + a[i] + b[i]) & 0xFFFFFF
    while len(c) > 10000:
        check = (check + c.pop()) & 0xFFFFFF
    tail = a[-1000:]
    tail.reverse()
    return (check * 7 + a[0] + a[-1] + b[N // 2] + tail[0] + len(c)) & 0xFFFFFF


print(run())
