# Big integers: 2000! by a loop of multiplications by small ints, repeated,
# then its decimal text. Checksum: digit count, digit sum and the last
# nonzero digits, the same on any correct Python.
import sys

# CPython limits decimal conversion of huge ints; lift the limit where it exists.
if hasattr(sys, "set_int_max_str_digits"):
    sys.set_int_max_str_digits(0)

def factorial(n):
    f = 1
    for i in range(2, n + 1):
        f *= i
    return f

total = 0
for _ in range(100):
    f = factorial(2000)
    total += f % 1000000007
s = str(f)
print(len(s), sum(map(int, s)), s.rstrip("0")[-12:], total)
