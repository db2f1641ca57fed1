#!/usr/bin/env python3
"""The console terminal on the simulated panel.

A program prints text (and a window title) through the console; the panel's
PNG must show each character's glyph in its cell, pixel for pixel, white ink
on black, with the title in the status line right of the logo. The glyphs to
expect come from the font itself: the program first prints the bytes of
terminalio.FONT.bitmap, and every cell is compared with that bitmap, so no
stored picture is involved.

Run: test_terminal.py --sim PATH/tavelo-sim
"""

import argparse
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_display import PANEL_H, PANEL_W, read_png  # noqa: E402

SIM = None
GLYPH_W, GLYPH_H = 6, 12
LOGO = 12
WHITE, BLACK = b"\xff\xff\xff", b"\x00\x00\x00"


def layout(scale):
    """Where the text area and the status line lie on the panel, in panel pixels."""
    w, h = PANEL_W // scale, PANEL_H // scale
    cols, rows = PANEL_W // (GLYPH_W * scale), PANEL_H // (GLYPH_H * scale)
    status_cells = (w - LOGO - 1) // GLYPH_W
    return {
        "cols": cols, "rows": rows - 1, "scale": scale,
        "text": ((w - cols * GLYPH_W) * scale, (h - (rows - 1) * GLYPH_H) * scale),
        "status": ((w - status_cells * GLYPH_W) * scale, (LOGO - GLYPH_H) * scale),
        "status_cells": status_cells,
    }


class Terminal(unittest.TestCase):
    def run_program(self, body, *options):
        """Runs body after the font dump; answers (font bytes, panel rows)."""
        source = ("import board, terminalio\n"
                  "print('FONT', bytes(terminalio.FONT.bitmap).hex())\n" + body +
                  "\nboard.DISPLAY.refresh()\n")
        with tempfile.TemporaryDirectory(prefix="term_") as tmp:
            prog, png = os.path.join(tmp, "code.py"), os.path.join(tmp, "panel.png")
            with open(prog, "w") as f:
                f.write(source)
            p = subprocess.run([SIM, "--display", png, *options, "--exec", prog], stdin=subprocess.DEVNULL,
                               capture_output=True, timeout=120)
            out = p.stdout.decode(errors="replace")
            self.assertEqual(p.returncode, 0, out)
            width, height, rows = read_png(png)
        self.assertEqual((width, height), (PANEL_W, PANEL_H))
        font_line = next(line for line in out.splitlines() if line.startswith("FONT "))
        return bytes.fromhex(font_line[5:].strip()), rows

    def assert_cells(self, font, rows, origin, scale, text_rows):
        """Each text row (a string per screen row) is drawn from origin, one cell per character."""
        stride = len(font) // GLYPH_H
        ox, oy = origin
        inked = 0
        for r, text in enumerate(text_rows):
            for c, ch in enumerate(text):
                glyph = ord(ch) - 32
                for gy in range(GLYPH_H):
                    y = oy + (r * GLYPH_H + gy) * scale
                    for gx in range(GLYPH_W):
                        bx = glyph * GLYPH_W + gx
                        ink = font[gy * stride + bx // 8] >> (7 - bx % 8) & 1
                        want = WHITE if ink else BLACK
                        inked += ink
                        for sy in range(scale):
                            for sx in range(scale):
                                x = ox + (c * GLYPH_W + gx) * scale + sx
                                got = rows[y + sy][3 * x:3 * x + 3]
                                if got != want:
                                    self.fail("row %d column %d (%r): pixel (%d, %d) is %s, expected %s" % (
                                        r, c, ch, x, y + sy, got.hex(), want.hex()))
        # An empty font and an empty panel would agree: the text must show ink.
        if "".join(text_rows).strip():
            self.assertGreater(inked, 0)

    def test_text_title_and_wrapping(self):
        lines = ["Hello, terminal!", "0123456789 ~!@#$%^&*()_+{}|:<>?", "jpqgy [x] `'\""]
        long_line = "".join(chr(33 + i % 94) for i in range(85))
        body = ("print('\\x1b[2J', end='')\n"
                "print('\\x1b]0;Status here\\x1b\\\\', end='')\n"
                "for line in %r:\n    print(line)\n"
                "print(%r)\n" % (lines, long_line))
        font, rows = self.run_program(body)
        lay = layout(1)
        self.assertEqual(lay["cols"], 80)
        # The clear put the cursor top left: lines run down from the top row;
        # the long line wraps after 80 columns; the rest of the area is blank.
        cols = lay["cols"]
        want = [l.ljust(cols) for l in lines] + [long_line[:cols], long_line[cols:].ljust(cols)]
        want += [" " * cols] * 3
        self.assert_cells(font, rows, lay["text"], 1, want)
        self.assert_cells(font, rows, lay["status"], 1, ["Status here".ljust(lay["status_cells"])])
        # The logo sits in the corner left of the status line, in colours of its own.
        logo = {rows[y][3 * x:3 * x + 3] for y in range(LOGO) for x in range(LOGO)}
        self.assertGreaterEqual(len(logo - {WHITE, BLACK}), 3)

    def test_output_scrolls_up_from_the_bottom(self):
        font, rows = self.run_program("for n in range(100):\n    print('n=%d' % n)\n")
        lay = layout(1)
        # The cursor waits on the bottom row, empty; the last lines stand above it.
        want = ["n=%d" % n for n in range(100 - lay["rows"] + 1, 100)] + [""]
        self.assert_cells(font, rows, lay["text"], 1, [w.ljust(lay["cols"]) for w in want])

    def test_scale_from_the_settings(self):
        font, rows = self.run_program("print('\\x1b[2JBig text')\n", "--set", "QUELLO_TERMINAL_SCALE=2")
        lay = layout(2)
        self.assert_cells(font, rows, lay["text"], 2, ["Big text".ljust(lay["cols"]), " " * lay["cols"]])

    def test_scale_setting_out_of_range(self):
        # A scale of 0 would divide by zero: it is ignored, and the panel keeps its own scale.
        font, rows = self.run_program("print('\\x1b[2Jsmall')\n", "--set", "QUELLO_TERMINAL_SCALE=0")
        lay = layout(1)
        self.assert_cells(font, rows, lay["text"], 1, ["small".ljust(lay["cols"])])


def main():
    global SIM
    ap = argparse.ArgumentParser()
    ap.add_argument("--sim", required=True)
    args, rest = ap.parse_known_args()
    SIM = os.path.abspath(args.sim)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
