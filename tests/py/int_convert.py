# Integers to and from text in every base: str/repr, hex/oct/bin, format
# specifications and % formatting, int(text, base) for bases 2..36 with
# prefixes, signs, white space and underscores, and which inputs fail.

DIGITS = "0123456789abcdefghijklmnopqrstuvwxyz"

def to_base(x, base):
    if x == 0:
        return "0"
    s = ""
    n = abs(x)
    while n:
        n, d = divmod(n, base)
        s = DIGITS[d] + s
    return "-" + s if x < 0 else s

VALUES = [0, 1, 9, 10, 35, 36, 255, 256, 65535, 65536, 2 ** 30 - 1, 2 ** 30, 2 ** 31, 2 ** 32 - 1,
          2 ** 64, 10 ** 20, 2 ** 100 + 12345, 7 ** 150]
VALUES += [-v for v in VALUES if v]

for x in VALUES:
    print(str(x), repr(x), hex(x), oct(x), bin(x))
    print(format(x, "x"), format(x, "X"), format(x, "#o"), format(x, "b"), format(x, ","), format(x, "_"),
          format(x, "_x"), format(x, "+d"), format(x, " d"), format(x, "30d"), format(x, "<30"), format(x, "^31"),
          format(x, "=+30"), format(x, "030"), format(x, "#040x"))
    print("%d %i %x %X %o %+d %30d %-30d| %030d" % (x, x, x, x, x, x, x, x, x))
    for base in range(2, 37):
        text = to_base(x, base)
        assert int(text, base) == x
        assert int(text.upper(), base) == x
        assert int("  " + text + "\n", base) == x
    print(int(to_base(x, 36), 36) == x, int(" +" + str(abs(x)) + " ") == abs(x))

# Prefixes with base 0 and with a matching base.
for text in ["0x1f", "0X1F", "0o17", "0O17", "0b101", "0B101", "-0x1f", "+0b1", "0", "00", "0_0", " 0x_1f ",
             "1_000", "1_000_000_000_000", "10_000_000_000_000_000_000", "-1073741824", "1073741824",
             "-1073741825", "0x3fffffff", "0x40000000"]:
    print(repr(text), int(text, 0), int(text.replace("_", ""), 0) if text.strip("-+ ")[:2].lower() not in ("0x", "0o", "0b") else "")
print(int("0x1f", 16), int("0o17", 8), int("0b101", 2), int("0b1", 16), int("z", 36), int("Z", 36))
print(int(b"12"), int(b" -0x1f", 0), int(bytearray(b"99")), int("12", 37 - 1), int(True), int(False))
print(int(2.9), int(-2.9), int(0.5), int(-0.5), int(2.0 ** 40), int(-(2.0 ** 70)), int(-1073741824.0))

# Inputs that must fail, and how.
class NoInt:
    pass

class HasInt:
    def __int__(self):
        return 2 ** 40 + 1

print(int(HasInt()))
bad = [("", 10), ("0x", 16), ("0x", 0), ("012", 0), ("0x1f", 10), ("12a", 10), ("-", 10), ("+", 10), (" ", 10),
       ("1 2", 10), ("9", 8), ("2", 2), ("0b2", 0), ("0o8", 0), ("0xg", 0), ("12", 37), ("12", 1), ("12", -1),
       ("1e5", 10), ("1.5", 10), ("--1", 10), ("_", 10)]
for text, base in bad:
    try:
        print("ok?", int(text, base))
    except ValueError:
        print("ValueError", repr(text), base)
for arg in (NoInt(), None, [1], float("nan"), float("inf"), -float("inf")):
    try:
        print("ok?", int(arg))
    except (TypeError, ValueError, OverflowError) as e:
        print(type(e).__name__)
