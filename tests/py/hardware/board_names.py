# board and microcontroller.pin: every board name with the chip pin it is,
# names listed twice resolving to their first entry (board.SCL is P4_00, not
# P7_04), every chip pin present once, in order, and how pins print (their
# first board name that still resolves to them), and board.DISPLAY: the
# display slot, the board display until it is released. These modules are
# this system's own, so the output is in the expected file.
import board
import displayio
import microcontroller

chip_names = [n for n in dir(microcontroller.pin) if n.startswith("P")]
print(len(chip_names), chip_names[0], chip_names[-1])


def chip_name(pin):
    found = [n for n in chip_names if getattr(microcontroller.pin, n) is pin]
    return found[0] if len(found) == 1 else found


for name in dir(board):
    value = getattr(board, name)
    if isinstance(value, microcontroller.Pin):
        print(name, chip_name(value))
print("board_id", board.board_id)
print("DISPLAY", board.DISPLAY, type(board.DISPLAY).__name__)
slot = board.DISPLAY
displayio.release_displays()
print("released", board.DISPLAY, type(board.DISPLAY).__name__, board.DISPLAY is slot)

for pin in (board.SCL, board.LED0, microcontroller.pin.P7_04, microcontroller.pin.P0_00, board.DISP_RST):
    print(repr(pin), str(pin))

print(board.LED is board.LED1 is board.LED0 is microcontroller.pin.P6_00)
print({board.LED: "led"}[microcontroller.pin.P6_00])
print(type(board.SCL) is microcontroller.Pin, microcontroller.pin)

for make in (lambda: microcontroller.Pin(), lambda: board.NOPE, lambda: setattr(board, "SCL", 1)):
    try:
        make()
    except Exception as e:
        print(type(e).__name__, e)
