# The gc module: switching automatic collection, and the heap figures that
# follow allocation, collection, growth into new areas and their return.
import gc

print(gc.collect(), gc.isenabled())
gc.disable()
print(gc.isenabled())
gc.enable()
print(gc.isenabled())

# The garbage is made inside functions, so that their frames are gone (and
# their slots reused) by the time the collector looks for live objects.
def build_pairs(n):
    keep = []
    for i in range(n):
        keep.append([i, i])
    return gc.mem_alloc()

def churn(n):
    junk = None
    for i in range(n):
        junk = [i, i, i]
    return gc.mem_alloc()

def settle():
    # Overwrites what the last calls left behind, then collects.
    total = 0
    for i in range(50):
        total += i
    gc.collect()
    return total

settle()
base = gc.mem_alloc()
grown = build_pairs(300)
print("allocation counted:", grown - base >= 300 * 32)
settle()
print("collection gave it back:", gc.mem_alloc() - base < 300 * 16)

# With collection off the heap grows into further areas instead of
# collecting; once the garbage is collected those areas go back.
gc.disable()
# The first area holds 8192 bytes; 3000 dropped lists need far more.
print("grew beyond the first area:", churn(3000) > 3 * 8192)
gc.enable()
settle()
print("garbage gone:", gc.mem_alloc() - base < 2000)
