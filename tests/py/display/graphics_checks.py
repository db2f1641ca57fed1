# What the graphics modules refuse and the rules they keep, with this
# system's own message texts (so the output is kept in the expected file):
# shape sizes and coordinates, polygon points (a refused assignment keeps
# the old points), one drawing object per shape, the tile palette mapper's
# binding, tables and indices, bitmaptools coordinate limits that keep loops
# short, and bitmapfilter's edge cases, masks and read-only storage.
import bitmapfilter
import bitmaptools
import displayio
import io
import tilepalettemapper
import vectorio


def attempt(what, f):
    try:
        print(what, "->", f())
    except Exception as e:
        print(what, "->", type(e).__name__, e)


pal = displayio.Palette(4)
for i, c in enumerate((0, 0xFF0000, 0x00FF00, 0x0000FF)):
    pal[i] = c

# vectorio
circle = vectorio.Circle(pixel_shader=pal, radius=5)
attempt("radius 0", lambda: vectorio.Circle(pixel_shader=pal, radius=0))
attempt("radius too large", lambda: vectorio.Circle(pixel_shader=pal, radius=32767))
attempt("width 0", lambda: vectorio.Rectangle(pixel_shader=pal, width=0, height=1))
attempt("bad shader", lambda: vectorio.Rectangle(pixel_shader=3, width=1, height=1))
attempt("x 40000", lambda: setattr(circle, "x", 40000))
attempt("location list", lambda: setattr(circle, "location", [1, 2]))
attempt("location length", lambda: setattr(circle, "location", (1, 2, 3)))
attempt("location str", lambda: setattr(circle, "location", (1, "a")))
circle.location = (3, -4)
print(circle.x, circle.y, circle.location)
attempt("radius -3 set", lambda: setattr(circle, "radius", -3))
circle.color_index = 65535
print("stored colour index", circle.color_index)
poly = vectorio.Polygon(pixel_shader=pal, points=[(0, 0), (10, 0), (10, 10)])
attempt("two points", lambda: setattr(poly, "points", [(0, 0), (1, 1)]))
attempt("bad point", lambda: setattr(poly, "points", [(0, 0), (1, 1), [2, 2]]))
attempt("point length", lambda: setattr(poly, "points", [(0, 0), (1, 1), (2,)]))
attempt("point range", lambda: setattr(poly, "points", [(0, 0), (1, 1), (2, 40000)]))
attempt("points tuple", lambda: vectorio.Polygon(pixel_shader=pal, points=((0, 0), (1, 1), (2, 2))))
print("points kept", poly.points)
print("contains", poly.contains(9, 1), poly.contains(1, 9), poly.contains(10, 5))
g1, g2 = displayio.Group(), displayio.Group()
g1.append(poly)
attempt("second group", lambda: g2.append(poly))
g1.remove(poly)
g2.append(poly)
print("moved between groups", len(g1), len(g2))

# tilepalettemapper
attempt("mapper shader", lambda: tilepalettemapper.TilePaletteMapper(5, 4))
attempt("no colours", lambda: tilepalettemapper.TilePaletteMapper(pal, 0))
m = tilepalettemapper.TilePaletteMapper(pal, 4)
print("unbound", m.width, m.height, m.tilegrid)
attempt("unbound index", lambda: m[0])
grid = displayio.TileGrid(displayio.Bitmap(2, 2, 4), pixel_shader=m, width=2, height=2)
print("bound", m.width, m.height, m.tilegrid is grid, m.pixel_shader is pal, m[1, 1])
m[3] = [2, 0]
print("tile 3", m[1, 1], m[3], m[0])
attempt("second grid", lambda: displayio.TileGrid(displayio.Bitmap(2, 2, 4), pixel_shader=m))
attempt("slice", lambda: m[0:2])
attempt("outside", lambda: m[2, 0])
attempt("too long", lambda: m.__setitem__(0, [0, 0, 0, 0, 0]))
attempt("value range", lambda: m.__setitem__(0, [4]))
attempt("value type", lambda: m.__setitem__(0, [1, "a"]))
print("tile 0 unchanged", m[0])
cm = tilepalettemapper.TilePaletteMapper(displayio.ColorConverter(), 2)
displayio.TileGrid(displayio.Bitmap(1, 1, 2), pixel_shader=cm)
print("converter tables", cm[0])
cm[0] = [0xFFFFFF]
attempt("converter range", lambda: cm.__setitem__(0, [0x1000000]))

# bitmaptools
b = displayio.Bitmap(8, 8, 4)
attempt("line far", lambda: bitmaptools.draw_line(b, 0, 0, 10**6, 1, 1))
attempt("circle radius", lambda: bitmaptools.draw_circle(b, 4, 4, 40000, 1))
attempt("circle centre", lambda: bitmaptools.draw_circle(b, 9, 4, 1, 1))
attempt("line value", lambda: bitmaptools.draw_line(b, 0, 0, 1, 1, 4))
attempt("fill value", lambda: bitmaptools.boundary_fill(b, 0, 0, 9))
attempt("fill point", lambda: bitmaptools.boundary_fill(b, 8, 0, 1))
attempt("replace", lambda: bitmaptools.replace_color(b, 0, 4))
attempt("not bitmap", lambda: bitmaptools.fill_region(3, 0, 0, 1, 1, 1))
attempt("scale 0", lambda: bitmaptools.rotozoom(b, b, scale=0.0))
attempt("angle nan", lambda: bitmaptools.rotozoom(b, b, angle=float("nan")))
attempt("clip", lambda: bitmaptools.rotozoom(b, b, dest_clip0=(1,)))
attempt("palette", lambda: bitmaptools.blit(displayio.Bitmap(8, 8, 2), b, 0, 0))
attempt("blit x", lambda: bitmaptools.blit(b, b, 9, 0))
attempt("arrayblit short", lambda: bitmaptools.arrayblit(b, bytes(3), 0, 0, 2, 2))
g8 = displayio.Bitmap(2, 2, 256)
attempt("blend depth", lambda: bitmaptools.alphablend(g8, g8, g8, displayio.Colorspace.RGB565))
attempt("blend sizes", lambda: bitmaptools.alphablend(g8, g8, displayio.Bitmap(1, 2, 256),
                                                      displayio.Colorspace.L8))
attempt("blend space", lambda: bitmaptools.alphablend(g8, g8, g8, displayio.Colorspace.RGB888))
attempt("dither sizes", lambda: bitmaptools.dither(displayio.Bitmap(3, 2, 2), g8, displayio.Colorspace.L8))
attempt("dither source", lambda: bitmaptools.dither(displayio.Bitmap(2, 2, 2), displayio.Bitmap(2, 2, 4),
                                                    displayio.Colorspace.L8))
attempt("element size", lambda: bitmaptools.readinto(b, io.BytesIO(bytes(64)), 8, element_size=3))
attempt("bits", lambda: bitmaptools.readinto(b, io.BytesIO(bytes(64)), 3))
attempt("24 bits", lambda: bitmaptools.readinto(b, io.BytesIO(bytes(64)), 24, element_size=2))
attempt("short file", lambda: bitmaptools.readinto(displayio.Bitmap(8, 8, 256), io.BytesIO(b"ab"), 8))
print(bitmaptools.BlendMode.Screen, bitmaptools.DitherAlgorithm.Atkinson)

# bitmapfilter
def px(b):
    return [b[i] for i in range(b.width * b.height)]


c16 = displayio.Bitmap(3, 1, 65536)
for i, v in enumerate((0x00F8, 0xE007, 0x1F00)):  # red, green, blue (bytes exchanged)
    c16[i] = v
attempt("depth", lambda: bitmapfilter.mix(b, bitmapfilter.ChannelScale(1, 1, 1)))
attempt("weights", lambda: bitmapfilter.mix(c16, (1, 1, 1)))
attempt("morph len", lambda: bitmapfilter.morph(c16, [1, 1, 1, 1]))
attempt("morph type", lambda: bitmapfilter.morph(c16, 5))
attempt("mask size", lambda: bitmapfilter.solarize(c16, mask=displayio.Bitmap(2, 1, 2)))
attempt("palette size", lambda: bitmapfilter.false_color(c16, displayio.Palette(10)))
attempt("lookup tuple", lambda: bitmapfilter.lookup(c16, (abs, abs)))
attempt("blend lookup", lambda: bitmapfilter.blend(c16, c16, c16, 3))
attempt("blend sizes", lambda: bitmapfilter.blend(c16, c16, displayio.Bitmap(2, 1, 65536), abs))
attempt("precompute table", lambda: bitmapfilter.blend_precompute(max, bytes(4096)))
mask = displayio.Bitmap(3, 1, 2)
mask[1] = 1
print("swap red and blue", [hex(v) for v in px(bitmapfilter.mix(c16, bitmapfilter.ChannelMixer(0, 0, 1, 0, 1, 0,
                                                                                              1, 0, 0), mask=mask))])
print("huge kernel", px(bitmapfilter.morph(c16, [1000000000] * 9, mul=1000.0)))
print("curve held to range", px(bitmapfilter.lookup(c16, lambda v: v * 5 - 1)))
print("record", bitmapfilter.ChannelScaleOffset(1, 2, 3, r_add=0.5, g_add=0, b_add=-1))
table = bitmapfilter.blend_precompute(lambda a, b: a * 2 - 0.5)
print("table", len(table), table[0], table[63 * 64], table[20 * 64], table[40 * 64])
