# What sets show of their hash table, where this system differs from CPython
# on purpose: iteration, printing and pop() follow the table (an element's
# slot is its hash modulo the table size; the table grows only when full),
# and a set changed while it is iterated goes on over the table as it now is.
# Also this system's exception texts.


def show(label, call):
    try:
        print(label, "->", call())
    except Exception as e:
        print(label, "->", type(e).__name__, e.args)


s = set()
for x in (1, 2, 3, 4, 5, 6, 7):
    s.add(x)
    print(s)
print(list(s), [x for x in s], s.pop(), s.pop(), s)
print({3, 1, 2}, {-1, -2}, {(1, 2), (2, 1)} == {(2, 1), (1, 2)}, frozenset([2, 1]), frozenset(), set())
print({1, 2, 3} | {4}, {1, 2, 3} - {2}, {1, 2, 3} ^ {2, 9}, {1, 2, 3} & {3, 2})

# Removing while iterating: no error.
s = {1, 2, 3, 4}
for x in s:
    s.discard(x)
print(s)
s = {1, 2}
seen = []
for x in s:
    seen.append(x)
    if x < 20:
        s.add(x + 10)
print(seen, s)

show("pop empty", lambda: set().pop())
show("remove missing", lambda: {1}.remove(2))
show("unhashable", lambda: {[1]})
show("| with list", lambda: {1} | [2])
show("< with list", lambda: {1} < [1])
# Equal frozensets hash alike whatever their table order.
print(hash(frozenset([1, 2, 3])) == hash(frozenset([3, 2, 1])), hash(frozenset([1, 2])) - hash(frozenset()))
