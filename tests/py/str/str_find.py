# The search methods of str over ASCII and non-ASCII text: find, rfind, index,
# rindex and count with every form of start and end (omitted, None, negative,
# past either end, reversed), empty needles and empty strings. Positions count
# characters, not bytes. Errors print their type only.

METHODS = [
    ("find", lambda s, *a: s.find(*a)),
    ("rfind", lambda s, *a: s.rfind(*a)),
    ("index", lambda s, *a: s.index(*a)),
    ("rindex", lambda s, *a: s.rindex(*a)),
    ("count", lambda s, *a: s.count(*a)),
]

CASES = [
    ("hello", "l"),
    ("hello", "lo"),
    ("hello", "x"),
    ("hello", "hello!"),
    ("hello", ""),
    ("", ""),
    ("", "a"),
    ("hello", "l", 3),
    ("hello", "l", -2),
    ("hello", "l", -100),
    ("hello", "l", 100),
    ("hello", "", 5),
    ("hello", "", 6),
    ("hello", "", 2, 1),
    ("hello", "", -1, -1),
    ("hello", "l", 0, 3),
    ("hello", "l", None, -2),
    ("hello", "l", 2, None),
    ("hello", "h", 1),
    ("aaaa", "aa"),
    ("abab", "ab", 1, 4),
    ("aéb€é", "é"),
    ("aéb€é", "€"),
    ("aéb€é", "é", 2),
    ("aéb€é", "é", -1),
    ("aéb€é", "é", 0, -1),
    ("aéb€é", "", 3),
    ("aéb€é", "", 1, 4),
    ("日本語の日本", "日本"),
    ("日本語の日本", "本", 2, 100),
    ("héllo wörld", "ö"),
    ("héllo wörld", "l", -3),
]

for case in CASES:
    results = []
    for name, f in METHODS:
        try:
            results.append(f(*case))
        except Exception as e:
            results.append(type(e).__name__)
    print(case, results)

# Wrong argument types.
for args in [("hello", 1), ("hello", b"l"), ("hello", "l", "x"), ("hello", "l", 1.5)]:
    for name, f in METHODS:
        try:
            print(name, args, f(*args))
        except Exception as e:
            print(name, args, type(e).__name__)

# Membership.
for s, sub in [("hello", "ell"), ("hello", ""), ("", ""), ("", "a"), ("aéb", "éb"), ("aéb", "be")]:
    print(repr(sub), "in", repr(s), sub in s, sub not in s)
try:
    1 in "a"
except TypeError as e:
    print("TypeError")
