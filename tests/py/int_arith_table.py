# Integer arithmetic over every pair of boundary operands: small and heap
# forms on either side, both signs, values near the 16-bit digit and 31-bit
# small-int limits and far beyond. One line of results per pair; results
# beyond 128 bits print as their bit length and a residue, which still pins
# every bit.

M = 2 ** 61 - 1


def values():
    out = [0, 1, 2, 3, 7, 10, 255]
    for k in [15, 16, 30, 31, 32, 62, 63, 64, 100, 1000]:
        p = 2 ** k
        out.append(p - 1)
        out.append(p)
        out.append(p + 1)
    for v in [2 ** 96 - 1, 0xAAAA5555AAAA5555AAAA5555, 12345678901234567890123456789, 3 ** 200]:
        out.append(v)
    negatives = []
    for v in out:
        if v:
            negatives.append(-v)
    for v in negatives:
        out.append(v)
    return out


def show(x):
    if -2 ** 128 < x < 2 ** 128:
        return str(x)
    return "~" + str(x.bit_length()) + ":" + str(x % M)


VALUES = values()

for a in VALUES:
    for b in VALUES:
        row = [show(a + b), show(a - b), show(a * b), show(a & b), show(a | b), show(a ^ b),
               a < b, a <= b, a == b, a != b, a > b, a >= b]
        if b:
            q = a // b
            r = a % b
            row.append(show(q))
            row.append(show(r))
            row.append(q * b + r == a)
            row.append(r == 0 or (r < 0) == (b < 0))
        print(show(a), show(b), row)

# Unary operators, shifts and small powers of each value.
for a in VALUES:
    row = [show(-a), show(+a), show(~a), a.bit_length(), bool(a), not a]
    for n in [0, 1, 2, 15, 16, 17, 30, 31, 32, 33, 64, 100, 1000]:
        row.append(show(a << n))
        row.append(show(a >> n))
    for e in [0, 1, 2, 3, 7, 16]:
        row.append(show(a ** e))
    print(show(a), row)

# In-place forms on a heap integer, and the crossings of the small-int range.
x = 2 ** 40
x += 1
x -= 3
x *= 5
x //= 7
x %= 2 ** 35
x <<= 9
x >>= 3
x |= 1
x &= ~2
x ^= 2 ** 50
x **= 2
print(x)
print(1073741823 + 1, -1073741824 - 1, 1073741824 - 1, -(-1073741824), -1073741824 // -1, -1073741824 % -1)
print(-1 << 31, -1 << 30, 1 << 30, 1 << 29, -(1 << 30) >> 1, 32768 * 32768, -32768 * 32768, 3 ** 19, 3 ** 20)
print(2 ** 40 + True, 2 ** 40 * False, True - 2 ** 40, 2 ** 40 - True)
print(-7 // 2, -7 % 2, 7 // -2, 7 % -2, -7 // -2, -7 % -2)
print(-(2 ** 40 + 7) // 2, -(2 ** 40 + 7) % 2, (2 ** 40 + 7) % -2, -(2 ** 40 + 7) // 2 ** 33, -(2 ** 40 + 7) % 2 ** 33)
print(-5 >> 1, -(2 ** 40) >> 100, 2 ** 40 >> 100, ~0, ~(2 ** 40), -(2 ** 40) & 0xFFFF, (2 ** 40) ^ -1)
print(-(2 ** 40) | 1, 0 ** 0, (2 ** 40) ** 0, 0 ** 5, (-2) ** 63, (-2) ** 64, 7 ** 77 % 1000, (-1) ** (2 ** 70 + 1))
print(2 ** 40 == 2 ** 40, 2 ** 40 != 2 ** 41, 2 ** 40 > 5, 5 < 2 ** 40, -2 ** 40 < 5)
