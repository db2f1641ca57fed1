# What str() of an int takes from the heap: the string's data and its record,
# exactly what formatting the same int with %d takes, for one digit, the
# longest small ints and a big int. (gc.mem_alloc is this system's own, so the
# expected output is written out.)
import gc

gc.disable()
for n in [0, -5, 123456789, -(2 ** 30), 2 ** 30 - 1, 2 ** 40]:
    a = gc.mem_alloc()
    s = str(n)
    b = gc.mem_alloc()
    t = "%d" % n
    c = gc.mem_alloc()
    print(len(s), b - a, c - b, s == t)
gc.enable()
