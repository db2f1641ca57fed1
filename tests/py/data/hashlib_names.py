# hashlib.new knows exactly "sha1" and "sha256" (CPython knows many more
# names and any case), and takes data only as a buffer.
import hashlib

for name in ("sha1", "sha256", "md5", "SHA256", "sha-256", "sha224", ""):
    try:
        print(name, hashlib.new(name).digest_size)
    except ValueError as e:
        print(name, "ValueError", e)
for args in ((b"sha1",), ("sha1", 5)):
    try:
        hashlib.new(*args)
    except TypeError:
        print(args, "TypeError")
h = hashlib.new("sha1")
try:
    h.update(None)
except TypeError:
    print("update(None) TypeError")
