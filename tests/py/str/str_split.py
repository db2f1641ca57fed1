# split, rsplit, splitlines, partition, rpartition and join of str: white
# space and explicit separators, limits, empty strings and separators at the
# ends, non-ASCII text. rsplit(None, n) is left out (this system refuses it;
# see str_errors.py). Errors print their type only.

def attempt(f):
    try:
        return f()
    except Exception as e:
        return type(e).__name__

SPLIT_CASES = [
    ("a b  c",),
    ("  a b  c  ",),
    ("",),
    ("   ",),
    ("\t a\nb\r\x0bc\x0c ",),
    ("a b  ", None, 1),
    ("  a  b  c  ", None, 0),
    ("  a  b  c  ", None, 1),
    ("  a  b  c  ", None, 2),
    ("  a  b  c  ", None, 5),
    ("  a  b  c  ", None, -1),
    ("a,b,c", ","),
    ("a,b,c", ",", 0),
    ("a,b,c", ",", 1),
    ("a,b,c", ",", -1),
    (",a,,b,", ","),
    ("", ","),
    ("abc", "abc"),
    ("aaa", "aa"),
    ("a--b--c", "--"),
    ("a--b--c", "--", 1),
    ("é,ü,€", ","),
    ("aébéc", "é"),
    ("日本語の日本", "本"),
    ("a b", ""),
    ("a b", 1),
    ("a b", b" "),
]

for case in SPLIT_CASES:
    s, *args = case
    print(case, attempt(lambda: s.split(*args)))
    if len(args) < 2 or args[0] is not None:
        print(case, "r", attempt(lambda: s.rsplit(*args)))

RSPLIT_CASES = [
    ("a,b,c", ",", 1),
    ("a,b,c", ",", 0),
    ("a,b,c", ",", 5),
    ("a,b,c", ",", 1000000000),
    ("a,b,c", ",", -1),
    ("aaa", "aa", 1),
    ("a--b--c", "--", 1),
    (",a,", ",", 1),
    ("", ",", 1),
    ("é€é€é", "€", 1),
    ("abc", "", 1),
]
for case in RSPLIT_CASES:
    s, *args = case
    print(case, attempt(lambda: s.rsplit(*args)))

LINES = ["", "a", "a\n", "a\nb", "a\r\nb\rc\n\nd", "\n", "\r\n\r\n", "é\n€\r\n", "a\n\rb"]
for s in LINES:
    print(repr(s), s.splitlines(), s.splitlines(True), s.splitlines(keepends=True), s.splitlines(False))

PARTITIONS = [("a=b=c", "="), ("abc", "="), ("", "="), ("=", "="), ("abc", "abc"), ("aébéc", "é"),
              ("a==b", "=="), ("abc", ""), ("abc", 1)]
for s, sep in PARTITIONS:
    print(repr(s), repr(sep), attempt(lambda: s.partition(sep)), attempt(lambda: s.rpartition(sep)))

JOINS = [
    (",", ["a", "b", "c"]),
    (",", []),
    (",", ["a"]),
    ("", ["a", "b"]),
    ("--", ("x", "y", "z")),
    ("é", ["a", "€", "b"]),
    (", ", "abc"),
    (",", (c for c in "xyz")),
    (",", ["a", 1]),
    (",", [b"a"]),
    (",", 5),
]
for sep, items in JOINS:
    print(repr(sep), attempt(lambda: sep.join(items)))
