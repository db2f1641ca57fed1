# Vector shapes drawn on the board display, row by row through fill_row,
# against a reference drawing of the same scene (below): circles by
# the diamond-then-distance rule, rectangles, a concave polygon by winding
# number, a transparent colour that shows the shapes below, a scaled group
# that moves the shapes' origins but not their pixels, and the scene again
# after moving, hiding and reshaping shapes. CPython draws the reference.

# ---- The reference drawing: each coverage rule written out plainly ----


def circle_covers(r, x, y):
    ax, ay = abs(x), abs(y)
    return r >= ax + ay or (r >= ax and r >= ay and r * r >= ax * ax + ay * ay)


def rectangle_covers(w, h, x, y):
    return 0 <= x < w and 0 <= y < h


def polygon_covers(points, x, y):
    winding = 0
    for i, (x1, y1) in enumerate(points):
        x2, y2 = points[(i + 1) % len(points)]
        left, right = (y2 - y1) * (x - x1), (x2 - x1) * (y - y1)
        if y1 <= y:
            if y2 > y and left < right:
                winding += 1
        elif y2 <= y and left > right:
            winding -= 1
    return winding != 0


def shape_box(kind, geometry):
    """The shape's own half-open bounding box."""
    if kind == "circle":
        r = geometry
        return -r - 1, -r - 1, r + 1, r + 1
    if kind == "rect":
        return 0, 0, geometry[0], geometry[1]
    xs = [p[0] for p in geometry]
    ys = [p[1] for p in geometry]
    return min(xs), min(ys), max(xs), max(ys)


def covers(kind, geometry, x, y):
    x1, y1, x2, y2 = shape_box(kind, geometry)
    if not (x1 <= x < x2 and y1 <= y < y2):
        return False
    if kind == "circle":
        return circle_covers(geometry, x, y)
    if kind == "rect":
        return rectangle_covers(geometry[0], geometry[1], x, y)
    return polygon_covers(geometry, x, y)


def render(shapes, colours, width, height):
    """shapes: (kind, geometry, origin_x, origin_y, scale, x, y, colour
    index, hidden), topmost last; the shape's origin on the display is
    origin + scale * (x, y). Colours: index -> character, None for
    transparent. Returns rows of characters ('.' for nothing)."""
    rows = []
    for py in range(height):
        row = ""
        for px in range(width):
            ch = "."
            for kind, geometry, ox, oy, scale, x, y, index, hidden in reversed(shapes):
                if hidden:
                    continue
                if covers(kind, geometry, px - ox - scale * x, py - oy - scale * y):
                    c = colours[index]
                    if c is not None:
                        ch = c
                        break
            row += ch
        rows.append(row)
    return rows

# ---- The scene ----

W, H = 64, 28
PALETTE = [0x000000, 0xFF0000, 0x00FF00, None]  # index 3 is transparent
CHARS = {0xF800: "R", 0x07E0: "G"}

# kind, geometry, x, y, colour index
scene = [
    ["circle", 5, 10, 6, 1],
    ["rect", (4, 2), 1, 1, 2],
    ["poly", [(0, 0), (8, 0), (8, 8), (4, 4), (0, 8)], 20, 0, 2],
    ["circle", 2, 22, 2, 3],
    ["rect", (3, 30), -2, -1, 1],
]
GX, GY, SCALE = 5, 3, 2

try:
    import board
    import displayio
    import vectorio
except ImportError:
    board = None

if board is not None:
    palette = displayio.Palette(4)
    for i, c in enumerate(PALETTE):
        if c is None:
            palette.make_transparent(i)
        else:
            palette[i] = c
    group = displayio.Group(x=GX, y=GY, scale=SCALE)
    shapes = []
    for kind, geometry, x, y, index in scene:
        if kind == "circle":
            s = vectorio.Circle(pixel_shader=palette, radius=geometry, x=x, y=y, color_index=index)
        elif kind == "rect":
            s = vectorio.Rectangle(pixel_shader=palette, width=geometry[0], height=geometry[1], x=x, y=y,
                                   color_index=index)
        else:
            s = vectorio.Polygon(pixel_shader=palette, points=geometry, x=x, y=y, color_index=index)
        group.append(s)
        shapes.append(s)
    root = displayio.Group()
    root.append(group)
    board.DISPLAY.root_group = root


def drawn():
    if board is None:
        flat = [(k, g, GX, GY, SCALE, x, y, i, h) for k, g, x, y, i, h in
                [(s[0], s[1], s[2], s[3], s[4], len(s) > 5 and s[5]) for s in scene]]
        return render(flat, {0: "K", 1: "R", 2: "G", 3: None}, W, H)
    rows = []
    for y in range(H):
        buf = bytearray(960)
        board.DISPLAY.fill_row(y, buf)
        row = ""
        for x in range(W):
            v = buf[2 * x] | buf[2 * x + 1] << 8
            row += CHARS.get(v, "K" if v == 0 and covered(x, y) else ".")
        rows.append(row)
    return rows


def covered(x, y):
    # Black pixels are shapes of colour 0 only where a visible shape says so.
    return any(not s.hidden and s.color_index == 0 and s.contains(x, y) for s in shapes)


def show(title):
    print(title)
    for row in drawn():
        print(row)


show("scene")

# Moves, reshapes, hiding and a new colour.
changes = [(0, "x", 12), (1, "color_index", 1), (2, "points", [(0, 0), (6, 2), (0, 6)]), (4, "hidden", True),
           (0, "radius", 3)]
for n, attr, value in changes:
    if board is not None:
        setattr(shapes[n], attr, value)
    elif attr == "x":
        scene[n][2] = value
    elif attr == "color_index":
        scene[n][4] = value
    elif attr in ("points", "radius"):
        scene[n][1] = value
    else:
        scene[n].append(value)
show("changed")
