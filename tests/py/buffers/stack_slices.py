# Slice reads and stores on byte arrays do not put a slice object on the heap:
# a loop of slice stores allocates nothing at all, and the results are those
# of ordinary slicing. (gc.mem_alloc is this system's, hence the expected file.)
import gc

def stores(b):
    # Locals only, so that no name table grows while counting.
    gc.collect()
    before = gc.mem_alloc()
    for i in range(500):
        b[0:2] = b"ab"
        b[i % 8:i % 8 + 1] = b"z"
    return gc.mem_alloc() - before

print("stores allocated:", stores(bytearray(range(16))))

b = bytearray(b"0123456789")
print(b[2:5], b[:3], b[7:], b[-3:-1], b[5:2], b[:])
b[1:3] = b"AB"
b[8:] = b"xyz"
b[:0] = b"<"
print(b, len(b))
m = memoryview(b)
print(bytes(m[1:4]), bytes(m[-2:]))
m[0:1] = b"["
print(b)
for bad in (lambda: b.__setitem__(slice(1, 3), 5), lambda: m.__setitem__(slice(0, 2), b"toolong")):
    try:
        bad()
    except Exception as e:
        print(type(e).__name__)
