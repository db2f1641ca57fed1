# The built-in functions over numbers, iterables and objects: one table of
# cases per family, compared with CPython; errors print their type only.
def show(label, fn):
    try:
        print(label, repr(fn()))
    except Exception as e:
        print(label, type(e).__name__)

cases = [
    ("abs int", lambda: (abs(-5), abs(5), abs(-2**40), abs(0))),
    ("abs float", lambda: (abs(-2.5), abs(0.0))),
    ("abs str", lambda: abs("x")),
    ("all", lambda: (all([]), all([1, 2]), all([1, 0]), all(iter(())), all("ab"))),
    ("any", lambda: (any([]), any([0, 0]), any([0, 3]), any(x > 2 for x in range(5)))),
    ("bin", lambda: (bin(5), bin(0), bin(-5), bin(2**40))),
    ("oct", lambda: (oct(8), oct(0), oct(-8))),
    ("hex", lambda: (hex(255), hex(-1), hex(0), hex(2**35))),
    ("hex float", lambda: hex(1.5)),
    ("callable", lambda: (callable(len), callable(1), callable(lambda: 0), callable(int), callable("s"))),
    ("divmod", lambda: (divmod(7, 2), divmod(-7, 2), divmod(7, -2), divmod(7.5, 2))),
    ("divmod zero", lambda: divmod(1, 0)),
    ("pow", lambda: (pow(2, 10), pow(2, -1), pow(-2, 3), pow(2.0, 0.5) > 1.41)),
    ("sum", lambda: (sum([1, 2], 10), sum([]), sum(range(101)), sum([0.5, 0.25]), sum([[1], [2]], []))),
    ("sum str", lambda: sum([1, "a"])),
    ("max", lambda: (max(3, 1, 3), max([1, 5, 2]), max("abc"), max([], default=0), max(1, 2, key=lambda v: -v))),
    ("min", lambda: (min(3, 1, 1), min([4, 2, 8]), min([], default=None), min(["bb", "a", "ccc"], key=len))),
    ("max empty", lambda: max([])),
    ("min mixed", lambda: min(1, "a")),
    ("max key first wins", lambda: max([(1, "a"), (1, "b"), (0, "c")], key=lambda t: t[0])),
    ("round int", lambda: (round(1234, -2), round(1250, -2), round(1350, -2), round(-1250, -2), round(5, 2))),
    ("round float", lambda: (round(2.5), round(3.5), round(-0.5), round(1.25, 1) in (1.2, 1.3))),
    ("sorted", lambda: (sorted([3, 1, 2]), sorted([3, 1], reverse=True), sorted("bca"), sorted([-3, 1, 2], key=abs))),
    ("sorted positional key", lambda: sorted([3, 1], None)),
    ("ord chr", lambda: (ord("€"), ord(b"A"), chr(8364), chr(65), ord(chr(0x10FFFF)))),
    ("ord long", lambda: ord("ab")),
    ("chr range", lambda: chr(0x110000)),
    ("len", lambda: (len([1, 2]), len("€x"), len({}), len(range(10)))),
    ("len int", lambda: len(5)),
    ("iter next", lambda: (next(iter([7])), list(iter((1, 2))))),
    ("next end", lambda: next(iter([]))),
    ("isinstance", lambda: (isinstance(1, int), isinstance(True, int), isinstance("s", (int, str)), isinstance(1.0, int))),
    ("issubclass", lambda: (issubclass(bool, int), issubclass(int, (str, object)), issubclass(int, str))),
    ("hash", lambda: (hash(1) == hash(1), hash("ab") == hash("a" + "b"), hash((1, 2)) == hash((1, 2)))),
    ("hash list", lambda: hash([1])),
    ("id", lambda: (id(cases) == id(cases), id(1) != id(2))),
]
for label, fn in cases:
    show(label, fn)

class Point:
    def __init__(self):
        self.x = 1
    def method(self):
        return self.x

p = Point()
attr_cases = [
    ("getattr", lambda: (getattr(p, "x"), getattr(p, "nope", None), getattr(1j, "imag"))),
    ("getattr missing", lambda: getattr(p, "nope")),
    ("getattr method", lambda: getattr(p, "method")()),
    ("setattr", lambda: (setattr(p, "y", 5), p.y)),
    ("hasattr", lambda: (hasattr(p, "x"), hasattr(p, "zz"), hasattr(1j, "real"), hasattr([], "append"))),
    ("delattr", lambda: (delattr(p, "y"), hasattr(p, "y"))),
    ("delattr missing", lambda: delattr(p, "y")),
    ("getattr non-str", lambda: getattr(p, 1)),
    ("dir sorted", lambda: [n for n in sorted(dir(p)) if not n.startswith("__")]),
    ("dir list", lambda: "append" in dir([]) and "pop" in dir([])),
]
for label, fn in attr_cases:
    show(label, fn)

# At module level the local and global name spaces are one dict.
print(locals() is globals(), "cases" in globals(), type(globals()).__name__)
