# str.format and its format specifications: fill (any character, also
# non-ASCII), the four alignments, sign, #, 0, width, the , and _ grouping,
# precision and the types, over integers (bool included), floats that are
# exact in single precision, and strings; field numbering, keywords, nested
# specifications, !s and !r, escaped braces. The float values have short
# decimal forms so that no rounding falls on a tie. Error cases print their
# type only (messages: str_format_errors.py).

def attempt(f):
    try:
        return f()
    except Exception as e:
        return type(e).__name__

INTS = [0, 7, -7, 42, 255, -255, 65535, 12345, True, False]
INT_SPECS = ["", "d", "n", "5", "<5", ">5", "^5", "^6", "=5", "05", "+", " ", "-", "+05", "x", "X", "o", "b",
             "#x", "#X", "#o", "#b", "#010x", "+#x", ",", "_", "_x", "_b", "010,", "09_", "08,", "+012,",
             "*>8", "*<8", "*^9", "é^7", "€=+8", "0<6", "e", ".2f", "%", "10.1%", "s", "c"]

for x in INTS:
    print(repr(x), [attempt(lambda: ("{:" + spec + "}").format(x)) for spec in INT_SPECS])
for x in [1234567, -1234567, 999, 1000]:
    print(repr(x), [("{:" + spec + "}").format(x) for spec in [",", "_", "_x", "_o", "_b", "012,", "+013_", "011_x"]])

FLOATS = [0.0, 1.5, 2.5, 100.0, 1234.0, 0.5, -3 / 2, -1 / 2, 16.0]
FLOAT_SPECS = ["", "10", "<10", "+", "08", "f", ".2f", "10.3f", "<10.2f", "^10.1f", "=10.1f", "010.2f", "+.1f",
               " .1f", "e", ".3e", "E", "g", "G", ".3g", "%", ".1%", "n", "é>10.2f", "*^12.3e", ".2", ".3", "+.3",
               "08.2", "d", "x", "s"]

for x in FLOATS:
    print(repr(x), [attempt(lambda: ("{:" + spec + "}").format(x)) for spec in FLOAT_SPECS])

TEXTS = ["", "ab", "é€", "日本語", "a'b"]
TEXT_SPECS = ["", "s", "5", "<5", ">5", "^5", "^6", "*^7", "€>4", ".1", ".0", "8.2", "<8.2s", "05", "=5", "+",
              "d", "c"]
for x in TEXTS:
    print(repr(x), [attempt(lambda: ("{:" + spec + "}").format(x)) for spec in TEXT_SPECS])

# The c type: code points, encoded as UTF-8.
for code in [65, 0xe9, 0x20ac, 0x1f600, 0x10348]:
    print(repr("{:c}|{:3c}|{:<3c}|{:*^5c}".format(code, code, code, code)))
print(attempt(lambda: "{:c}".format(0x110000)), attempt(lambda: "{:c}".format(-1)))

# Fields: automatic and manual numbering, keywords, conversions, braces.
print("{}-{}-{}".format(1, "a", None))
print("{1}{0}{1}".format("x", "y"))
print("{a}{b}{a}".format(a=1, b="z"))
print("{0}{x}".format(1, x=2))
print("{0!r}|{0!s}|{0!r:>8}|{0!s:<8}|".format("é'"), "{!r:^9}".format(7))
print("{{}}{{{}}}}}{{".format(5))
print("{0:{1}}|{0:>{1}.{2}}|".format("abcdef", 8, 2))
print("{:{}{}{}}".format(3, "*", "^", 7))
print("{:{w}.{p}f}".format(2.5, w=9, p=3))
print("{} and {}".format([1, "a"], (2,)))
print("{}".format(b"ab"), "{!r}".format(b"ab"))
print("{:>4}{:<4}|".format("é", "ü"))
print(attempt(lambda: "{}{}".format(1)), attempt(lambda: "{2}".format(1, 2)), attempt(lambda: "{x}".format(y=1)))
print(attempt(lambda: "{:>5}".format([1])), attempt(lambda: "{:>5}".format(None)), attempt(lambda: "{:d}".format("1")))
print(attempt(lambda: "{0}{}".format(1, 2)), attempt(lambda: "{}{0}".format(1, 2)), attempt(lambda: "{".format()))
print(attempt(lambda: "}".format()), attempt(lambda: "{!x}".format(1)), attempt(lambda: "{:*}".format(1)))
print(attempt(lambda: "{:+s}".format("a")), attempt(lambda: "{:+c}".format(65)), attempt(lambda: "{:.}".format(1.5)))
