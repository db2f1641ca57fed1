# List slices: reads with any step, assignment and deletion with step 1,
# including a list assigned into itself (the value is read before the list
# moves its elements or grows). Extended-slice assignment is in
# list_messages.py.

base = [0, 1, 2, 3, 4, 5, 6]
N = None
reads = [
    (N, N, N), (2, N, N), (N, 3, N), (2, 5, N), (-3, N, N), (N, -2, N), (-100, 100, N),
    (5, 2, N), (3, 3, N), (N, N, 2), (1, N, 3), (N, N, 100), (N, N, -1), (N, N, -2),
    (5, 1, -1), (1, 5, -1), (-1, -5, -2), (100, N, -3), (N, -100, -1), (-100, N, -1),
    (6, N, -7), (2, 2, -1),
]
for start, stop, step in reads:
    print("read", start, stop, step, base[start:stop:step])
print(base[:], base[:] is base, base[::-1])

assignments = [
    (2, 4, []),          # shrink
    (2, 4, ["a"]),       # shrink by one
    (2, 4, ["a", "b"]),  # same size
    (2, 4, ["a", "b", "c", "d"]),  # grow
    (0, 0, ["x", "y"]),  # insert at the front
    (7, 7, ["z"]),       # append at the end
    (100, 200, ["z"]),   # beyond the end
    (-2, None, ()),      # a tuple value, removing the tail
    (None, None, []),    # empty the list
    (3, 1, ["r"]),       # stop before start: insert at start
    (-100, 2, [9]),
]
for start, stop, value in assignments:
    lst = list(base)
    lst[start:stop] = value
    print("assign", start, stop, value, lst)

for start, stop in [(1, 3), (None, 2), (5, None), (None, None), (4, 2), (-2, -1)]:
    lst = list(base)
    del lst[start:stop]
    print("delete", start, stop, lst)

# A list assigned into itself, at every kind of position.
for start, stop in [(0, 0), (1, 2), (None, None), (7, 7), (2, 5), (0, 7), (3, 3), (6, None)]:
    lst = list(base)
    lst[start:stop] = lst
    print("self", start, stop, lst)
# ... and repeatedly, so that the storage must grow each time.
lst = [1, 2]
for i in range(5):
    lst[1:1] = lst
print(len(lst), lst[:8], lst[-3:])

# Slices of the result are new lists; the source stays as it was.
lst = [1, 2, 3]
part = lst[0:2]
part.append(9)
print(lst, part)

# Only tuples and lists can be assigned; non-integer bounds are refused.
for value in (5, None):
    lst = [1, 2]
    try:
        lst[0:1] = value
    except TypeError:
        print("refused", value, lst)
try:
    [1, 2]["a":]
except TypeError:
    print("bad bound")
try:
    [1, 2][::0]
except ValueError:
    print("zero step")
