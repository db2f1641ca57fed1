# digitalio.DigitalInOut: direction, value, pull and drive mode as a program
# sees them, on pins nothing outside drives (a floating input reads low in
# the simulator); the errors each wrong use raises; the enumerations; use
# after deinit. The module is this system's own, so the output is in the
# expected file.
import board
import digitalio
from digitalio import Direction, DriveMode, Pull

d = digitalio.DigitalInOut(board.PWM)
print(d.direction, d.pull, d.value)

# (what to do, what to read back)
steps = [
    ("d.switch_to_output(True)", "d.direction, d.value, d.drive_mode"),
    ("d.value = 0", "d.value"),
    ("d.value = [1]", "d.value"),
    ("d.drive_mode = DriveMode.OPEN_DRAIN", "d.drive_mode, d.value"),
    ("d.drive_mode = 5", "d.drive_mode"),
    ("d.switch_to_output(value=True, drive_mode=DriveMode.OPEN_DRAIN)", "d.drive_mode, d.value"),
    ("d.switch_to_input()", "d.direction, d.pull, d.value"),
    ("d.switch_to_input(Pull.UP)", "d.pull, d.value"),
    ("d.pull = Pull.DOWN", "d.pull, d.value"),
    ("d.pull = None", "d.pull, d.value"),
    ("d.switch_to_input(pull=Pull.UP)", "d.value"),
    ("d.direction = Direction.OUTPUT", "d.direction, d.value, d.drive_mode"),
    ("d.direction = Direction.INPUT", "d.direction, d.pull"),
]
for action, readback in steps:
    exec(action)
    print(action, "->", eval(readback))

# Wrong uses: (direction to be in first, the statement)
wrong = [
    ("input", "d.value = True"),
    ("input", "d.drive_mode"),
    ("input", "d.drive_mode = DriveMode.PUSH_PULL"),
    ("output", "d.pull"),
    ("output", "d.pull = Pull.UP"),
    ("input", "d.pull = 1"),
    ("input", "d.switch_to_input(pull=DriveMode.PUSH_PULL)"),
    ("input", "d.direction = 1"),
    ("input", "d.direction = Pull.UP"),
    ("input", "d.switch_to_output(drive_mode=DriveMode.OPEN_DRAIN, value=1, extra=2)"),
    ("input", "digitalio.DigitalInOut()"),
    ("input", "digitalio.DigitalInOut(board.LED, board.LED)"),
    ("input", "digitalio.DigitalInOut(pin=board.LED)"),
    ("input", "digitalio.DigitalInOut(5)"),
    ("input", "digitalio.DigitalInOut(None)"),
    ("input", "Pull()"),
]
for direction, statement in wrong:
    if direction == "input":
        d.switch_to_input()
    else:
        d.switch_to_output()
    try:
        exec(statement)
        print(statement, "raised nothing")
    except Exception as e:
        print(statement, "->", type(e).__name__, e)

# Two objects on one pin both work.
a = digitalio.DigitalInOut(board.LED2)
b = digitalio.DigitalInOut(board.LED2)
a.switch_to_output(True)
b.switch_to_input()
print(b.value, a.value)

print(Pull.UP, repr(Pull.DOWN), Direction.INPUT, DriveMode.OPEN_DRAIN)
print(Pull.UP is digitalio.Pull.UP, Pull.UP == Pull.DOWN, type(Pull.UP) is Pull)
print(sorted(n for n in dir(Pull) if not n.startswith("_")))

with digitalio.DigitalInOut(board.CS) as c:
    c.switch_to_output(True)
    print(c.value)
d.deinit()
d.deinit()
for use in ("c.value", "d.value", "d.direction", "d.pull", "d.switch_to_input()", "d.switch_to_output()",
            "d.direction = Direction.OUTPUT"):
    try:
        exec(use)
        print(use, "raised nothing")
    except ValueError as e:
        print(use, "->", e)
