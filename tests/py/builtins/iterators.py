# enumerate, filter, map, reversed and zip: what they yield, that each is its
# own iterator and is consumed once, and their argument errors.
def show(label, fn):
    try:
        print(label, repr(fn()))
    except Exception as e:
        print(label, type(e).__name__)

def gen(n):
    for i in range(n):
        yield i * i

class Seq:
    def __len__(self):
        return 3
    def __getitem__(self, i):
        return "abc"[i]

cases = [
    ("enumerate", lambda: list(enumerate("ab"))),
    ("enumerate start", lambda: (list(enumerate([5, 6], 10)), list(enumerate([5], start=-2)))),
    ("enumerate big start", lambda: list(enumerate("x", 2**40))),
    ("enumerate bad start", lambda: enumerate([], "1")),
    ("enumerate gen", lambda: list(enumerate(gen(3)))),
    ("filter none", lambda: list(filter(None, [0, 1, "", "a", [], [2]]))),
    ("filter fn", lambda: list(filter(lambda v: v % 2, range(7)))),
    ("filter arity", lambda: filter(None)),
    ("map one", lambda: list(map(abs, [-1, 2, -3]))),
    ("map shortest", lambda: list(map(lambda a, b: a * b, [1, 2, 3], (4, 5)))),
    ("map three", lambda: list(map(lambda a, b, c: a + b + c, "ab", "cd", "ef"))),
    ("map no iterable", lambda: map(abs)),
    ("map not iterable", lambda: map(abs, 5)),
    ("reversed list", lambda: (list(reversed([1, 2, 3])), list(reversed(())), list(reversed("héllo")))),
    ("reversed range", lambda: (list(reversed(range(4))), list(reversed(range(10, 0, -3))))),
    ("reversed protocol", lambda: list(reversed(Seq()))),
    ("reversed dict", lambda: list(reversed({1: 2})) ),
    ("reversed set", lambda: reversed({1, 2})),
    ("reversed gen", lambda: reversed(gen(2))),
    ("zip", lambda: (list(zip("ab", [1, 2, 3])), list(zip()), list(zip([1])))),
    ("zip three", lambda: list(zip(range(3), "xyz", gen(5)))),
    ("zip not iterable", lambda: zip([], 1)),
    ("unzip", lambda: list(zip(*[(1, "a"), (2, "b")]))),
]
for label, fn in cases:
    show(label, fn)

# Each is its own iterator and is used up once.
for name, it in (("enumerate", enumerate("ab")), ("filter", filter(None, [1])), ("map", map(abs, [1])),
                 ("reversed", reversed([1])), ("zip", zip("a"))):
    print(name, iter(it) is it, len(list(it)), list(it))
print([type(f([])).__name__ for f in (enumerate, lambda x: filter(None, x), lambda x: map(abs, x), zip)])

# Pairs for a dict, as a program would build them.
names = ["ann", "bob"]
ages = [31, 42]
print(sorted(dict(zip(names, ages)).items()))
for i, (name, age) in enumerate(zip(names, ages), 1):
    print(i, name, age)
