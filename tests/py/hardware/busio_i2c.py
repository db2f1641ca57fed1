# busio.I2C on the board's bus (board.I2C()): the singleton and its aliases,
# the lock (held twice, given back level by level), scan and probe, the
# EEPROM at 0x50 (page writes that wrap within an 8-byte page, reads that
# run on) and the temperature sensor at 0x48 (a register it refuses), buffer
# slices with negative and oversized bounds, and the errors. The module is
# this system's own, so the output is in the expected file.
import array
import board
import busio

i2c = board.I2C()
print("same object:", all(f() is i2c for f in (board.I2C, board.IIC1, board.RENESAS_MIPI_I2C, board.DVP_20PIN_I2C)))
print(type(i2c) is busio.I2C)

# Every method but the lock's needs the lock, checked before the arguments.
for name, call in (("scan", lambda: i2c.scan()), ("probe", lambda: i2c.probe(0x50)),
                   ("writeto", lambda: i2c.writeto(0x50, None)),
                   ("readfrom_into", lambda: i2c.readfrom_into()),
                   ("writeto_then_readfrom", lambda: i2c.writeto_then_readfrom(1, 2, 3))):
    try:
        call()
    except RuntimeError as e:
        print(name, "RuntimeError:", e)

print("try_lock twice:", i2c.try_lock(), i2c.try_lock())
i2c.unlock()
print("still locked after one unlock:", i2c.scan())
i2c.unlock()
try:
    i2c.scan()
except RuntimeError as e:
    print("after two unlocks:", e)
i2c.unlock()  # one too many changes nothing
print(i2c.try_lock())

print("probe:", [(a, i2c.probe(a)) for a in (0x48, 0x50, 0x51, 0x150)])


def eeprom_read(addr, n):
    buf = bytearray(n)
    i2c.writeto_then_readfrom(0x50, bytes([addr]), buf)
    return bytes(buf)


# An erased chip reads 0xFF; a write lands within its page and wraps there.
print(eeprom_read(0x20, 4))
i2c.writeto(0x50, bytes([0x20]) + b"ABCD")
print(eeprom_read(0x20, 5))
i2c.writeto(0x50, bytes([0x2E]) + b"wxyz")  # 0x2E, 0x2F, then 0x28, 0x29
print(eeprom_read(0x28, 8))
# An address-only write sets the read position for a plain read.
i2c.writeto(0x50, b"\x21")
buf = bytearray(3)
i2c.readfrom_into(0x50, buf)
print(buf)
# Reads run on past the end of the chip to its start.
i2c.writeto(0x50, b"\x00" + b"0123")
print(eeprom_read(0xFE, 4))
# writeto_then_readfrom with nothing to write reads from the current position.
buf = bytearray(2)
i2c.writeto_then_readfrom(0x50, b"", buf)
print(buf)

# Slices: start and end count in elements; negatives count from the end.
# Each read fills only its slice of a buffer of dots, from 0x20 ("ABCD").
for start, end in ((0, 2147483647), (-2, 2147483647), (1, 100), (4, 2), (-9, 3), (2, -1)):
    buf = bytearray(b"......")
    i2c.writeto(0x50, b"\x20")
    try:
        i2c.readfrom_into(0x50, buf, start=start, end=end)
    except ValueError as e:
        print(start, end, e)
        continue
    print(start, end, buf)
# A write slice may leave out the leading bytes (here a stale word address).
i2c.writeto(0x50, b"\x99\x30xyz", start=1, end=4)
print(eeprom_read(0x30, 3))
wide = array.array("H", [0x4142, 0x4344, 0x4546])
i2c.writeto(0x50, b"\x30")
i2c.readfrom_into(0x50, wide, start=1, end=2)
print([hex(v) for v in wide])  # element 1 holds "xy" in the processor's byte order

# The sensor: two temperature bytes (1/256 degree), then configuration and
# identity; the temperature register cannot be written.
buf = bytearray(4)
i2c.writeto_then_readfrom(0x48, b"\x00", buf)
print("temperature", (buf[0] << 8 | buf[1]) / 256, "config", buf[2], "id", hex(buf[3]))
i2c.writeto(0x48, b"\x01\x01")
i2c.writeto_then_readfrom(0x48, b"\x01", buf, in_end=1)
print("config now", buf[0])
for bad in (b"\x00\x12", b"\x07"):
    try:
        i2c.writeto(0x48, bad)
    except OSError as e:
        print("refused", bad, e.errno)

for name, call in (("nobody at 0x33", lambda: i2c.writeto(0x33, b"x")),
                   ("read from nobody", lambda: i2c.readfrom_into(0x33, bytearray(1))),
                   ("empty read", lambda: i2c.readfrom_into(0x50, bytearray(0))),
                   ("empty in slice", lambda: i2c.writeto_then_readfrom(0x50, b"", bytearray(4), in_start=4)),
                   ("read into bytes", lambda: i2c.readfrom_into(0x50, b"abc")),
                   ("pins", lambda: busio.I2C(board.SCL, board.SDA)),
                   ("not a pin", lambda: busio.I2C(1, board.SDA))):
    try:
        call()
        print(name, "no error")
    except Exception as e:
        print(name, type(e).__name__, e.args)
i2c.unlock()
with i2c as same:
    print(same is i2c)
i2c.deinit()
print(i2c.try_lock())
i2c.unlock()
