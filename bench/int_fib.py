# Big integers: Fibonacci numbers by repeated addition until they reach
# 10,000 decimal digits, ten times over. Checksum: the index reached, the number's bit
# length and its residues, computed without converting it to text.

def fib_until(limit):
    a, b = 0, 1
    n = 0
    while a < limit:
        a, b = b, a + b
        n += 1
    return n, a

limit = 10 ** 9999
total = 0
for _ in range(10):
    n, a = fib_until(limit)
    total += a % 1000000007
print(n, a.bit_length(), total, a % (2 ** 61 - 1), (a >> 20000) & 0xFFFFFFFF)
