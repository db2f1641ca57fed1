# SHA-256 (and SHA-1) of buffers: a 64 KiB buffer hashed whole many times,
# fed in 1 KiB pieces, and small messages one after another. Prints the
# digests.
import hashlib

buf = bytes((i * 31 + 7) & 0xFF for i in range(65536))
h = hashlib.new("sha256")
for _ in range(150):
    h.update(buf)
print(h.digest().hex())

h = hashlib.new("sha256")
for i in range(0, len(buf) * 16, 1024):
    h.update(buf[i % len(buf):i % len(buf) + 1024])
print(h.digest().hex())

acc = hashlib.new("sha1")
for i in range(4000):
    acc.update(hashlib.new("sha256", buf[i:i + 64]).digest())
print(acc.digest().hex())
