# str() of integers at the edges of the small-int range and just past them
# (where big ints take over), compared with repr(), formatting and a text
# built digit by digit; and the results used as ordinary strings.
edges = [0, 1, -1, 9, 10, -10, 99, 100, 12345, -12345,
         2 ** 30 - 1, -(2 ** 30), 2 ** 30, -(2 ** 30) - 1, 2 ** 31, -(2 ** 31), 10 ** 12, -(10 ** 12)]


def digits(n):
    if n == 0:
        return "0"
    sign = "-" if n < 0 else ""
    n = abs(n)
    out = ""
    while n:
        out = "0123456789"[n % 10] + out
        n //= 10
    return sign + out


for n in edges:
    s = str(n)
    print(s, len(s), s == repr(n) == "%d" % n == digits(n), int(s) == n, type(s).__name__)

# Results behave as any other string: keys, concatenation, comparison, hashing.
d = {}
for n in range(-20, 20):
    d[str(n)] = n
print(sorted(d.items()) == sorted((str(n), n) for n in range(-20, 20)))
print(str(7) + str(-7), str(5) == "5", str(5) < str(6), hash(str(42)) == hash("42"))
print([str(n) for n in range(-3, 4)], str(True), str(-0))
