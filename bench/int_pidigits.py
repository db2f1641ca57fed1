# Big integers: the first 1,500 digits of pi by the unbounded spigot
# (multiplications by small ints, additions, floor division of big by big).
# Checksum: the digit sum and the last digits as one number.


def pi_digits(count):
    q, r, t, k, m, x = 1, 0, 1, 1, 3, 3
    digits = []
    n = 0
    while n < count:
        if 4 * q + r - t < m * t:
            digits.append(m)
            n += 1
            q, r, t, k, m, x = 10 * q, 10 * (r - m * t), t, k, (10 * (3 * q + r)) // t - 10 * m, x
        else:
            q, r, t, k, m, x = q * k, (2 * q + r) * x, t * x, k + 1, (q * (7 * k + 2) + r * x) // (t * x), x + 2
    return digits


total = 0
tail = 0
for d in pi_digits(1500):
    total += d
    tail = (tail * 10 + d) % 10 ** 20
print(total, tail)
