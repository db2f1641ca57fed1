# List, set and dict comprehensions: filtering, nesting, building from
# ranges and other lists, then summing the results. Prints a checksum.


def run():
    check = 0
    for r in range(40):
        squares = [i * i for i in range(2000) if i % 3 != r % 3]
        pairs = [(a, b) for a in range(40) for b in range(a, 40) if (a + b) % 5 == 0]
        grid = [[x + y for x in range(30)] for y in range(30)]
        flat = [v for row in grid for v in row if v & 1]
        evens = {v & 0xFF for v in squares}
        index = {a * 40 + b: a - b for a, b in pairs}
        s = 0
        for v in squares:
            s = (s + v) & 0xFFFFFF
        check = (check * 31 + s + len(pairs) + len(flat) + len(evens) + len(index)) & 0xFFFFFF
    return check


print(run())
