# busio.SPI on the board's bus (board.SPI()) with the 25-series memory whose
# select line is board.CS: the lock, configure's checks and the two
# configuration records (frequency reads back the setting in force), the
# memory's commands through write, readinto (with and without write_value)
# and write_readinto, a chip that does not answer in a mode it cannot take,
# and the errors. The module is this system's own, so the output is in the
# expected file.
import board
import busio
import digitalio

spi = board.SPI()
print("same object:", all(f() is spi for f in (board.SPI, board.SPI1, board.MIKROBUS_SPI)))
print("frequency", spi.frequency)
for name, call in (("configure", lambda: spi.configure(baudrate=1)), ("write", lambda: spi.write()),
                   ("readinto", lambda: spi.readinto(bytearray(1))),
                   ("write_readinto", lambda: spi.write_readinto(b"", bytearray(0)))):
    try:
        call()
    except RuntimeError as e:
        print(name, "RuntimeError:", e)
print(spi.try_lock(), spi.try_lock())
spi.unlock()

for kwargs in ({"bits": 16}, {"bits": 7}, {"polarity": 2}, {"phase": -1}, {"baudrate": 0}):
    try:
        spi.configure(**kwargs)
    except ValueError as e:
        print(kwargs, e)
spi.configure(baudrate=1000000)
print("frequency", spi.frequency)
spi.configure(baudrate=1000000)
print("frequency", spi.frequency)
spi.configure(baudrate=4000000, polarity=1, phase=1)
print("frequency", spi.frequency)

cs = digitalio.DigitalInOut(board.CS)
cs.switch_to_output(value=True)


def command(out, n_in=0, write_value=0):
    cs.value = False
    spi.write(out)
    got = bytearray(n_in)
    if n_in:
        spi.readinto(got, write_value=write_value)
    cs.value = True
    return bytes(got)


print("status", command(b"\x05", 1))
command(b"\x06")
print("status after WREN", command(b"\x05", 1))
command(b"\x02\x01\x00hello")
print("status after a write", command(b"\x05", 1))
print(command(b"\x03\x01\x00", 5))
print(command(b"\x03\x01\x01", 3, write_value=0x1AB))  # the low byte goes out
# A write without WREN changes nothing.
command(b"\x02\x01\x00HELLO")
print(command(b"\x03\x01\x00", 5))
# A page write wraps within its 32 bytes.
command(b"\x06")
command(b"\x02\x01\x1e" + b"WXYZ")
print(command(b"\x03\x01\x1e", 2), command(b"\x03\x01\x00", 3))
# Full duplex: the command goes out while the answer comes back.
out = bytearray(b"\x03\x01\x00\x00\x00\x00")
back = bytearray(6)
cs.value = False
spi.write_readinto(out, back)
cs.value = True
print(back)
# Slices of equal length only, and empty ones touch nothing.
cs.value = False
spi.write_readinto(b"\x03\x01\x00\x00\x00", back, in_start=1)
cs.value = True
print(back)
for a, b in ((bytearray(4), bytearray(3)), (b"abc", bytearray(6))):
    try:
        spi.write_readinto(a, b)
    except ValueError as e:
        print(len(a), len(b), e)
spi.write(b"")
spi.readinto(bytearray(4), start=4)

# Modes 1 and 2 are not the memory's: it does not answer (MISO idles high).
spi.configure(baudrate=1000000, phase=1)
print("mode 1", command(b"\x03\x01\x00", 3))
spi.configure(baudrate=20000000)
print("too fast", command(b"\x03\x01\x00", 3))
spi.configure(baudrate=1000000)
print("mode 0", command(b"\x03\x01\x00", 3))
# Nothing selected: the bus reads its idle level.
idle = bytearray(2)
spi.readinto(idle)
print(idle)

for name, call in (("no data pin", lambda: busio.SPI(board.SCK)),
                   ("pins", lambda: busio.SPI(board.SCK, MOSI=board.MOSI)),
                   ("MISO only", lambda: busio.SPI(board.SCK, None, board.MISO)),
                   ("not a pin", lambda: busio.SPI(board.SCK, 5)),
                   ("write from int", lambda: spi.write(5))):
    try:
        call()
    except Exception as e:
        print(name, type(e).__name__, e.args)
spi.unlock()
