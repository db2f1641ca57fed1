# Character loops over a 200,000-character ASCII text (indexing by position
# from either end, iteration, comparison) and over a shorter non-ASCII text
# by iteration. Prints one checksum.


def make_text(n):
    alphabet = "abcdefghijklmnopqrstuvwxyz ,.!?"
    out = []
    seed = 7
    for i in range(n):
        seed = (seed * 75 + 74) % 65537
        out.append(alphabet[seed % 31])
    return "".join(out)


def by_index(s):
    n = len(s)
    acc = 0
    for i in range(n):
        c = s[i]
        if c == "e":
            acc += i & 255
        elif c > "t":
            acc += 1
        acc += ord(s[n - 1 - i]) & 7
    return acc


def by_iteration(s):
    acc = 0
    vowels = 0
    for c in s:
        if c in "aeiouéü":
            vowels += 1
        acc = (acc * 31 + ord(c)) & 0xFFFFFF
    return acc + vowels


text = make_text(200000)
wide = text[:20000].replace("e", "é").replace("u", "ü").replace("!", "€")
print(len(text), len(wide), by_index(text), by_iteration(text), by_iteration(wide))
