# sorted() with a key function over 100,000 records (tuples of an int and a
# short string), by a computed number, by a string field and by a built
# string in reverse, then min and max with keys. The sort is not stable, so
# the checksum reads only the keys. Prints a checksum.
N = 100000


def run():
    seed = 4321
    records = []
    for i in range(N):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        records.append((seed % 100003, "k" + str(seed % 977), i))
    by_number = sorted(records, key=lambda r: (r[0] * 7) % 100003)
    by_name = sorted(records, key=lambda r: r[1])
    newest = sorted(records, key=lambda r: r[1] + str(r[0]), reverse=True)
    check = 0
    for i in range(0, N, 101):
        check = (check * 31 + by_number[i][0] + len(by_name[i][1]) + ord(by_name[i][1][-1]) + len(newest[i][1])) & 0xFFFFFF
    low = min(records, key=lambda r: r[0])
    high = max(records, key=lambda r: r[1])
    return (check + low[0] + len(high[1])) & 0xFFFFFF


print(run())
