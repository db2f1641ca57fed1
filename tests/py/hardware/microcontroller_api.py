# microcontroller: the processor's properties (fixed values of this board,
# read afresh each time: uid is a new bytearray per read), the enumerations
# and their printed names, on_next_reset's argument check, interrupt masking
# that nests, and delay_us as a real wait (it times bus signals). The module
# is this system's own, so the output is in the expected file.
import board
import microcontroller
import time

cpu = microcontroller.cpu
print(cpu is microcontroller.cpu, type(cpu) is microcontroller.Processor)
print(cpu.frequency, cpu.temperature, cpu.voltage)
print(cpu.reset_reason, cpu.reset_reason is microcontroller.ResetReason.UNKNOWN)
a, b = cpu.uid, cpu.uid
print(type(a).__name__, len(a), a == b, a is b)
a[0] ^= 0xFF
print(a == cpu.uid)
for attribute in ("frequency", "uid", "reset_reason"):
    try:
        setattr(cpu, attribute, 1)
    except AttributeError as e:
        print(e)

for member in ("POWER_ON", "BROWNOUT", "SOFTWARE", "DEEP_SLEEP_ALARM", "RESET_PIN", "WATCHDOG", "UNKNOWN",
               "RESCUE_DEBUG"):
    print(getattr(microcontroller.ResetReason, member))
for member in ("UF2", "NORMAL", "SAFE_MODE", "BOOTLOADER"):
    print(repr(getattr(microcontroller.RunMode, member)))
print(microcontroller.nvm, microcontroller.watchdog)

# Run modes other than SAFE_MODE change nothing here; anything but a RunMode
# is refused.
for mode in (microcontroller.RunMode.NORMAL, microcontroller.RunMode.BOOTLOADER, microcontroller.RunMode.UF2):
    print(microcontroller.on_next_reset(mode))
for mode in (1, None, "SAFE_MODE", microcontroller.ResetReason.UNKNOWN):
    try:
        microcontroller.on_next_reset(mode)
    except ValueError as e:
        print(repr(mode), e)

microcontroller.disable_interrupts()
microcontroller.disable_interrupts()
microcontroller.enable_interrupts()
microcontroller.enable_interrupts()
print("interrupts balanced")

# The console is also drawn on the display: no redraw may fall inside a wait.
board.DISPLAY.auto_refresh = False
for us in (0, 2000, 20000):
    start = time.monotonic_ns()
    microcontroller.delay_us(us)
    waited = time.monotonic_ns() - start
    # The clock counts in steps of 0.1 ms in the simulator.
    print(us, waited >= us * 1000 - 200_000, waited < us * 1000 + 50_000_000)
for bad in (-1, 1.5, "1"):
    try:
        microcontroller.delay_us(bad)
    except (ValueError, TypeError) as e:
        print(repr(bad), type(e).__name__, e)
