# The gc module: switching automatic collection, and the heap figures that
# follow allocation, collection, growth into new areas and their return.
import gc

print(gc.collect(), gc.isenabled())
gc.disable()
print(gc.isenabled())
gc.enable()
print(gc.isenabled())

gc.collect()
base = gc.mem_alloc()
keep = []
i = 0
while i < 300:
    keep.append([i, i])
    i += 1
grown = gc.mem_alloc()
print("allocation counted:", grown - base >= 300 * 32)
keep = None
gc.collect()
print("collection gave it back:", gc.mem_alloc() - base < 300 * 16)

# With collection off the heap grows into further areas instead of
# collecting; once the garbage is collected those areas go back.
gc.disable()
junk = None
i = 0
while i < 3000:
    junk = [i, i, i]
    i += 1
# The first area holds 8192 bytes; 3000 dropped lists need far more.
print("grew beyond the first area:", gc.mem_alloc() > 3 * 8192)
gc.enable()
junk = None
gc.collect()
print("garbage gone:", gc.mem_alloc() - base < 2000)
