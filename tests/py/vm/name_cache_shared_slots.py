# One attribute read or global read in a loop meets many different tables:
# instances whose members were stored in other orders, instances that lack
# the member (so the class answers), members deleted and stored again, and
# module globals shadowing builtins part-way through. Every read must give
# the value of the table it is made on.


class P:
    kind = "class"

    def __init__(self, order, values):
        for name in order:
            setattr(self, name, values[name])

    def read(self):
        return (self.x, self.y, self.kind)


orders = [("x", "y"), ("y", "x"), ("y", "kind", "x"), ("kind", "x", "y")]
objs = []
for i in range(12):
    order = orders[i % len(orders)]
    objs.append(P(order, {"x": i, "y": -i, "kind": "own%d" % i}))

for rnd in range(3):
    print([o.read() for o in objs])
    # Move members about: delete and store again, so slots change.
    for i, o in enumerate(objs):
        if (i + rnd) % 3 == 0:
            del o.x
            o.z = i * 10
            o.x = i + 100 * (rnd + 1)
        if (i + rnd) % 5 == 0 and "kind" in o.__dict__:
            del o.kind

# A dict grown past its first table size between reads of the same key.
d = {}
for i in range(40):
    d["k%d" % i] = i
    print(d["k0"] + d["k%d" % (i // 2)], end=" ")
print()


def total():
    s = 0
    for v in range(5):
        s += len([v])
    return s


print(total())
len = lambda x: 100  # noqa: E731  a global now shadows the builtin
print(total())
del len
print(total())
