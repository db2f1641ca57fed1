# Integer arithmetic over every pair of boundary operands: small and heap
# forms on either side, both signs, values near the 16-bit digit and 31-bit
# small-int limits and far beyond. One line of results per pair.

def values():
    out = [0, 1, 2, 3, 7, 10, 255]
    for k in (15, 16, 30, 31, 32, 62, 63, 64, 100, 1000):
        out += [2 ** k - 1, 2 ** k, 2 ** k + 1]
    out += [2 ** 96 - 1, 0xAAAA5555AAAA5555AAAA5555, 12345678901234567890123456789, 3 ** 200]
    return out + [-v for v in out if v]

VALUES = values()

def tail(x):
    # Long results print as their length and both ends, which still pins every digit class.
    s = str(x)
    if len(s) > 60:
        return "%d:%s..%s" % (len(s), s[:25], s[-25:])
    return s

for a in VALUES:
    for b in VALUES:
        row = [a + b, a - b, a * b, a & b, a | b, a ^ b,
               a < b, a <= b, a == b, a != b, a > b, a >= b]
        if b:
            q, r = divmod(a, b)
            row += [a // b, a % b, q, r, q * b + r == a]
        else:
            row += ["zero"]
        print(tail(a), tail(b), " ".join(tail(x) for x in row))

# Unary operators, shifts and powers of each value.
for a in VALUES:
    row = [-a, +a, ~a, abs(a), a.bit_length(), bool(a)]
    for n in (0, 1, 2, 15, 16, 17, 31, 32, 33, 64, 100, 1000):
        row += [a << n, a >> n]
    for e in (0, 1, 2, 3, 7, 16):
        if abs(a) < 2 ** 70 or e < 3:
            row.append(a ** e)
    print(tail(a), " ".join(tail(x) for x in row))

# In-place forms on a heap integer, and the small-int boundary crossings.
x = 2 ** 40
x += 1; x -= 3; x *= 5; x //= 7; x %= 2 ** 35; x <<= 9; x >>= 3; x |= 1; x &= ~2; x ^= 2 ** 50; x **= 2
print(x)
print(1073741823 + 1, -1073741824 - 1, 1073741824 - 1, -(-1073741824), -1073741824 // -1, divmod(-1073741824, -1))
print(2 ** 40 + True, 2 ** 40 * False, True - 2 ** 40, 3 * "ab", "ab" * 3, 2 * [1, 2], (0,) * 2, 2 * b"x")
print(-7 // 2, -7 % 2, 7 // -2, 7 % -2, -7 // -2, -7 % -2, divmod(-7, 2))
print(-(2 ** 40 + 7) // 2, -(2 ** 40 + 7) % 2, (2 ** 40 + 7) % -2, divmod(-(2 ** 40 + 7), 2 ** 33))
print(-5 >> 1, -(2 ** 40) >> 100, 2 ** 40 >> 100, ~0, ~(2 ** 40), -(2 ** 40) & 0xFFFF, (2 ** 40) ^ -1)
print(-(2 ** 40) | 1, 0 ** 0, (2 ** 40) ** 0, 0 ** 5, (-2) ** 63, (-2) ** 64, 7 ** 77 % 1000)
