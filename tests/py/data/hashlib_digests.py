# hashlib: SHA-1 and SHA-256 digests of inputs around the 64-byte block and
# its 55/56-byte padding boundary, fed whole, in pieces and from different
# buffer types; digest() leaves the running hash as it was.
import hashlib


def pattern(n):
    return bytes((i * 7 + 3) & 0xFF for i in range(n))


inputs = [b"", b"abc", b"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"]
inputs += [pattern(n) for n in (1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000, 4096 + 3)]

for name in ("sha1", "sha256"):
    for data in inputs:
        h = hashlib.new(name, data)
        print(name, len(data), h.digest_size, h.digest().hex())

    # Pieces of every size give the digest of the whole.
    whole = pattern(300)
    expected = hashlib.new(name, whole).digest()
    for step in (1, 3, 63, 64, 65, 299):
        h = hashlib.new(name)
        for i in range(0, len(whole), step):
            h.update(whole[i:i + step])
        print(name, "pieces of", step, h.digest() == expected)

    # A digest does not end the hash: the same digest twice, then more data.
    h = hashlib.new(name, b"abc")
    first = h.digest()
    print(name, "again", h.digest() == first)
    h.update(b"def")
    print(name, "continued", h.digest() == hashlib.new(name, b"abcdef").digest())

    # Any readable buffer, and the data keyword.
    for data in (bytearray(b"xyz"), memoryview(b"--xyz--")[2:5], b"xyz"):
        print(name, type(data).__name__, hashlib.new(name, data).digest().hex())
    print(name, "keyword", hashlib.new(name, data=b"xyz").digest() == hashlib.new(name, b"xyz").digest())
