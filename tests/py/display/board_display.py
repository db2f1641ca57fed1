# board.DISPLAY from Python: its size and rotation rules, the properties it
# refuses, root groups, and pixels of small scenes read back row by row with
# fill_row. displayio has no CPython counterpart, so the expected output is
# written out beside this program.
import board
import displayio
import zephyr_display

d = board.DISPLAY


def attempt(what, f):
    try:
        print(what, "->", f())
    except Exception as e:
        print(what, "->", type(e).__name__, e)


def rotate(r):
    d.rotation = r
    return d.rotation, d.width, d.height


print(type(d).__name__, d.width, d.height, d.rotation, d.auto_refresh, d.root_group is displayio.TAVELO_TERMINAL)
for r in (90, 180, 270, -90, 450, 0):
    print(r, rotate(r))
for what, f in (
    ("rotation 45", lambda: rotate(45)),
    ("brightness", lambda: d.brightness),
    ("set brightness", lambda: setattr(d, "brightness", 0.5)),
    ("brightness out of range", lambda: setattr(d, "brightness", 1.5)),
    ("show", lambda: d.show(displayio.Group())),
    ("make a display", lambda: zephyr_display.Display()),
    ("root a palette", lambda: setattr(d, "root_group", displayio.Palette(1))),
    ("width is read-only", lambda: setattr(d, "width", 10)),
):
    attempt(what, f)
print(d.rotation, d.width)

# One group shown at a time, and never one inside another group.
outer, inner = displayio.Group(), displayio.Group()
outer.append(inner)
attempt("root inside a group", lambda: setattr(d, "root_group", inner))
d.root_group = outer
d.root_group = outer
print(d.root_group is outer)
attempt("root shown joins a group", lambda: displayio.Group().append(outer))
d.root_group = None
print(d.root_group)
displayio.Group().append(outer)
print("joined after leaving")

d.auto_refresh = False
print(d.auto_refresh, d.refresh(), d.refresh(target_frames_per_second=None))


# Pixels: RGB565 values of one row, in the processor's byte order.
def pixels(y, xs):
    row = d.fill_row(y, bytearray(d.width * 2))
    return [hex(row[2 * x] | row[2 * x + 1] << 8) for x in xs]


def solid(w, h, colour, transparent=False):
    p = displayio.Palette(1)
    p[0] = colour
    if transparent:
        p.make_transparent(0)
    return displayio.TileGrid(displayio.Bitmap(w, h, 1), pixel_shader=p)


# A grid at x = 10 in a group of scale 2 at x = 5 starts at 25 and is twice
# its width; pixels no layer covers stay as the buffer had them (0 here).
root = displayio.Group()
g = displayio.Group(scale=2, x=5, y=3)
red = solid(4, 2, 0xFF0000)
red.x = 10
g.append(red)
root.append(g)
d.root_group = root
print(pixels(3, (24, 25, 32, 33)), pixels(6, (25,)), pixels(7, (25,)), pixels(2, (25,)))

# A transparent entry over another grid shows the lower one.
blue = solid(40, 40, 0x0000FF)
top = displayio.TileGrid(displayio.Bitmap(2, 1, 2), pixel_shader=displayio.Palette(2))
top.pixel_shader[1] = 0x00FF00
top.pixel_shader.make_transparent(0)
top.bitmap[1] = 1
root.insert(0, blue)
root.append(top)
print(pixels(0, (0, 1, 2)), pixels(3, (0, 25)))

# Flips and transposition of a 2 x 1 bitmap with values 0 and 1.
two = displayio.Palette(2)
two[0] = 0xFFFFFF
two[1] = 0x0000FF
pair = displayio.Bitmap(2, 1, 2)
pair[1] = 1
flip = displayio.TileGrid(pair, pixel_shader=two, x=100, y=0)
show = displayio.Group()
show.append(flip)
d.root_group = show
for flags in ((), ("flip_x",), ("transpose_xy",), ("transpose_xy", "flip_x")):
    for name in ("flip_x", "flip_y", "transpose_xy"):
        setattr(flip, name, name in flags)
    print(flags, pixels(0, (100, 101)), pixels(1, (100,)))

# Hidden layers draw nothing; the group's scale and position move its layers.
flip.hidden = True
print(pixels(0, (100,)))
flip.hidden = False
show.hidden = True
print(pixels(0, (100,)))
show.hidden = False
show.scale = 3
show.x = -290
print(pixels(0, (9, 10, 12, 13, 15)), pixels(2, (10,)), pixels(3, (10,)))

# fill_row's rows are the panel's own. Turned by 90 degrees, panel row y
# shows scene column y, and scene row v lies at panel x = 479 - v.
d.rotation = 90
print(d.width, d.height, pixels(10, (473, 474, 476, 477, 479)), pixels(9, (479,)))

# Converters turn packed colours from a bitmap into pixels.
packed = displayio.Bitmap(3, 1, 65536)
packed[0], packed[1], packed[2] = 0xF800, 0x07E0, 0x001F
cc = displayio.TileGrid(packed, pixel_shader=displayio.ColorConverter(input_colorspace=displayio.Colorspace.BGR565))
d.rotation = 0
d.root_group = displayio.Group()
d.root_group.append(cc)
print(pixels(0, (0, 1, 2)))
attempt("fill_row past the bottom", lambda: d.fill_row(d.height, bytearray(960)))
attempt("fill_row small buffer", lambda: d.fill_row(0, bytearray(958)))
attempt("fill_row not a bytearray", lambda: d.fill_row(0, displayio.Bitmap(480, 1, 65536)))
# A bitmap deinitialised while a grid shows it leaves the grid drawing
# nothing (fill_row leaves the buffer as it was there); refreshing goes on.
packed.deinit()
print(pixels(0, (0, 1, 2)), d.refresh())
# The built-in font's bitmap is the firmware's: deinit leaves it whole.
import terminalio

terminalio.FONT.bitmap.deinit()
print(terminalio.FONT.bitmap.width, terminalio.FONT.bitmap[0, 0], terminalio.FONT.get_glyph(65) is not None)
d.auto_refresh = True
print(d.auto_refresh, d.refresh())

# One display at a time: another needs the board's released first.
import framebufferio

attempt("second display", lambda: framebufferio.FramebufferDisplay(displayio.Palette(1)))
displayio.release_displays()
print(board.DISPLAY)
attempt("not a framebuffer", lambda: framebufferio.FramebufferDisplay(displayio.Palette(1)))
attempt("framebuffer rotation 45", lambda: framebufferio.FramebufferDisplay(displayio.Palette(1), rotation=45))
