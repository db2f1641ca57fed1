# random: the generator's draws for fixed seeds and every function built on
# them. CPython's random is another generator, so under CPython the model
# below stands in for the module: it follows the published algorithm step by
# step on 32-bit words, and the board's module must print the same. Floats
# are single precision, and a float object keeps 30 bits of one: its two
# lowest mantissa bits become a copy of the two above them (boxed() below).
import os
import struct

try:
    import rainbowio  # only the board has it
    import random
except ImportError:
    class Yasmarang:
        UNSEEDED = 0xEDA4BABA
        M = 0xFFFFFFFF

        def __init__(self):
            self.seed(self.UNSEEDED)

        def seed(self, s):
            self.pad, self.n, self.d, self.dat = s & self.M, 69, 233, 0

        def draw(self):
            if self.pad == self.UNSEEDED:  # the board seeds from its hardware source
                self.pad = int.from_bytes(os.urandom(4), "little")
            t = (self.dat + self.d * self.n + self.pad) & self.M
            self.pad = ((t << 3) | (t >> 29)) & self.M
            self.n = self.pad | 2
            self.d ^= ((t << 2) | (t >> 30)) & self.M
            self.dat = (self.dat ^ (self.d >> 8) ^ self.pad ^ 1) & 0xFF
            return (self.pad ^ (self.pad >> 18) ^ (self.d << 5) ^ (self.dat << 1)) & self.M

        def getrandbits(self, k):
            if not 0 <= k <= 32:
                raise ValueError()
            return self.draw() & ((1 << k) - 1) if k else 0

        def below(self, n):
            mask = 1
            while (n & mask) < n:
                mask = mask << 1 | 1
            while True:
                r = self.draw() & mask
                if r < n:
                    return r

        def randrange(self, start, stop=None, step=1, three=False):
            if stop is None:
                start, stop = 0, start
            if step == 0:
                raise ValueError("randrange step cannot be zero")
            span = stop - start + step - 1 if step > 0 else stop - start + step + 1
            n = abs(span) // abs(step) * (1 if (span >= 0) == (step > 0) else -1)  # C division
            if n <= 0:
                raise ValueError("invalid step" if three else "stop not reachable from start")
            return start + step * self.below(n)

        def randint(self, a, b):
            if b < a:
                raise ValueError()
            return a + self.below(b - a + 1)

        def choice(self, seq):
            if not seq:
                raise IndexError("empty sequence")
            return seq[self.below(len(seq))]

        def raw_random(self):
            bits = 0x3F800000 | (self.draw() & 0x7FFFFF)
            return f32(struct.unpack("<f", struct.pack("<I", bits))[0] - 1.0)

        def random(self):
            return boxed(self.raw_random())

        def uniform(self, a, b):
            return boxed(f32(a + f32(f32(b - a) * self.raw_random())))

    def f32(x):
        return struct.unpack("<f", struct.pack("<f", x))[0]

    def boxed(x):
        b = struct.unpack("<I", struct.pack("<f", x))[0]
        return struct.unpack("<f", struct.pack("<I", (b & ~3) | ((b >> 2) & 3)))[0]

    random = Yasmarang()
    randrange = random.randrange
else:
    def randrange(*args, three=False):
        return random.randrange(*args)


def bits_of(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def attempt(what, fn):
    try:
        print(what, fn())
    except (ValueError, IndexError) as e:
        print(what, type(e).__name__, e)


# Seeds are taken to 32 bits.
for seed in (1, 0, 42, 0xFFFFFFFF, 2**40 + 5, -1, -(2**33) - 7):
    random.seed(seed)
    print(seed, [random.getrandbits(32) for _ in range(6)])

random.seed(7)
print("bits", [random.getrandbits(k) for k in (0, 1, 2, 7, 8, 16, 23, 31, 32)])
for k in (33, -1):
    attempt("getrandbits(%d)" % k, lambda: random.getrandbits(k))

random.seed(2024)
cases = [(10,), (1,), (5, 6), (-5, 5), (0, 10, 3), (10, 0, -3), (0, 1000, 7), (-100, -1, 9),
         (0, 2**31 - 1), (1 - 2**31, 2**31 - 1), (2**30, 2**30 + 3), (100, 90, -1)]
for args in cases:
    print("randrange", args, [randrange(*args, three=len(args) == 3) for _ in range(8)])
for args in [(0,), (5, 5), (5, 1), (0, 10, 0), (0, 10, -1), (10, 0, 2)]:
    attempt("randrange%r" % (args,), lambda: randrange(*args, three=len(args) == 3))

random.seed(99)
for a, b in [(1, 6), (0, 0), (-3, 3), (0, 2**31 - 1), (1 - 2**31, 2**31 - 1)]:
    print("randint", a, b, [random.randint(a, b) for _ in range(6)])
attempt("randint(2, 1)", lambda: random.randint(2, 1))

random.seed(5)
print("choice", [random.choice("abcdefg") for _ in range(10)], [random.choice((None, 1.5, "x")) for _ in range(5)])
attempt("choice('')", lambda: random.choice(""))
attempt("choice([])", lambda: random.choice([]))

# random() has a 23-bit fraction, so scaling by 2**23 is exact on both sides.
random.seed(123)
print("random", [int(random.random() * 8388608) for _ in range(10)])
print("uniform", [hex(bits_of(random.uniform(a, b))) for a, b in [(0, 1), (1, 2), (-5, 5), (10, -10), (3, 3)]])

# Seeding with the power-up pad asks the hardware source for a new one.
random.seed(0xEDA4BABA)
first = [random.getrandbits(32) for _ in range(4)]
random.seed(0xEDA4BABA)
print("reseeded from hardware", first != [random.getrandbits(32) for _ in range(4)])
