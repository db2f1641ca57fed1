# Set algebra on sets of a few thousand ints: union, intersection, the two
# differences, subset tests, membership and frozensets, repeated over shifted
# ranges. Prints a checksum.


def run():
    check = 0
    base = set(range(0, 9000, 3))
    for shift in range(40):
        other = set(range(shift * 50, shift * 50 + 6000, 2))
        u = base | other
        i = base & other
        d = base - other
        x = base ^ other
        check = (check * 31 + len(u) + 3 * len(i) + 5 * len(d) + 7 * len(x)) & 0xFFFFFF
        if i <= base and not (u < i):
            check += 1
        hits = 0
        for v in range(shift, 9000, 37):
            if v in x:
                hits += 1
        check = (check + hits) & 0xFFFFFF
        f = frozenset(i)
        check = (check + len(f.union(d)) + (1 if f.isdisjoint(d) else 0)) & 0xFFFFFF
    return check


print(run())
