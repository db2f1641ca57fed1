# rotaryio.IncrementalEncoder on P0_00 (A) and P0_01 (B). A second
# DigitalInOut on each pin plays the encoder's switches: as outputs they
# drive the lines, and every edge reaches the encoder's pin interrupts.
# Detents forward and back with the default divisor, every transition with
# divisor 1, bounces that cancel out, position and divisor settable, the
# divisor's range, use after deinit, and edges after deinit that count for
# nothing, and an encoder the collector takes that leaves no callback behind
# (edges on its pins then write nothing into the memory it had). The module
# is this system's own, so the output is in the expected
# file.
import digitalio
import gc
import microcontroller
import rotaryio

pin_a = microcontroller.pin.P0_00
pin_b = microcontroller.pin.P0_01
a = digitalio.DigitalInOut(pin_a)
b = digitalio.DigitalInOut(pin_b)
enc = rotaryio.IncrementalEncoder(pin_a, pin_b)
print(enc.position, enc.divisor)


def take_lines():
    # The encoder rests with both lines high (its pull-ups); taking them as
    # outputs at that level makes no edge.
    a.switch_to_output(True)
    b.switch_to_output(True)


take_lines()

# States are (A << 1) | B; one detent forward from rest is 3 1 0 2 3.
FORWARD = (1, 0, 2, 3)
BACKWARD = (2, 0, 1, 3)


def go(states, lines=None):
    line_a, line_b = lines or (a, b)
    for s in states:
        line_a.value = bool(s & 2)
        line_b.value = bool(s & 1)


go(FORWARD)
print("forward", enc.position)
go(FORWARD * 2)
print("forward twice more", enc.position)
go(BACKWARD)
print("back", enc.position)
go((1, 3, 1, 3))  # contact bounce: back and forth
print("bounce", enc.position)
go((1, 0))  # half a detent, then back
go((1, 3))
print("half and back", enc.position)

enc.position = 10
go(FORWARD)
print("from 10", enc.position)
enc.divisor = 1
go(FORWARD)
print("divisor 1", enc.position, enc.divisor)
go((2,))
print("one transition back", enc.position)
go((3,))
print("and forward", enc.position)

for bad in (0, -1, 128, 200):
    try:
        enc.divisor = bad
    except ValueError as e:
        print(bad, e)
try:
    rotaryio.IncrementalEncoder(pin_a, pin_b, divisor=0)
except ValueError as e:
    print("constructor:", e)
try:
    rotaryio.IncrementalEncoder(pin_a, 3)
except TypeError as e:
    print(e)

# A second encoder on P0_02 and P0_03 counts on its own.
pins_2 = (microcontroller.pin.P0_02, microcontroller.pin.P0_03)
lines_2 = [digitalio.DigitalInOut(p) for p in pins_2]
with rotaryio.IncrementalEncoder(*pins_2, divisor=2) as two:
    for line in lines_2:
        line.switch_to_output(True)
    go(FORWARD, lines_2)
    print("divisor 2", two.position, "and the first encoder", enc.position)
go(FORWARD, lines_2)
try:
    two.position
except ValueError:
    print("the second is gone after its with block")
enc.deinit()
enc.deinit()
go(FORWARD)
for name in ("position", "divisor"):
    try:
        getattr(enc, name)
    except ValueError as e:
        print(name, e)

# Forgotten without deinit: the finaliser takes its callbacks out of the
# driver, so edges write nothing into the memory it had, now other objects'.
pins_3 = (microcontroller.pin.P0_04, microcontroller.pin.P0_05)
lines_3 = [digitalio.DigitalInOut(p) for p in pins_3]
forgotten = rotaryio.IncrementalEncoder(*pins_3, divisor=1)
for line in lines_3:
    line.switch_to_output(True)
forgotten = None
gc.collect()
junk = [bytearray(b"\xa5" * 44) for _ in range(64)]
go(FORWARD * 3, lines_3)
print("memory untouched:", all(j == b"\xa5" * 44 for j in junk))
