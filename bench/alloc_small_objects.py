# Allocation: many short-lived small objects (tuples, lists, dicts) with a
# window of 64 kept alive, so the collector works on a mix of live data and
# garbage. Checksum: sums over what the window holds at the end.
window = [None] * 64
i = 0
total = 0
while i < 200000:
    pair = (i, i + 1)
    cell = [pair, i & 7]
    if i & 3 == 0:
        cell = {"k": cell, "n": i}
        total += cell["n"] & 255
    window[i & 63] = cell
    i += 1
print(total)
print(window[0])
print(window[63])
