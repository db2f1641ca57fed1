# String building and text processing on a large generated text: join,
# split, replace, find, strip, case changes. Prints one checksum.

WORDS = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota", "kappa", "lambda", "mu"]


def make_text(n):
    parts = []
    seed = 12345
    for i in range(n):
        seed = (seed * 75 + 74) % 65537
        parts.append(WORDS[seed % 12])
        if seed % 7 == 0:
            parts.append("\n")
    return " ".join(parts)


def work(text):
    total = 0
    for rep in range(4):
        lines = text.split("\n")
        total += len(lines)
        for line in lines:
            words = line.split()
            total += len(words)
            joined = "-".join(words)
            total += len(joined.replace("a", "AA"))
            total += joined.find("theta") + joined.count("e")
            total += len(joined.upper().strip("-"))
        total += len(text.replace("eta", "ETA").replace(" ", ""))
        total = total & 0x3FFFFFFF
    return total


text = make_text(20000)
print(len(text), work(text))
