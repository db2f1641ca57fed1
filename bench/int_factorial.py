# Big integers: 2000! by a loop of multiplications by small ints, a hundred
# times over, then its decimal text. Checksum: the sum of the factorials'
# residues and residues of the text's value read back, the same on any
# correct Python.
try:
    import sys
    # CPython limits decimal conversion of huge ints; lift the limit where it exists.
    sys.set_int_max_str_digits(0)
except (ImportError, AttributeError):
    pass


def factorial(n):
    f = 1
    i = 2
    while i <= n:
        f *= i
        i += 1
    return f


total = 0
rounds = 0
while rounds < 100:
    f = factorial(2000)
    total += f % 1000000007
    rounds += 1
back = int(str(f))
print(total, back % (2 ** 61 - 1), back == f, f.bit_length())
