# Groups and tile grids from Python: the member list operations, the rules
# for who may join a group (one group at a time, no cycles, only scene
# layers), the built-in terminal group's read-only state, and tile grid
# geometry, tiles and their checks. displayio has no CPython counterpart, so
# the expected output is written out beside this program.
import displayio


def attempt(what, f):
    try:
        print(what, "->", f())
    except Exception as e:
        print(what, "->", type(e).__name__, e)


pal = displayio.Palette(2)
sheet = displayio.Bitmap(12, 8, 2)  # 3 x 2 tiles of 4 x 4


def grid(**kw):
    return displayio.TileGrid(sheet, pixel_shader=pal, tile_width=4, tile_height=4, **kw)


a, b, c = grid(x=1), grid(x=2), grid(x=3)
g = displayio.Group(x=5, y=-6, scale=2)
print(len(g), bool(g), g.x, g.y, g.scale, g.hidden)
g.append(a)
g.insert(0, b)
g.insert(2, c)
g.insert(-1, displayio.Group())
print([type(m).__name__ for m in g], g.index(a), g.index(c), len(g), bool(g))
print(type(g.pop(-2)).__name__, g.pop(0) is b, g[-1].x, g[0] is a)
g.remove(c)
print(len(g))
attempt("remove a stranger", lambda: g.remove(c))

# A layer is in one group at a time; after leaving it may join another.
h = displayio.Group()
attempt("grid in two groups", lambda: h.append(a))
attempt("grid twice in one group", lambda: g.append(a))
g.remove(a)
h.append(a)
print("moved", h.index(a), len(g))
g.append(b)


def setitem(group, index, value):
    group[index] = value


def delitem(group, index):
    del group[index]


attempt("replace with grid of another group", lambda: setitem(g, 0, a))
setitem(g, 0, c)
print(g[0] is c, b.x)
g.append(b)
delitem(g, 0)
print(len(g), g[0] is b)

# No group may end up inside itself.
outer, inner = displayio.Group(), displayio.Group()
attempt("group in itself", lambda: outer.append(outer))
outer.append(inner)
attempt("group in its own member", lambda: inner.append(outer))
attempt("not a layer", lambda: outer.append(pal))
attempt("index of a stranger", lambda: outer.index(c))
attempt("pop past end", lambda: outer.pop(5))
attempt("item past end", lambda: outer[3])
attempt("slice", lambda: outer[0:1])
attempt("insert far past end", lambda: outer.insert(9, grid()))
attempt("scale 0", lambda: displayio.Group(scale=0))
attempt("scale too big", lambda: displayio.Group(scale=32768))
attempt("positional x", lambda: displayio.Group(1))


def set_scale(group, s):
    group.scale = s
    return group.scale


attempt("set scale 0", lambda: set_scale(outer, 0))
print(set_scale(outer, 300), set_scale(inner, 200))

# sort reorders the members with the list rules.
s = displayio.Group()
for x in (3, 1, 2):
    s.append(grid(x=x))
s.sort(key=lambda m: m.x)
print([m.x for m in s])
s.sort(key=lambda m: m.x, reverse=True)
print([m.x for m in s])

# The terminal's group belongs to the system.
term = displayio.TAVELO_TERMINAL
print(type(term).__name__)
for what, f in (
    ("terminal x", lambda: setattr(term, "x", 1)),
    ("terminal append", lambda: term.append(grid())),
    ("terminal scale", lambda: setattr(term, "scale", 2)),
):
    attempt(what, f)

# Tile grids.
t = grid(width=3, height=2, default_tile=5, x=-4, y=7)
print(t.width, t.height, t.tile_width, t.tile_height, t.x, t.y, t[0], t[2, 1], t.hidden)
t[4] = 2
t[0, 1] = 3
print([t[i] for i in range(6)])
print(t.contains((-4, 7, 0)), t.contains((7, 14, 0)), t.contains((8, 7, 0)), t.contains((-5, 7, 0)))
for flag in ("flip_x", "flip_y", "transpose_xy", "hidden"):
    setattr(t, flag, True)
    print(flag, getattr(t, flag))
whole = displayio.TileGrid(sheet, pixel_shader=pal)
print(whole.tile_width, whole.tile_height, whole.width, whole.height, whole[0])
print(type(t.pixel_shader).__name__, t.bitmap is sheet)
t.pixel_shader = displayio.ColorConverter()
t.bitmap = displayio.Bitmap(12, 8, 4)
print(type(t.pixel_shader).__name__, t.bitmap.bits_per_value)

many = displayio.Bitmap(512, 1, 2)  # 512 tiles of 1 x 1: two-byte indices
m = displayio.TileGrid(many, pixel_shader=pal, tile_width=1, tile_height=1, width=3, default_tile=300)
m[1] = 511
print(m[0], m[1], m[2])

for what, f in (
    ("tile index too big", lambda: setitem(t, 0, 6)),
    ("tile position past end", lambda: t[6]),
    ("tile x past width", lambda: t[3, 0]),
    ("tile index negative", lambda: setitem(t, 0, -1)),
    ("default tile too big", lambda: grid(default_tile=6)),
    ("width 0", lambda: grid(width=0)),
    ("tile width not dividing", lambda: displayio.TileGrid(sheet, pixel_shader=pal, tile_width=5)),
    ("tile height not dividing", lambda: displayio.TileGrid(sheet, pixel_shader=pal, tile_height=3)),
    ("empty bitmap", lambda: displayio.TileGrid(displayio.Bitmap(0, 4, 2), pixel_shader=pal)),
    ("bitmap not a bitmap", lambda: displayio.TileGrid(pal, pixel_shader=pal)),
    ("shader not a shader", lambda: displayio.TileGrid(sheet, pixel_shader=sheet)),
    ("no shader", lambda: displayio.TileGrid(sheet)),
    ("bitmap of another size", lambda: setattr(t, "bitmap", displayio.Bitmap(4, 4, 2))),
    ("contains a pair", lambda: t.contains((1, 2))),
    ("slice", lambda: t[0:1]),
):
    attempt(what, f)
