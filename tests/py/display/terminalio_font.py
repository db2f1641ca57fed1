# terminalio and fontio from Python: the built-in font's glyphs and cell, a
# Terminal over a program's own tile grids (its cursor, what it writes into
# the grid, its argument errors, and its stream behaviour). These modules have
# no CPython counterpart, so the expected output is written out beside this
# program.
import displayio
import fontio
import terminalio


def attempt(what, f):
    try:
        r = f()
        print(what, "->", r)
    except Exception as e:
        print(what, "->", type(e).__name__, e)


font = terminalio.FONT
print(type(font) is fontio.BuiltinFont, font.get_bounding_box())
g = font.get_glyph(65)
print(g)
print(isinstance(g, tuple), g.tile_index, g.width, g.height, g.shift_x, g[1], len(g))
print(g.bitmap is font.bitmap, font.bitmap.width, font.bitmap.height)
for cp in (32, 126, 127, 31, 0xE9, 0x263A, -1):
    glyph = font.get_glyph(cp)
    print(cp, glyph if glyph is None else glyph.tile_index)
attempt("get_glyph('A')", lambda: font.get_glyph("A"))
attempt("BuiltinFont()", lambda: fontio.BuiltinFont())


def write_font():
    font.bitmap[0] = 1


attempt("bitmap write", write_font)
# The glyph cell of "A" holds ink, the space none.
bm = font.bitmap
print(sum(bm[33 * 6 + x, y] for x in range(6) for y in range(12)) > 0,
      sum(bm[x, y] for x in range(6) for y in range(12)))
print(fontio.Glyph(1, 2, 3, 4, 5, 6, 7, 8).shift_y)

palette = displayio.Palette(2)


def grid(w, h):
    return displayio.TileGrid(font.bitmap, pixel_shader=palette, width=w, height=h, tile_width=6, tile_height=12)


area = grid(8, 3)
status = grid(6, 1)
t = terminalio.Terminal(area, font, status_bar=status)


def row(g, y):
    return "".join(chr(g[x, y] + 32) for x in range(g.width))


print(t.cursor_x, t.cursor_y)
print(t.write(b"hi\tthere"), t.cursor_x, t.cursor_y)
print(repr(row(area, 0)), repr(row(area, 1)))
print(t.write("\x1b]0;Title\x1b\\"), repr(row(status, 0)))
print(t.write("\r\nnext"), t.cursor_x, t.cursor_y)
print(repr(row(area, 1)), repr(row(area, 2)))

attempt("scroll_area int", lambda: terminalio.Terminal(5, font))
attempt("scroll_area one tile", lambda: terminalio.Terminal(grid(1, 1), font))
attempt("font", lambda: terminalio.Terminal(grid(2, 1), palette))
attempt("status_bar", lambda: terminalio.Terminal(grid(2, 1), font, status_bar=3))
attempt("two tiles", lambda: terminalio.Terminal(grid(2, 1), font).write("abc"))
attempt("read", lambda: t.read(1))
print(list(t))
