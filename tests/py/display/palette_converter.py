# Palettes and colour converters from Python: the colour forms a palette
# entry takes, transparency, and every input colour space of a converter
# against a reference conversion written out here. displayio has no CPython
# counterpart, so the expected output is written out beside this program.
import displayio

CS = displayio.Colorspace


def attempt(what, f):
    try:
        print(what, "->", f())
    except Exception as e:
        print(what, "->", type(e).__name__, e)


p = displayio.Palette(4)
print(len(p), bool(p), p.dither, [p[i] for i in range(4)])
forms = (0x123456, (255, 0, 0), [1, 2, 3, 4], b"\xff\x00\x00", b"\x0a\x0b\x0c\x0d")
for form in forms:
    p[1] = form
    print(hex(p[1]))
p[-1] = 0x00FF00
print(hex(p[3]))


def store(index, value):
    p[index] = value


for what, index, value in (
    ("two bytes", 0, b"\xff\x00"),
    ("five-tuple", 0, (1, 2, 3, 4, 5)),
    ("byte out of range", 0, (256, 0, 0)),
    ("too big", 0, 0x1000000),
    ("negative", 0, -1),
    ("float", 0, 1.5),
    ("str", 0, "red"),
    ("index past end", 4, 0),
    ("slice", slice(0, 2), 0),
):
    attempt(what, lambda: store(index, value))

p.make_transparent(2)
print(p.is_transparent(2), p.is_transparent(1))
p.make_opaque(2)
print(p.is_transparent(2))
attempt("transparent past end", lambda: p.make_transparent(4))
attempt("opaque negative", lambda: p.is_transparent(-1))
attempt("no colours", lambda: displayio.Palette(0))
attempt("positional dither", lambda: displayio.Palette(2, True))
p.dither = True
print(displayio.Palette(2, dither=True).dither, p.dither)


# Reference: each input space to a 24-bit colour, then to RGB565.
def widen5(f):
    return f << 3 | f >> 2


def swap16(v):
    return (v & 0xFF) << 8 | (v >> 8) & 0xFF


def to888(space, v):
    if space in ("RGB565_SWAPPED", "RGB555_SWAPPED", "BGR565_SWAPPED", "BGR555_SWAPPED"):
        v = swap16(v)
        space = space[:-8]
    if space == "RGB888":
        return v
    if space == "L8":
        v &= 0xFF
        return v << 16 | v << 8 | v
    if space.endswith("565"):
        hi, g, lo = (v >> 11 & 0x1F) << 3, (v >> 5 & 0x3F) << 2, (v & 0x1F) << 3
    else:
        hi, g, lo = widen5(v >> 10 & 0x1F), widen5(v >> 5 & 0x1F), widen5(v & 0x1F)
    r, b = (hi, lo) if space.startswith("RGB") else (lo, hi)
    return r << 16 | g << 8 | b


def to565(c):
    return (c >> 19 & 0x1F) << 11 | (c >> 10 & 0x3F) << 5 | (c >> 3 & 0x1F)


names = ("RGB888", "RGB565", "RGB555", "RGB565_SWAPPED", "RGB555_SWAPPED",
         "BGR565", "BGR555", "BGR565_SWAPPED", "BGR555_SWAPPED", "L8")
samples = (0, 0xFFFF, 0xF800, 0x07E0, 0x001F, 0x7C00, 0x03E0, 0x1234, 0xABCD, 0x80, 0xFF0000, 0x00FF00,
           0x0000FF, 0x808080, 0xFFFFFF)
for name in names:
    space = getattr(CS, name)
    c = displayio.ColorConverter(input_colorspace=space)
    wrong = [hex(v) for v in samples if c.convert(v) != to565(to888(name, v))]
    print(space, "wrong:", wrong)

c = displayio.ColorConverter()
print(hex(c.convert(0xFF0000)), hex(displayio.ColorConverter(input_colorspace=CS.RGB565).convert(0xF800)))
print(hex(displayio.ColorConverter(input_colorspace=CS.L8).convert(0x80)))
c.make_transparent(0x123456)
attempt("second transparent", lambda: c.make_transparent(0x654321))
c.make_opaque(0)
c.make_transparent(0x654321)
print("transparent after opaque")
print(c.dither, displayio.ColorConverter(dither=True).dither)
attempt("space not a member", lambda: displayio.ColorConverter(input_colorspace=1))
attempt("positional", lambda: displayio.ColorConverter(True))
print(type(CS.L8).__name__, CS.RGB888 is CS.RGB888, CS.RGB888 == CS.L8)
