# aesio against published test vectors: the cipher examples of FIPS-197
# (appendix C) and the ECB, CBC and CTR examples of NIST SP 800-38A (appendix
# F), each encrypted and decrypted in one call and block by block. Then the
# mode rules: CBC and CTR carry their IV register from call to call, CTR
# starts each call with a fresh key-stream block, and the argument checks.
# aesio has no CPython counterpart, hence the expected file.
import aesio

h = bytes.fromhex
FIPS_PT = h("00112233445566778899aabbccddeeff")
FIPS = [
    ("FIPS-197 C.1 AES-128", h("000102030405060708090a0b0c0d0e0f"), "69c4e0d86a7b0430d8cdb78070b4c55a"),
    ("FIPS-197 C.2 AES-192", h("000102030405060708090a0b0c0d0e0f1011121314151617"), "dda97ca4864cdfe06eaf70a0ec0d7191"),
    ("FIPS-197 C.3 AES-256", h("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"),
     "8ea2b7ca516745bfeafc49904b496089"),
]

K128 = h("2b7e151628aed2a6abf7158809cf4f3c")
K192 = h("8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b")
K256 = h("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4")
IV = h("000102030405060708090a0b0c0d0e0f")
COUNTER = h("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff")
PT = h("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
       "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710")
SP800_38A = [
    ("F.1.1 ECB-AES128", aesio.MODE_ECB, K128, None,
     "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
     "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4"),
    ("F.1.3 ECB-AES192", aesio.MODE_ECB, K192, None,
     "bd334f1d6e45f25ff712a214571fa5cc974104846d0ad3ad7734ecb3ecee4eef"
     "ef7afd2270e2e60adce0ba2face6444e9a4b41ba738d6c72fb16691603c18e0e"),
    ("F.1.5 ECB-AES256", aesio.MODE_ECB, K256, None,
     "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870"
     "b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7"),
    ("F.2.1 CBC-AES128", aesio.MODE_CBC, K128, IV,
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"),
    ("F.2.3 CBC-AES192", aesio.MODE_CBC, K192, IV,
     "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
     "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd"),
    ("F.2.5 CBC-AES256", aesio.MODE_CBC, K256, IV,
     "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"),
    ("F.5.1 CTR-AES128", aesio.MODE_CTR, K128, COUNTER,
     "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"
     "5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee"),
    ("F.5.3 CTR-AES192", aesio.MODE_CTR, K192, COUNTER,
     "1abc932417521ca24f2b0459fe7e6e0b090339ec0aa6faefd5ccc2c6f4ce8e94"
     "1e36b26bd1ebc670d1bd1d665620abf74f78a7f6d29809585a97daec58c6b050"),
    ("F.5.5 CTR-AES256", aesio.MODE_CTR, K256, COUNTER,
     "601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"
     "2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6"),
]


def crypt(cipher, decrypt, data, step):
    out = bytearray(len(data))
    for i in range(0, len(data), step):
        piece = bytearray(step)
        (cipher.decrypt_into if decrypt else cipher.encrypt_into)(data[i:i + step], piece)
        out[i:i + step] = piece
    return bytes(out)


def report(name, got, want):
    print(name, "ok" if got == want else "got " + got.hex())


for name, key, ct in FIPS:
    report(name + " encrypt", crypt(aesio.AES(key), False, FIPS_PT, 16), h(ct))
    report(name + " decrypt", crypt(aesio.AES(key), True, h(ct), 16), FIPS_PT)

for name, mode, key, iv, ct in SP800_38A:
    steps = (16,) if mode == aesio.MODE_ECB else (64, 16)
    for step in steps:
        tag = "%s by %d" % (name, step)
        report(tag + " encrypt", crypt(aesio.AES(key, mode, iv), False, PT, step), h(ct))
        report(tag + " decrypt", crypt(aesio.AES(key, mode, iv), True, h(ct), step), PT)

# CBC: one call of 32 bytes is two calls of 16.
a, b = aesio.AES(K128, aesio.MODE_CBC, IV), aesio.AES(K128, aesio.MODE_CBC, IV)
print("CBC 32 = 16 + 16", crypt(a, False, PT[:32], 32) == crypt(b, False, PT[:32], 16))

# CTR: 20 bytes at once are 16 then 4; 4 then 16 is not, as the second call
# starts at the next counter block.
def ctr(sizes):
    c = aesio.AES(K128, aesio.MODE_CTR, COUNTER)
    out, pos = b"", 0
    for n in sizes:
        buf = bytearray(n)
        c.encrypt_into(PT[pos:pos + n], buf)
        out, pos = out + bytes(buf), pos + n
    return out

def xor(*parts):
    return bytes(a ^ b ^ c for a, b, c in zip(*parts))

one = ctr([20])
CT = h(SP800_38A[6][4])
print("CTR 20 = 16 + 4", one == ctr([16, 4]), one == CT[:20])
# The second call's 16 bytes take the second key-stream block, PT2 ^ CT2.
print("CTR 4 + 16 differs", one != ctr([4, 16]), ctr([4, 16])[4:] == xor(PT[4:20], PT[16:32], CT[16:32]))

# The counter carries from the last byte toward the first.
c = aesio.AES(K128, aesio.MODE_CTR, b"\x00" * 14 + b"\xff\xff")
buf = bytearray(32)
c.encrypt_into(bytes(32), buf)
e = aesio.AES(K128)
block = bytearray(16)
e.encrypt_into(b"\x00" * 13 + b"\x01\x00\x00", block)
print("CTR carry", buf[16:] == block)

# In place, src being dest.
c = aesio.AES(K128, aesio.MODE_CBC, IV)
buf = bytearray(PT)
c.encrypt_into(buf, buf)
report("CBC in place", bytes(buf), h(SP800_38A[3][4]))

# rekey sets a new key and IV and keeps the mode; no IV means 16 zero bytes.
c = aesio.AES(K256, aesio.MODE_CBC, b"\x55" * 16)
c.rekey(K128, IV)
report("rekey", crypt(c, False, PT, 16), h(SP800_38A[3][4]))
c.rekey(K128)
report("rekey without IV", crypt(c, False, PT[:16], 16), crypt(aesio.AES(K128), False, PT[:16], 16))

# mode is a property; ECB decryption of a CBC block undoes only the cipher.
c = aesio.AES(K128, aesio.MODE_CBC, IV)
print("mode", c.mode, aesio.AES(K128).mode)
c.mode = aesio.MODE_ECB
report("mode set", crypt(c, True, h(SP800_38A[3][4])[:16], 16), bytes(x ^ y for x, y in zip(PT[:16], IV)))
print("constants", aesio.MODE_ECB, aesio.MODE_CBC, aesio.MODE_CTR, aesio.block_size, aesio.key_size)
print("ignored arguments", crypt(aesio.AES(K128, aesio.MODE_ECB, None, 5, 128), False, PT[:16], 16) == h(SP800_38A[0][4])[:16])


def attempt(what, fn):
    try:
        fn()
        print(what, "no error")
    except (ValueError, NotImplementedError) as e:
        print(what, type(e).__name__, e)


for n in (0, 15, 17, 31, 33):
    attempt("key of %d" % n, lambda: aesio.AES(bytes(n)))
attempt("rekey with key of 8", lambda: aesio.AES(K128).rekey(bytes(8)))
for n in (0, 15, 17):
    attempt("IV of %d" % n, lambda: aesio.AES(K128, aesio.MODE_CBC, bytes(n)))
for mode in (0, 3, 4, 5, 7):
    attempt("mode %d" % mode, lambda: aesio.AES(bytes(16), mode=mode))
c = aesio.AES(K128)
attempt("mode set to 3", lambda: setattr(c, "mode", 3))
print("mode kept", c.mode)
attempt("lengths 16 and 32", lambda: c.encrypt_into(bytes(16), bytearray(32)))
for n in (0, 15, 32):
    attempt("ECB %d bytes" % n, lambda: aesio.AES(K128).encrypt_into(bytes(n), bytearray(n)))
for n in (0, 15, 17, 48):
    attempt("CBC %d bytes" % n, lambda: aesio.AES(K128, aesio.MODE_CBC, IV).decrypt_into(bytes(n), bytearray(n)))
for n in (0, 1, 15, 17):
    attempt("CTR %d bytes" % n, lambda: aesio.AES(K128, aesio.MODE_CTR, IV).encrypt_into(bytes(n), bytearray(n)))
