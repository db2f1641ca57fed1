# bitmaptools drawing and conversion against plain models of each rule,
# written here: Bresenham lines (steep, shallow, reversed and clipped), the
# midpoint circle clipped at the edges, flood fill inside an outline,
# region fills in any corner order, overlapping blits, alpha blending in
# grey and RGB565 with skip values, Atkinson and Floyd-Steinberg dithering
# and raw pixel rows. CPython runs the models; the board runs the module.
W, H = 12, 10

try:
    import bitmaptools
    import displayio
    import io
except ImportError:
    bitmaptools = None


# ---- Models ----

class Grid:
    def __init__(self, w, h, value=0):
        self.w, self.h, self.v = w, h, [value] * (w * h)

    def __getitem__(self, p):
        return self.v[p[1] * self.w + p[0]]

    def __setitem__(self, p, value):
        x, y = p
        if 0 <= x < self.w and 0 <= y < self.h:
            self.v[y * self.w + x] = value


def model_line(g, x0, y0, x1, y1, value):
    if x0 == x1 or y0 == y1:
        for y in range(min(y0, y1), max(y0, y1) + 1):
            for x in range(min(x0, x1), max(x0, x1) + 1):
                g[x, y] = value
        return
    steep = abs(y1 - y0) > abs(x1 - x0)
    if steep:
        x0, y0, x1, y1 = y0, x0, y1, x1
    if x0 > x1:
        x0, y0, x1, y1 = x1, y1, x0, y0
    dx, dy = x1 - x0, abs(y1 - y0)
    err, y = dx // 2, y0
    for x in range(x0, x1 + 1):
        g[(y, x) if steep else (x, y)] = value
        err -= dy
        if err < 0:
            y += 1 if y0 < y1 else -1
            err += dx


def model_circle(g, cx, cy, r, value):
    x, y, d = 0, r, 3 - 2 * r
    while y >= x:
        for px, py in ((cx + x, cy + y), (cx - x, cy + y), (cx + x, cy - y), (cx - x, cy - y),
                       (cx + y, cy + x), (cx - y, cy + x), (cx + y, cy - x), (cx - y, cy - x)):
            g[px, py] = value
        if d > 0:
            d += 4 * (x - y) + 10
            y -= 1
        else:
            d += 4 * x + 6
        x += 1


def model_fill(g, x, y, value):
    old = g[x, y]
    todo = [(x, y)]
    while todo:
        px, py = todo.pop()
        if 0 <= px < g.w and 0 <= py < g.h and g[px, py] == old:
            g[px, py] = value
            todo += [(px, py - 1), (px - 1, py), (px + 1, py), (px, py + 1)]


def model_dither(lum, w, h, terms, mx, dl):
    rows = [[0] * (w + 2 * mx) for _ in range(3)]
    for i in range(3):
        if i < h:
            rows[i][mx:mx + w] = lum[i * w:(i + 1) * w]
    out, err = [], 0
    for y in range(h):
        d = 1 if y % 2 == 0 else -1
        line = [0] * w
        for i in range(w):
            x = i if d > 0 else w - 1 - i
            err += rows[0][x + mx]
            line[x] = 1 if err > 127 else 0
            if line[x]:
                err -= 255
            for dx, dy, wt in terms:
                rows[dy][x + dx * d + mx] += int(err * wt / 256)
            err = int(err * dl / 256)
        out += line
        rows = [rows[1], rows[2], [0] * (w + 2 * mx)]
        if y + 3 < h:
            rows[2][mx:mx + w] = lum[(y + 3) * w:(y + 4) * w]
    return out


def blend_channel(f1, f2, k, s1, s2):
    b = f2 * s2 + int((256 - f2) * (f1 * s1) / 256)
    return int(b / k) if k else 0


# ---- Runs: each returns the values of a W x H bitmap ----

LINES = [(0, 0, 3, 1), (1, 9, 4, 0), (11, 2, 0, 5), (5, 5, 5, 1), (-3, 7, 20, 8), (2, 3, 9, 3)]
CIRCLES = [(5, 5, 3), (0, 0, 4), (11, 9, 2), (6, 4, 0)]


def bitmap_values(b, w=W, h=H):
    return [b[x, y] for y in range(h) for x in range(w)]


def run_lines():
    if bitmaptools is None:
        g = Grid(W, H)
        for i, (x0, y0, x1, y1) in enumerate(LINES):
            model_line(g, x0, y0, x1, y1, i + 1)
        return g.v
    b = displayio.Bitmap(W, H, 8)
    for i, (x0, y0, x1, y1) in enumerate(LINES):
        bitmaptools.draw_line(b, x0, y0, x1, y1, i + 1)
    return bitmap_values(b)


def run_circles():
    if bitmaptools is None:
        g = Grid(W, H)
        for i, (x, y, r) in enumerate(CIRCLES):
            model_circle(g, x, y, r, i + 1)
        return g.v
    b = displayio.Bitmap(W, H, 8)
    for i, (x, y, r) in enumerate(CIRCLES):
        bitmaptools.draw_circle(b, x, y, r, i + 1)
    return bitmap_values(b)


def run_fill():
    outline = [(1, 1), (9, 1), (9, 7), (5, 4), (1, 7)]
    if bitmaptools is None:
        g = Grid(W, H)
        for i in range(len(outline)):
            (x0, y0), (x1, y1) = outline[i], outline[(i + 1) % len(outline)]
            model_line(g, x0, y0, x1, y1, 1)
        model_fill(g, 4, 2, 2)
        for x1, y1, x2, y2, v in ((11, 9, 8, 7, 3), (0, 9, 2, 8, 3)):
            for y in range(min(y1, y2), max(y1, y2)):
                for x in range(min(x1, x2), max(x1, x2)):
                    g[x, y] = v
        return g.v
    b = displayio.Bitmap(W, H, 4)
    bitmaptools.draw_polygon(b, bytes(p[0] for p in outline), bytes(p[1] for p in outline), 1)
    bitmaptools.boundary_fill(b, 4, 2, 2)
    bitmaptools.boundary_fill(b, 4, 2, 2)  # the same value again changes nothing
    bitmaptools.fill_region(b, 11, 9, 8, 7, 3)
    bitmaptools.fill_region(b, 0, 9, 2, 8, 3)
    return bitmap_values(b)


def run_blit():
    row = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]
    if bitmaptools is None:
        right = row[:1] + row[:4] + row[5:]
        left = right[2:6] + right[4:]
        return right + left
    b = displayio.Bitmap(W, 2, 16)
    for x in range(W):
        b[x, 0] = row[x]
    bitmaptools.blit(b, b, 1, 0, x1=0, y1=0, x2=4, y2=1)
    bitmaptools.blit(b, b, 0, 1, x1=0, y1=0, x2=W, y2=1)
    bitmaptools.blit(b, b, 0, 1, x1=2, y1=1, x2=6, y2=2)
    return bitmap_values(b, W, 2)


PAIRS = [(200, 100), (0, 255), (255, 255), (17, 3), (7, 99)]


def run_blend_grey():
    f1, f2 = int(0.5 * 256), int(0.25 * 256)
    k = f1 + f2 - f1 * f2 // 256
    if bitmaptools is None:
        out = []
        for s1, s2 in PAIRS:
            if s1 == 7:
                out.append(min(255, f2 * s2 // 256))  # source 1 skipped
            else:
                out.append(min(255, blend_channel(f1, f2, k, s1, s2)))
        return out
    n = len(PAIRS)
    a, b, d = displayio.Bitmap(n, 1, 256), displayio.Bitmap(n, 1, 256), displayio.Bitmap(n, 1, 256)
    for i, (s1, s2) in enumerate(PAIRS):
        a[i], b[i] = s1, s2
    bitmaptools.alphablend(d, a, b, displayio.Colorspace.L8, 0.5, 0.25, skip_source1_index=7)
    return [d[i] for i in range(n)]


PIXELS565 = [(0xF800, 0x001F), (0x07E0, 0xFFFF), (0x1234, 0x4321), (0x8410, 0x0000)]


def run_blend_565():
    f1 = f2 = 128
    k = f1 + f2 - f1 * f2 // 256
    if bitmaptools is None:
        out = []
        for p1, p2 in PIXELS565:
            r = blend_channel(f1, f2, k, (p1 >> 8) & 0xF8, (p2 >> 8) & 0xF8)
            g = blend_channel(f1, f2, k, (p1 >> 3) & 0xFC, (p2 >> 3) & 0xFC)
            b = blend_channel(f1, f2, k, (p1 << 3) & 0xF8, (p2 << 3) & 0xF8)
            out.append(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3))
        return out
    n = len(PIXELS565)
    a, b, d = displayio.Bitmap(n, 1, 65536), displayio.Bitmap(n, 1, 65536), displayio.Bitmap(n, 1, 65536)
    for i, (p1, p2) in enumerate(PIXELS565):
        a[i], b[i] = p1, p2
    bitmaptools.alphablend(d, a, b, displayio.Colorspace.RGB565, 0.5, 0.5)
    return [d[i] for i in range(n)]


ALGORITHMS = {"Atkinson": ([(2, 0, 32), (-1, 1, 32), (0, 1, 32), (0, 2, 32)], 2, 32),
              "FloydStenberg": ([(-1, 1, 48), (0, 1, 80), (1, 1, 16)], 1, 112)}


def run_dither(name):
    lum = [(x * 23 + y * 11) % 256 for y in range(H) for x in range(W)]
    if bitmaptools is None:
        terms, mx, dl = ALGORITHMS[name]
        return model_dither(lum, W, H, terms, mx, dl)
    src, out = displayio.Bitmap(W, H, 256), displayio.Bitmap(W, H, 2)
    for i, v in enumerate(lum):
        src[i] = v
    bitmaptools.dither(out, src, displayio.Colorspace.L8, getattr(bitmaptools.DitherAlgorithm, name))
    return bitmap_values(out)


def run_readinto():
    # Rows of 6 two-bit pixels take 2 bytes; 16-bit pixels come byte-swapped.
    data = bytes(range(1, 25))
    if bitmaptools is None:
        def row(chunk, high_first):
            return [(chunk[i // 4] >> ((6 - 2 * (i % 4)) if high_first else 2 * (i % 4))) & 3 for i in range(6)]
        low = row(data[2:4], False) + row(data[0:2], False)  # read bottom row first
        high = row(data[0:2], True) + row(data[2:4], True)
        words = [data[8 + 2 * i] << 8 | data[9 + 2 * i] for i in range(6)]
        return low + high + words
    b = displayio.Bitmap(6, 2, 4)
    bitmaptools.readinto(b, io.BytesIO(data[:4]), 2, reverse_rows=True)
    low = bitmap_values(b, 6, 2)
    bitmaptools.readinto(b, io.BytesIO(data[:4]), 2, reverse_pixels_in_element=True)
    high = bitmap_values(b, 6, 2)
    w16 = displayio.Bitmap(6, 1, 65536)
    bitmaptools.readinto(w16, io.BytesIO(data[8:20]), 16, element_size=2, swap_bytes_in_element=True)
    return low + high + bitmap_values(w16, 6, 1)


for name, run in [("lines", run_lines), ("circles", run_circles), ("fill", run_fill), ("blit", run_blit),
                  ("blend grey", run_blend_grey), ("blend 565", run_blend_565),
                  ("dither Atkinson", lambda: run_dither("Atkinson")),
                  ("dither FloydStenberg", lambda: run_dither("FloydStenberg")), ("readinto", run_readinto)]:
    values = run()
    print(name)
    if len(values) == W * H:
        for y in range(H):
            print("".join("%x" % v for v in values[y * W:(y + 1) * W]))
    else:
        print(values)
