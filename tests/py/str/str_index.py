# Indexing, slicing, iteration and len of str by character over ASCII and
# UTF-8 text of 1 to 4 bytes per character, and of bytes by byte: negative
# indexes, indexes out of range (IndexError), clamped slice bounds, slices
# whose stop precedes their start. Errors print their type only.

def attempt(f):
    try:
        return f()
    except Exception as e:
        return type(e).__name__

TEXTS = ["", "a", "hello", "aé", "aé€😀b", "😀😀", "日本語テキスト", "é" * 40 + "z"]
INDEXES = [0, 1, 2, -1, -2, 4, 5, -5, -6, 100, -100, True]
SLICES = [(None, None), (1, None), (None, 2), (1, 3), (-3, -1), (-100, 100), (3, 1), (2, 2), (100, None),
          (None, -100), (0, 1), (-1, None)]

for s in TEXTS:
    print(repr(s), len(s), [attempt(lambda: s[i]) for i in INDEXES])
    print("  ", [s[a:b] for a, b in SLICES], s[::1], s[:], s[1::None])
    print("  ", [c for c in s])

for b in [b"", b"\x00\xffab", "aé€".encode()]:
    print(b, len(b), [attempt(lambda: b[i]) for i in INDEXES])
    print("  ", [b[x:y] for x, y in SLICES], [c for c in b])

# Index types.
for i in ["1", 1.0, None, (1,)]:
    print(repr(i), attempt(lambda: "abc"[i]), attempt(lambda: b"abc"[i]))

# A character loop over long text, from either end.
s = "aé€😀" * 25
out = []
for i in range(len(s)):
    out.append(s[i])
    out.append(s[-1 - i])
print(len(out), "".join(out)[:16], "".join(out)[-16:])

# Strings are immutable.
try:
    t = "abc"
    t[0] = "x"
except TypeError:
    print("TypeError")
try:
    t = b"abc"
    del t[0]
except TypeError:
    print("TypeError")
