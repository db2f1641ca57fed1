# Packing and unpacking binary records in a loop: struct.pack and unpack of a
# mixed little-endian record, pack_into and unpack_from at offsets of one
# buffer, big-endian 64-bit fields and half floats. Prints one checksum.
import struct


def records(n):
    buf = bytearray(16 * 64)
    total = 0
    seed = 1
    for i in range(n):
        seed = (seed * 1103515245 + 12345) & 0x3FFFFFFF
        a = seed & 0xFFFF
        b = (seed >> 8) & 0x7FFF
        data = struct.pack("<HhIf", a, -b, seed, (a & 255) * 0.5)
        x, y, z, f = struct.unpack("<HhIf", data)
        off = (i & 63) * 16
        struct.pack_into(">Qhe", buf, off, z * 3, y, f)
        q, h, e = struct.unpack_from(">Qhe", buf, off)
        total = (total + x + y + q + h + int(e) + len(data)) & 0xFFFFFFFF
    return total


print(records(40000))
