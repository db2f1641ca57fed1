# lumarc_bus_device: I2CDevice and SPIDevice over a recording stand-in bus
# (any object with the bus methods serves), to show exactly which calls and
# keywords reach the bus, then over the board's real buses with the EEPROM
# and the SPI memory. The module is this system's own, so the output is in
# the expected file.
import board
import digitalio
import lumarc_bus_device
import lumarc_bus_device.i2c_device
from lumarc_bus_device import spi_device
from lumarc_bus_device.i2c_device import I2CDevice
from lumarc_bus_device.spi_device import SPIDevice

print(lumarc_bus_device.i2c_device.__name__, spi_device.__name__, spi_device is lumarc_bus_device.spi_device)


class Recorder:
    """A bus that logs every call; try_lock fails `busy` times first."""

    def __init__(self, busy=0, present=(0x50,)):
        self.busy = busy
        self.present = present
        self.log = []

    def __getattr__(self, name):
        def method(*args, **kwargs):
            shown = [bytes(a) if isinstance(a, (bytes, bytearray)) else a for a in args]
            self.log.append((name, shown, sorted(kwargs.items())))
            if name == "try_lock":
                self.busy -= 1
                return self.busy < 0
            if name == "probe":
                return args[0] in self.present
        return method

    def show(self, title):
        print(title)
        for entry in self.log:
            print("   ", entry)
        self.log.clear()


bus = Recorder(busy=2)
dev = I2CDevice(bus, 0x150)
bus.show("construct (probes 0x50 after two busy tries):")
with dev as same:
    dev.write(b"abc")
    dev.write(b"abc", start=1, end=3)
    dev.readinto(bytearray(4), end=2147483647)
    dev.write_then_readinto(b"a", bytearray(2), out_end=1, in_start=1)
    print("enter gives the device:", same is dev)
bus.show("with block:")
try:
    I2CDevice(bus, 0x77)
except ValueError as e:
    print(e)
bus.show("failed probe:")
I2CDevice(bus, 0x77, probe=False)
bus.show("no probe: no calls")

cs = digitalio.DigitalInOut(board.CS)
sbus = Recorder(busy=1)
sdev = SPIDevice(sbus, cs, extra_clocks=9, baudrate=250000, polarity=257, phase=1)
print("cs after construction", cs.direction, cs.value)
with sdev as got:
    print("enter gives the bus:", got is sbus, "cs", cs.value)
print("cs after exit", cs.value)
sbus.show("SPIDevice with block:")
high = SPIDevice(Recorder(), cs, cs_active_value=True)
print("active high: cs", cs.value, "until the first exit")
with high:
    print("inside", cs.value)
print("after", cs.value)
with SPIDevice(sbus):
    pass
sbus.show("no chip select, no extra clocks:")
for bad in (board.CS, 3):
    try:
        SPIDevice(sbus, bad)
    except TypeError as e:
        print(e)


class NoProbe:
    def try_lock(self):
        return True

    def unlock(self):
        pass


try:
    I2CDevice(NoProbe(), 0x10)
except AttributeError as e:
    print("AttributeError", e)

# The board's buses.
eeprom = I2CDevice(board.I2C(), 0x50)
with eeprom:
    eeprom.write(b"\x60Tavelo!")
    back = bytearray(7)
    eeprom.write_then_readinto(b"\x60", back)
print(back)
memory = SPIDevice(board.SPI(), cs, baudrate=2000000)
with memory as spi:
    spi.write(b"\x06")
with memory as spi:
    spi.write(b"\x02\x02\x00bus device")
with memory as spi:
    spi.write(b"\x03\x02\x00")
    got = bytearray(10)
    spi.readinto(got)
print(got, board.SPI().frequency)
try:
    board.SPI().write(b"x")
except RuntimeError as e:
    print("after the block:", e)
