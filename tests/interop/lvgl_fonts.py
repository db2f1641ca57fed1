#!/usr/bin/python3
"""Fonts made by the LVGL font converter (lv_font_conv, installed by
tools/setup.sh) from the DejaVu fonts, opened by lvfontio.OnDiskFont on the
simulator: the cell size and slot bitmap of monospaced fonts at every depth
against the converter's own dump of the same font, the cells of a font with
kerning (whose advances are stored in sixteenths), and the files the reader
refuses (compressed glyphs, missing tables, missing files).

Usage: lvgl_fonts.py --sim build/tavelo-sim [unittest options]
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SIM = None
FONTS = "/usr/share/fonts/truetype/dejavu"
SANITIZER_ENV = dict(os.environ, ASAN_OPTIONS="detect_stack_use_after_return=0:detect_leaks=0")


def converter():
    tool = os.environ.get("LV_FONT_CONV") or shutil.which("lv_font_conv")
    if tool is None:
        raise AssertionError("lv_font_conv is missing: run tools/setup.sh")
    return tool


def convert(font, size, bpp, ranges, *options, fmt="bin"):
    """The converter's output: the font file's bytes, or the dump's glyph list."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "out")
        subprocess.run([converter(), "--font", os.path.join(FONTS, font), "-r", ranges, "--size", str(size),
                        "--bpp", str(bpp), "--format", fmt, "-o", out, *options], check=True, capture_output=True)
        if fmt == "dump":
            with open(os.path.join(out, "font_info.json")) as f:
                return json.load(f)
        with open(out, "rb") as f:
            return f.read()


def run(body, files):
    setup = "".join(f"with open({name!r}, 'wb') as _f:\n    _f.write({data!r})\n" for name, data in files.items())
    with tempfile.NamedTemporaryFile("w", suffix=".py", delete=False) as f:
        f.write(setup + body)
        path = f.name
    try:
        p = subprocess.run([SIM, "--exec", path], stdin=subprocess.DEVNULL, capture_output=True, timeout=300,
                           env=SANITIZER_ENV)
    finally:
        os.unlink(path)
    out = p.stdout.decode(errors="replace").replace("\r\n", "\n")
    if p.returncode != 0:
        raise AssertionError(f"program failed:\n{out[-3000:]}")
    return out.splitlines()


DESCRIBE = """
import lvfontio
def attempt(name, f):
    try:
        print(name, '->', f())
    except Exception as e:
        print(name, '->', type(e).__name__, e)
def describe(path, slots):
    font = lvfontio.OnDiskFont(path, slots)
    b = font.bitmap
    return font.get_bounding_box(), b.width, b.height, b.bits_per_value
for name, slots in CASES:
    attempt(name, lambda: describe(name, slots))
"""


class LvglFonts(unittest.TestCase):
    def test_monospaced_fonts_at_every_depth(self):
        cases, expected, files = [], [], {}
        for bpp in (1, 2, 3, 4):
            for slots in (200, 20):
                name = f"m{bpp}_{slots}.bin"
                files[name] = convert("DejaVuSansMono.ttf", 16, bpp, "0x20-0x7E", "--no-compress")
                glyphs = convert("DejaVuSansMono.ttf", 16, bpp, "0x20-0x7E", fmt="dump")["glyphs"]
                advances = {round(g["advanceWidth"]) for g in glyphs}
                self.assertEqual(len(advances), 1)
                width = advances.pop()
                n = min(slots, len(glyphs))
                cases.append((name, slots))
                # One slot per glyph; a 3-bit font is kept in 4 bits.
                expected.append(f"{name} -> (({width}, 16), {width * n}, 16, {4 if bpp == 3 else bpp})")
        self.assertEqual(run(f"CASES = {cases!r}\n" + DESCRIBE, files), expected)

    def test_kerned_font_cells_are_pixels_not_sixteenths(self):
        data = convert("DejaVuSerif.ttf", 12, 1, "0x20-0x7E", "--no-compress")
        self.assertEqual(data[8 + 28], 1, "the converter stores advances in sixteenths with kerning")
        glyphs = convert("DejaVuSerif.ttf", 12, 1, "0x20-0x7E", fmt="dump")["glyphs"]
        widest = max(round(g["advanceWidth"]) for g in glyphs)
        line = run("CASES = [('k.bin', 100)]\n" + DESCRIBE, {"k.bin": data})[0]
        box = eval(line.split(" -> ")[1])
        self.assertEqual(box[0][1], 12)
        self.assertTrue(1 <= box[0][0] <= widest, line)
        self.assertEqual(box[1] % box[0][0], 0)

    def test_refused_files(self):
        compressed = convert("DejaVuSansMono.ttf", 12, 4, "0x30-0x39")
        plain = convert("DejaVuSansMono.ttf", 12, 1, "0x30-0x39", "--no-compress")
        head_only = plain[:int.from_bytes(plain[:4], "little")]
        files = {"c.bin": compressed, "h.bin": head_only, "t.txt": b"not a font at all"}
        lines = run("CASES = [('c.bin', 10), ('h.bin', 10), ('t.txt', 10), ('none.bin', 10)]\n" + DESCRIBE +
                    "attempt('path not str', lambda: lvfontio.OnDiskFont(3))\n"
                    "attempt('no slots', lambda: lvfontio.OnDiskFont('c.bin', 0))\n", files)
        self.assertEqual(lines, [
            "c.bin -> ValueError Invalid file",
            "h.bin -> ValueError Invalid file",
            "t.txt -> ValueError Invalid file",
            "none.bin -> ValueError File not found",
            "path not str -> TypeError file_path must be of type str, not int",
            "no slots -> ValueError max_glyphs must be 1-65534",
        ])


def main():
    global SIM
    parser = argparse.ArgumentParser()
    parser.add_argument("--sim", required=True)
    args, rest = parser.parse_known_args()
    SIM = os.path.abspath(args.sim)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
