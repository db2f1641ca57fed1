# Text of huge integers: thousands of decimal digits, every radix, grouping
# separators, widths and signs, and the round trip back through int().
import sys

if hasattr(sys, "set_int_max_str_digits"):
    sys.set_int_max_str_digits(0)

def check(x):
    s = str(x)
    assert int(s) == x
    assert int(hex(x), 16) == x and int(oct(x), 8) == x and int(bin(x), 2) == x
    assert int(format(x, "_"), 10) == x and int(format(x, "_x"), 16) == x
    g = format(x, ",")
    print(len(s), s[:40], s[-40:], len(g), g[:20], g[-20:], len(hex(x)), hex(x)[-16:], len(bin(x)), oct(x)[-12:])

for x in [2 ** 1000, -(2 ** 1000) + 1, 3 ** 5000, -(7 ** 4000), 10 ** 4300, 10 ** 4300 - 1, 2 ** 65536 - 1,
          -(10 ** 9999), 12345678901234567890 ** 300]:
    check(x)

f = 1
for i in range(2, 1001):
    f *= i
print(str(f)[:50], str(f)[-300:], sum(map(int, str(f))))
print("%d" % (2 ** 200), "%x" % -(2 ** 200), "%40d|" % (2 ** 100), "%-40d|" % -(2 ** 100), "%+050d" % (2 ** 100))
print(format(2 ** 200, "+,"), format(-(2 ** 200), "^90_"), format(2 ** 128, "#b")[-20:], format(-(2 ** 70), "#X"),
      format(2 ** 70, "060_x"), format(-(2 ** 70), "=60,"), format(2 ** 64, "o"))
