#!/usr/bin/env python3
"""Scenes drawn on the simulated panel, checked pixel by pixel.

Each scene is a tree of groups and tile grids described here once: it becomes
a program for the simulator, which draws it on board.DISPLAY with the image
going to a PNG file, and it is drawn independently by `reference()` below,
which maps every panel pixel back through rotation, group positions and
scales, grid flips and transposition to a bitmap value and its colour. The
PNG must equal the reference everywhere (after RGB565, the panel's format).
Scenes that change between refreshes check that every changed area is
redrawn: a missed area keeps stale pixels.

Run: test_display.py --sim PATH/tavelo-sim
"""

import argparse
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

SIM = None
PANEL_W, PANEL_H = 480, 854


def read_png(path):
    """Returns (width, height, rows of RGB bytes) of an 8-bit RGB PNG."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if zlib.crc32(kind + body) != struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])[0]:
            raise AssertionError("bad CRC in chunk %r" % kind)
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour_type = header[:4]
    assert (depth, colour_type) == (8, 2), "expected 8-bit RGB, got %r" % (header,)
    raw = zlib.decompress(idat)
    stride = width * 3
    rows, prev = [], bytearray(stride)
    for y in range(height):
        filt, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b = prev[i]
            c = prev[i - 3] if i >= 3 else 0
            if filt == 1:
                line[i] = (line[i] + a) & 0xFF
            elif filt == 2:
                line[i] = (line[i] + b) & 0xFF
            elif filt == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif filt == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
            elif filt != 0:
                raise AssertionError("unknown PNG filter %d" % filt)
        rows.append(bytes(line))
        prev = line
    return width, height, rows


# Scene description. A grid: bitmap (width, height, bits-count, values row by
# row), a shader (("palette", [colour or None for transparent]) or
# ("converter", space name)), tile size, size in tiles, tile indices, and
# position and flags. A group: position, scale, hidden, members bottom first.
def grid(name, bw, bh, count, values, shader, tw=0, th=0, w=1, h=1, tiles=None, **attrs):
    return {"kind": "grid", "name": name, "bitmap": [bw, bh, count, list(values)], "shader": shader,
            "tw": tw or bw, "th": th or bh, "w": w, "h": h, "tiles": list(tiles or [0] * (w * h)),
            "x": attrs.get("x", 0), "y": attrs.get("y", 0), "flip_x": attrs.get("flip_x", False),
            "flip_y": attrs.get("flip_y", False), "transpose_xy": attrs.get("transpose_xy", False),
            "hidden": attrs.get("hidden", False)}


def group(name, members, x=0, y=0, scale=1, hidden=False):
    return {"kind": "group", "name": name, "members": members, "x": x, "y": y, "scale": scale,
            "hidden": hidden}


def to888(space, v):
    if space == "RGB888":
        return v & 0xFFFFFF
    if space == "RGB565":
        return (v >> 11 & 0x1F) << 19 | (v >> 5 & 0x3F) << 10 | (v & 0x1F) << 3
    if space == "L8":
        return (v & 0xFF) * 0x010101
    raise ValueError(space)


def panel_colour(c):
    """A 24-bit colour as the RGB565 panel shows it, widened back to 8 bits."""
    r, g, b = c >> 19 & 0x1F, c >> 10 & 0x3F, c >> 3 & 0x1F
    return bytes(((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)))


def grid_colour(g, a, b):
    """The colour of grid pixel (a, b) (in its parent's axes, unscaled), or None."""
    pw, ph = g["w"] * g["tw"], g["h"] * g["th"]
    gx, gy = (b, a) if g["transpose_xy"] else (a, b)
    if g["flip_x"]:
        gx = pw - 1 - gx
    if g["flip_y"]:
        gy = ph - 1 - gy
    bw, bh, _, values = g["bitmap"]
    tile = g["tiles"][(gy // g["th"]) * g["w"] + gx // g["tw"]]
    per_row = bw // g["tw"]
    vx = (tile % per_row) * g["tw"] + gx % g["tw"]
    vy = (tile // per_row) * g["th"] + gy % g["th"]
    value = values[vy * bw + vx]
    kind, arg = g["shader"]
    if kind == "palette":
        return arg[value] if value < len(arg) else None
    return to888(arg, value)


def paint(node, ox, oy, scale, canvas):
    """Paints node, whose parent's origin is (ox, oy) at `scale`, bottom to top."""
    if node["hidden"]:
        return
    if node["kind"] == "group":
        for m in node["members"]:
            paint(m, ox + node["x"] * scale, oy + node["y"] * scale, scale * node["scale"], canvas)
        return
    pw, ph = node["w"] * node["tw"], node["h"] * node["th"]
    ew, eh = (ph, pw) if node["transpose_xy"] else (pw, ph)
    x0, y0 = ox + node["x"] * scale, oy + node["y"] * scale
    for v in range(max(y0, 0), min(y0 + eh * scale, len(canvas))):
        row = canvas[v]
        for u in range(max(x0, 0), min(x0 + ew * scale, len(row))):
            c = grid_colour(node, (u - x0) // scale, (v - y0) // scale)
            if c is not None:
                row[u] = c


def reference(root, rotation):
    """The panel's rows of RGB bytes for the scene at this rotation."""
    uw, uh = (PANEL_H, PANEL_W) if rotation in (90, 270) else (PANEL_W, PANEL_H)
    canvas = [[0] * uw for _ in range(uh)]
    paint(root, 0, 0, 1, canvas)
    rows = []
    for y in range(PANEL_H):
        line = bytearray()
        for x in range(PANEL_W):
            if rotation == 0:
                u, v = x, y
            elif rotation == 90:
                u, v = y, PANEL_W - 1 - x
            elif rotation == 180:
                u, v = PANEL_W - 1 - x, PANEL_H - 1 - y
            else:
                u, v = PANEL_H - 1 - y, x
            line += panel_colour(canvas[v][u])
        rows.append(bytes(line))
    return rows


def program(root, rotation, steps):
    """The simulator's program: build the scene, refresh, then each step and a refresh."""
    lines = ["import board, displayio", "d = board.DISPLAY", "d.auto_refresh = False",
             "d.rotation = %d" % rotation, "L = {}"]

    def build(node):
        n = node["name"]
        if node["kind"] == "group":
            lines.append("L[%r] = displayio.Group(x=%d, y=%d, scale=%d)" % (n, node["x"], node["y"], node["scale"]))
            for m in node["members"]:
                build(m)
                lines.append("L[%r].append(L[%r])" % (n, m["name"]))
        else:
            bw, bh, count, values = node["bitmap"]
            lines.append("b = displayio.Bitmap(%d, %d, %d)" % (bw, bh, count))
            lines.append("for i, v in enumerate(%r): b[i] = v" % (values,))
            kind, arg = node["shader"]
            if kind == "palette":
                lines.append("s = displayio.Palette(%d)" % len(arg))
                for i, c in enumerate(arg):
                    if c is None:
                        lines.append("s.make_transparent(%d)" % i)
                    else:
                        lines.append("s[%d] = %d" % (i, c))
            else:
                lines.append("s = displayio.ColorConverter(input_colorspace=displayio.Colorspace.%s)" % arg)
            lines.append("L[%r] = displayio.TileGrid(b, pixel_shader=s, tile_width=%d, tile_height=%d, "
                         "width=%d, height=%d, x=%d, y=%d)" % (n, node["tw"], node["th"], node["w"], node["h"],
                                                              node["x"], node["y"]))
            lines.append("for i, t in enumerate(%r): L[%r][i] = t" % (node["tiles"], n))
            for flag in ("flip_x", "flip_y", "transpose_xy"):
                if node[flag]:
                    lines.append("L[%r].%s = True" % (n, flag))
        if node["hidden"]:
            lines.append("L[%r].hidden = True" % n)

    build(root)
    lines += ["d.root_group = L[%r]" % root["name"], "print(d.refresh())"]
    for step in steps:
        lines.append(step)
        lines.append("print(d.refresh())")
    return "\n".join(lines) + "\n"


def find(node, name):
    if node["name"] == name:
        return node
    for m in node.get("members", []):
        found = find(m, name)
        if found:
            return found
    return None


def scene():
    """Overlapping layers exercising scale, nesting, flips, transposition,
    transparency, tiles and a converter."""
    checker = grid("checker", 8, 8, 4, [(x // 4 + 2 * (y // 4)) for y in range(8) for x in range(8)],
                   ("palette", [0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00]), tw=4, th=4, w=5, h=3,
                   tiles=[0, 1, 2, 3, 1, 2, 3, 0, 3, 3, 2, 1, 0, 1, 2], x=3, y=4)
    arrow_values = [1 if x <= y else 0 for y in range(5) for x in range(7)]
    arrow = grid("arrow", 7, 5, 2, arrow_values, ("palette", [None, 0xFFFFFF]), x=2, y=1, flip_x=True)
    turned = grid("turned", 7, 5, 3, [(x + y) % 3 for y in range(5) for x in range(7)],
                  ("palette", [0x102030, None, 0xC0A080]), x=30, y=2, transpose_xy=True, flip_y=True)
    packed = grid("packed", 6, 2, 65536, [0xF800, 0x07E0, 0x001F, 0xFFFF, 0x8410, 0x0000] * 2,
                  ("converter", "RGB565"), x=60, y=40)
    ghost = grid("ghost", 4, 4, 2, [1] * 16, ("palette", [0, 0xFF00FF]), x=0, y=0, hidden=True)
    inner = group("inner", [arrow, turned], x=10, y=6, scale=2)
    middle = group("middle", [inner, packed], x=40, y=150, scale=2)
    return group("root", [group("back", [checker], x=20, y=30, scale=3), middle, ghost])


class DisplayScenes(unittest.TestCase):
    def draw(self, root, rotation=0, steps=()):
        with tempfile.TemporaryDirectory(prefix="disp_") as tmp:
            prog, png = os.path.join(tmp, "scene.py"), os.path.join(tmp, "panel.png")
            with open(prog, "w") as f:
                f.write(program(root, rotation, list(steps)))
            p = subprocess.run([SIM, "--display", png, "--exec", prog], stdin=subprocess.DEVNULL,
                               capture_output=True, timeout=60)
            self.assertEqual(p.returncode, 0, p.stdout.decode(errors="replace"))
            self.assertEqual(p.stdout.decode().split(), ["True"] * (1 + len(steps)))
            width, height, rows = read_png(png)
        self.assertEqual((width, height), (PANEL_W, PANEL_H))
        return rows

    def assert_panel(self, rows, expected):
        wrong = [(x, y) for y in range(PANEL_H) if rows[y] != expected[y]
                 for x in range(PANEL_W) if rows[y][3 * x:3 * x + 3] != expected[y][3 * x:3 * x + 3]]
        if wrong:
            x, y = wrong[0]
            self.fail("%d pixels differ; first at (%d, %d): %s, expected %s" % (
                len(wrong), x, y, rows[y][3 * x:3 * x + 3].hex(), expected[y][3 * x:3 * x + 3].hex()))

    def test_rotations(self):
        root = scene()
        for rotation in (0, 90, 180, 270):
            with self.subTest(rotation=rotation):
                self.assert_panel(self.draw(root, rotation), reference(root, rotation))

    def test_changes_between_refreshes(self):
        # Each step's program text and its effect on the description.
        root = scene()
        steps = [
            ("L['arrow'].x = 12", lambda: find(root, "arrow").update(x=12)),
            ("L['checker'][7] = 2", lambda: find(root, "checker")["tiles"].__setitem__(7, 2)),
            ("L['checker'].pixel_shader[1] = 0x808000",
             lambda: find(root, "checker")["shader"][1].__setitem__(1, 0x808000)),
            ("L['packed'].bitmap[2, 1] = 0x07FF", lambda: find(root, "packed")["bitmap"][3].__setitem__(8, 0x07FF)),
            ("L['turned'].flip_x = True", lambda: find(root, "turned").update(flip_x=True)),
            ("L['inner'].hidden = True", lambda: find(root, "inner").update(hidden=True)),
            ("L['inner'].hidden = False", lambda: find(root, "inner").update(hidden=False)),
            ("L['middle'].x = 300", lambda: find(root, "middle").update(x=300)),
            ("L['back'].scale = 2", lambda: find(root, "back").update(scale=2)),
            ("L['root'].pop(1)", lambda: root["members"].pop(1)),
            ("L['ghost'].hidden = False", lambda: find(root, "ghost").update(hidden=False)),
        ]
        rows = self.draw(scene(), 0, [text for text, _ in steps])
        for _, change in steps:
            change()
        self.assert_panel(rows, reference(root, 0))

    def test_reference_sees_each_layer(self):
        # The reference itself draws what the scene is meant to show: without
        # this, an empty reference and an empty panel would agree.
        rows = reference(scene(), 0)
        colours = {rows[y][3 * x:3 * x + 3] for y in range(0, PANEL_H, 2) for x in range(0, PANEL_W, 2)}
        for c in (0xFF0000, 0x00FF00, 0xFFFFFF, 0xC0A080, 0x102030, 0x0000FF):
            self.assertIn(panel_colour(c), colours)
        self.assertNotIn(panel_colour(0xFF00FF), colours)


def main():
    global SIM
    ap = argparse.ArgumentParser()
    ap.add_argument("--sim", required=True)
    args, rest = ap.parse_known_args()
    SIM = os.path.abspath(args.sim)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
