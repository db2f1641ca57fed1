# Integers to and from text: str() of small and huge values, int(text, base)
# for every base 2..36 in both letter cases with signs and white space,
# prefixes with base 0 and with a matching base, underscores, int() of bytes,
# bools and floats, and which inputs fail with which exception.

LOWER = ["0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j",
         "k", "l", "m", "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z"]
UPPER = ["0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J",
         "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"]


def to_base(x, base, digits):
    if x == 0:
        return "0"
    text = ""
    n = -x if x < 0 else x
    while n:
        text = digits[n % base] + text
        n = n // base
    return "-" + text if x < 0 else text


VALUES = [0, 1, 9, 10, 35, 36, 255, 256, 65535, 65536, 2 ** 30 - 1, 2 ** 30, 2 ** 31, 2 ** 32 - 1,
          2 ** 64, 10 ** 20, 2 ** 100 + 12345, 7 ** 150]
for v in [1, 9, 10, 35, 36, 255, 256, 65535, 65536, 2 ** 30 - 1, 2 ** 30, 2 ** 31, 2 ** 32 - 1,
          2 ** 64, 10 ** 20, 2 ** 100 + 12345, 7 ** 150]:
    VALUES.append(-v)

for x in VALUES:
    print(str(x), x)
    base = 2
    while base <= 36:
        lower = to_base(x, base, LOWER)
        upper = to_base(x, base, UPPER)
        back = [int(lower, base), int(upper, base), int("  " + lower + "\n", base), int("\t" + upper + " \r", base)]
        for y in back:
            if y != x:
                print("round trip failed", x, base, lower, y)
        if base == 2 or base == 8 or base == 16 or base == 36:
            print(base, lower)
        base += 1
    print(int("+" + str(x)) == x if x >= 0 else int(str(x)) == x)

# Prefixes with base 0 and with a matching base, signs, underscores.
for text in ["0x1f", "0X1F", "0o17", "0O17", "0b101", "0B101", "-0x1f", "+0b1", "0", "00", "0_0", " 0x_1f ",
             "1_000", "1_000_000_000_000", "10_000_000_000_000_000_000", "-1073741824", "1073741824",
             "-1073741825", "0x3fffffff", "0x40000000", "-0x40000000", "-0x40000001", "0xffffffffffffffffff"]:
    print(text, int(text, 0))
print(int("0x1f", 16), int("0o17", 8), int("0b101", 2), int("0b1", 16), int("z", 36), int("Z", 36), int("12", 36))
print(int(b"12"), int(b" -0x1f", 0), int(True), int(False), int(), int(7), int(-2 ** 70))
print(int("123456789012345678901234567890"), int("-000000000000000000000000000001"), int(" 1_2 "))

# Inputs that must fail, and with what.
bad = [["", 10], ["0x", 16], ["0x", 0], ["012", 0], ["0x1f", 10], ["12a", 10], ["-", 10], ["+", 10], [" ", 10],
       ["1 2", 10], ["9", 8], ["2", 2], ["0b2", 0], ["0o8", 0], ["0xg", 0], ["12", 37], ["12", 1], ["12", -1],
       ["1e5", 10], ["1.5", 10], ["--1", 10], ["_", 10], ["0x", 36], ["123456789012345678901234567890a", 10]]
for case in bad:
    try:
        print("accepted", case, int(case[0], case[1]))
    except ValueError:
        print("ValueError", case)
for arg in [None, [1], (2,), 2 ** 40, b"99"]:
    try:
        print("accepted", int(arg))
    except TypeError:
        print("TypeError")
try:
    int(5, 10)
except TypeError:
    print("TypeError for a base with a non-text value")
