# Loops with small-integer arithmetic: a sieve-free prime count by trial
# division, a linear congruential generator and bit mixing, all in while and
# for loops over range. Checksum: the counts and the final states.
def primes_below(n):
    count = 0
    for k in range(2, n):
        d = 2
        prime = True
        while d * d <= k:
            if k % d == 0:
                prime = False
                break
            d += 1
        if prime:
            count += 1
    return count

def lcg(steps):
    x = 12345
    acc = 0
    i = 0
    while i < steps:
        x = (x * 1103 + 12345) & 0x3FFFF
        acc ^= (x >> 3) | (x << 2) & 0xFFFFF
        i += 1
    return x, acc

print(primes_below(60000))
print(lcg(600000))
