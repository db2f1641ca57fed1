# Allocation: a 200 x 200 grid of lists built row by row, walked, and thrown
# away, ten times; each pass also grows a list by appending. Checksum: the
# grid's sum and the grown list's last items.
def build(n, seed):
    grid = []
    r = 0
    while r < n:
        row = []
        c = 0
        while c < n:
            row.append((r * c + seed) % 97)
            c += 1
        grid.append(row)
        r += 1
    return grid

def walk(grid, n):
    s = 0
    r = 0
    while r < n:
        row = grid[r]
        c = 0
        while c < n:
            s += row[c]
            c += 1
        r += 1
    return s

total = 0
grown = []
k = 0
while k < 10:
    total += walk(build(200, k), 200)
    grown.append([k, total])
    k += 1
print(total, grown[-2:])
