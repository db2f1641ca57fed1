# Formatting: % with integers and strings, str.format with alignment, fill,
# grouping and bases, f-strings; the results are joined and summed into one
# checksum.


def percent(n):
    acc = 0
    for i in range(n):
        s = "%d:%s|%5d|%-6s|%x|%08.3f" % (i, "item", i * 7, "ab", i, i / 8)
        acc += len(s) + ord(s[-2])
    return acc


def fmt(n):
    acc = 0
    for i in range(n):
        s = "{}:{:>8}|{:<6}|{:^7}|{:,}|{:#x}|{:*^9}".format(i, "right", i % 97, "mid", i * 1001, i, "c")
        acc += len(s) + ord(s[3])
    return acc


def fstrings(n):
    acc = 0
    name = "wörld"
    for i in range(n):
        s = f"{name}-{i:05d}-{i * 3:>10}-{name!r}-{i / 4:.2f}"
        acc += len(s)
    return acc


print(percent(30000), fmt(30000), fstrings(30000))
