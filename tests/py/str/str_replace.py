# str.replace with non-empty patterns: all, counted and zero replacements,
# patterns longer than the text, growing and shrinking results, non-ASCII
# text. (An empty pattern follows this system's own rule: see
# str_replace_empty.py.) Errors print their type only.

def attempt(f):
    try:
        return f()
    except Exception as e:
        return type(e).__name__

CASES = [
    ("hello", "l", "L"),
    ("hello", "l", ""),
    ("hello", "l", "xyz"),
    ("hello", "ll", "l"),
    ("hello", "hello", ""),
    ("hello", "hello!", "x"),
    ("hello", "z", "x"),
    ("", "a", "b"),
    ("aaaa", "aa", "b"),
    ("aaaa", "a", "b", 2),
    ("aaaa", "a", "b", 0),
    ("aaaa", "a", "b", -1),
    ("aaaa", "a", "b", 100),
    ("a.b.c", ".", "::", 1),
    ("héllo", "é", "e"),
    ("héllo", "l", "€"),
    ("€€€", "€", "euro", 2),
    ("日本語", "本", ""),
    ("abc", 1, "x"),
    ("abc", "a", b"x"),
    ("abc", "a", "x", "1"),
]

for case in CASES:
    s, *args = case
    print(case, attempt(lambda: s.replace(*args)))

# A long text: the result size is computed before the text is built.
text = "the quick brown fox " * 500
r = text.replace("quick", "slow").replace("o", "00")
print(len(r), r[:40], r.count("00"), r.count("slow"))
