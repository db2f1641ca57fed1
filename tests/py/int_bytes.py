# int.to_bytes and int.from_bytes with both byte orders, signed and unsigned,
# at lengths around each value's size, for small and heap integers.

VALUES = [0, 1, 127, 128, 255, 256, 32767, 32768, 65535, 65536, 2 ** 24 - 1, 2 ** 30 - 1, 2 ** 30, 2 ** 31 - 1,
          2 ** 31, 2 ** 32 - 1, 2 ** 32, 2 ** 40, 2 ** 63 - 1, 2 ** 63, 2 ** 64 - 1, 2 ** 64, 2 ** 100 + 7,
          0x0102030405060708090A0B0C0D0E0F]
for v in [1, 127, 128, 129, 255, 256, 32767, 32768, 32769, 65536, 2 ** 30, 2 ** 31, 2 ** 31 + 1, 2 ** 32,
          2 ** 63, 2 ** 63 + 1, 2 ** 64, 2 ** 100 + 7, 0x0102030405060708090A0B0C0D0E0F]:
    VALUES.append(-v)

for x in VALUES:
    size = (x.bit_length() + 7) // 8
    lengths = [1, 2, 3, 4, 5, 8, 9, size + 1]
    if size > 1:
        lengths.append(size - 1)
    if size > 0:
        lengths.append(size)
    if x >= 0:
        # CPython gives b'' for (-1).to_bytes(0, signed=True); int_errors.py has ours.
        lengths.append(0)
    for n in lengths:
        for order in ["little", "big"]:
            for signed in [False, True]:
                try:
                    b = x.to_bytes(n, order, signed=signed)
                    print(x, n, order, signed, b, int.from_bytes(b, order))
                except OverflowError:
                    print(x, n, order, signed, "OverflowError")

print((255).to_bytes(1, "big"), (0).to_bytes(0), (-1).to_bytes(2, "little", signed=True), (2 ** 40).to_bytes(8, "little"))
print((1).to_bytes(), (513).to_bytes(2), (513).to_bytes(2, byteorder="little"),
      (-2).to_bytes(length=3, byteorder="big", signed=True), (2 ** 64).to_bytes(9, "big"))
print(int.from_bytes(b"\x01\x00", "little"), int.from_bytes(b"\x01\x00", "big"), int.from_bytes(b"\x01\x00"),
      int.from_bytes(b"\xff\xff\xff\xff\xff\xff\xff\xff", "big"), int.from_bytes(b""),
      int.from_bytes(b"\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x05"), int.from_bytes(bytes=b"\x05", byteorder="little"))
print(int.from_bytes(b"\x3f\xff\xff\xff"), int.from_bytes(b"\x40\x00\x00\x00"), int.from_bytes(b"\x00\x40\x00\x00\x00"),
      int.from_bytes(b"\xff\xff\xff\x3f", "little"), int.from_bytes(b"\x00\x00\x00\x40", "little"),
      int.from_bytes(b"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11", "little"))
