# Decimal text of huge integers, thousands of digits long, and its round trip
# through int(); also the digits of 1000! and values just around powers of
# ten, where a text digit changes across the 10,000-per-pass conversion.
try:
    import sys
    # CPython limits decimal conversion of huge ints; this system does not.
    sys.set_int_max_str_digits(0)
except (ImportError, AttributeError):
    pass

for x in [2 ** 1000, -(2 ** 1000) + 1, 3 ** 5000, -(7 ** 4000), 10 ** 4300, 10 ** 4300 - 1, 2 ** 65536 - 1,
          -(10 ** 9999), 12345678901234567890 ** 300, 10 ** 40 + 9999, 10 ** 40 - 10001]:
    text = str(x)
    print(text)
    print(int(text) == x, int(text + " ") == x, int("  " + text) == x)

f = 1
i = 2
while i <= 1000:
    f *= i
    i += 1
print(f)
print(f // 10 ** 249 % 10 ** 20, f % 10 ** 300 == 0, f % 10 ** 250 == 0, f % 10 ** 249)

# Every power of ten and its neighbours up to 10^60.
p = 1
while p < 10 ** 60:
    print(p - 1, p, p + 1, -p)
    p *= 10
