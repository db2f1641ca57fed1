# Processing bytes in a bytearray: filling one from a generator, a running
# checksum by indexing, in-place transformation by item stores, searching and
# splitting, slices and slice stores of several lengths, memoryview windows
# and append/extend growth. Prints one checksum.


def fill(n):
    seed = 7
    out = bytearray()
    for _ in range(n):
        seed = (seed * 75 + 74) % 65537
        out.append(seed & 0xFF)
    return out


def checksum(b):
    a, s = 1, 0
    for i in range(len(b)):
        a = (a + b[i]) % 65521
        s = (s + a) % 65521
    return (s << 16) | a


def transform(b):
    for i in range(len(b)):
        b[i] = (b[i] ^ 0x5A) & 0xFF
    return b


def search(b):
    found = 0
    for needle in (b"\x00", b"\xff\x00", b"ab", bytes(b[100:103])):
        found += b.count(needle) + b.find(needle)
    return found + len(b.split(b"\x10"))


def slicing(b):
    total = 0
    for k in range(0, len(b) - 64, 64):
        chunk = b[k:k + 64]
        total += chunk[0] + chunk[-1] + len(chunk)
        b[k:k + 4] = chunk[60:64]
    b[100:200] = bytes(300)
    b[0:1000] = b[500:600]
    return total + len(b)


def windows(b):
    m = memoryview(b)
    total = 0
    for k in range(0, len(m) - 16, 16):
        w = m[k:k + 16]
        total += w[3] + w[15]
        w[0] = w[1]
    return total


def grow():
    b = bytearray()
    for i in range(20000):
        b.append(i & 0xFF)
        if i % 100 == 0:
            b.extend(b"growth")
    b += b[:1000]
    return len(b) + checksum(b[:5000])


data = fill(60000)
print(checksum(data) ^ checksum(transform(data)), search(data), slicing(data), windows(data), grow())
