# Errors of lists, tuples, ranges and slices, with this system's exception
# texts, and the operations that this system leaves out on purpose: slice
# assignment and deletion with a step other than 1, and tuple slices with a
# step. The texts differ from CPython's, hence the expected file.


def show(label, call):
    try:
        print(label, "->", call())
    except Exception as e:
        print(label, "->", type(e).__name__, e.args)


def assign_extended(lst):
    lst[::2] = [0]


def delete_extended(lst):
    del lst[::-1]


def assign_int(lst):
    lst[0:1] = 5


def nested():
    a = [1]
    a.append(a)
    return str(a)


cases = [
    ("pop empty", lambda: [].pop()),
    ("pop beyond", lambda: [1].pop(5)),
    ("index beyond", lambda: [1][5]),
    ("index negative", lambda: [1][-2]),
    ("index str", lambda: [1]["a"]),
    ("index missing", lambda: [1].index(2)),
    ("remove missing", lambda: [1].remove(2)),
    ("extended assign", lambda: assign_extended([1, 2, 3])),
    ("extended delete", lambda: delete_extended([1, 2, 3])),
    ("assign int", lambda: assign_int([1, 2])),
    ("zero step", lambda: [1, 2][::0]),
    ("repeat too long", lambda: [0, 0] * 536870912),
    ("checked method", lambda: list.append((1,), 2)),
    ("sorted positional", lambda: sorted([1], None)),
    ("hash list", lambda: hash([1])),
    ("order list tuple", lambda: [1] < (1,)),
    ("add list tuple", lambda: [1] + (1,)),
    ("list of itself", nested),
    ("tuple index beyond", lambda: (1, 2)[2]),
    ("tuple index str", lambda: (1, 2)["a"]),
    ("tuple step", lambda: (1, 2, 3)[::-1]),
    ("tuple step 2", lambda: (1, 2, 3)[::2]),
    ("tuple step 1", lambda: (1, 2, 3)[::1]),
    ("tuple missing", lambda: (1,).index(2)),
    ("tuple add list", lambda: (1,) + [1]),
    ("tuple repeat too long", lambda: (0, 0) * 536870912),
    ("range step 0", lambda: range(0, 1, 0)),
    ("range index", lambda: range(3)[3]),
    ("range str index", lambda: range(3)["a"]),
    ("range hash", lambda: hash(range(3))),
    ("range equal", lambda: range(3) == range(3)),
    ("range length beyond small ints", lambda: len(range(-2**30, 2**30))),
    ("slice step 0", lambda: slice(1, 2, 0).indices(5)),
]
for case in cases:
    show(*case)

t = (1, 2)
try:
    t[0] = 5
except TypeError as e:
    print("tuple item assignment", e.args)
r = range(3)
try:
    r[0] = 5
except TypeError as e:
    print("range item assignment", e.args)
try:
    r.start = 1
except AttributeError as e:
    print("range attribute", e.args)

# Tuple hashes: a fixed seed plus the element hashes, as a small int.
print(hash((1, 2)) - hash(()), hash((5,)) - hash(()), hash((1, 2)) == hash((2, 1)))
