# strip, lstrip and rstrip of str: the default white space, None, explicit
# character sets, everything or nothing removed. With non-ASCII characters in
# the set whole characters are removed: stripping 'è' from 'é' must not take
# their shared UTF-8 lead byte and leave broken text behind.

def attempt(f):
    try:
        return f()
    except Exception as e:
        return type(e).__name__

CASES = [
    ("  abc  ",),
    ("\t\n\x0b\x0c\r abc \r\n",),
    ("abc",),
    ("",),
    ("    ",),
    ("  abc  ", None),
    ("xxabcxx", "x"),
    ("xyabcyx", "xy"),
    ("abc", "abc"),
    ("abc", ""),
    ("abc", "z"),
    ("é", "è"),
    ("éaé", "è"),
    ("èaè", "è"),
    ("èéaéè", "è"),
    ("èéaéè", "éè"),
    ("€a€", "€"),
    ("€a€", "₤"),
    ("日本語日", "日"),
    ("日本語日", "本日"),
    ("  é  ",),
    (" éa€ ", " €é"),
    ("a", 1),
    ("a", b"a"),
]

for case in CASES:
    s, *args = case
    results = [attempt(lambda: s.strip(*args)), attempt(lambda: s.lstrip(*args)), attempt(lambda: s.rstrip(*args))]
    print(case, results)
    # Every result is whole text: it can be encoded, indexed and measured.
    for r in results:
        if type(r) is str:
            print("  ", len(r), [c for c in r], r.encode())
