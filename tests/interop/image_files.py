#!/usr/bin/python3
"""Image files against real tools: BMP, JPEG and GIF files made at test time
by Pillow and libjpeg's cjpeg, read by displayio.OnDiskBitmap, jpegio and
gifio on the simulator and compared pixel by pixel with the tools' own
decoding (djpeg for JPEG, with plain chroma replication); GIF files written
by gifio.GifWriter and read back by Pillow; corrupt and truncated files of
each kind decoded in a short bounded fuzz run, which may only raise the
modules' own exceptions.

Usage: image_files.py --sim build/tavelo-sim [unittest options]
"""
import argparse
import io
import os
import struct
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

SIM = None
SANITIZER_ENV = dict(os.environ, ASAN_OPTIONS="detect_stack_use_after_return=0:detect_leaks=0")


def run(body, files=None, timeout=300):
    """Runs `body` on the simulator after writing `files` ({name: bytes}) to
    its drive; answers the lines it printed. An uncaught exception fails."""
    setup = "".join(f"with open({name!r}, 'wb') as _f:\n    _f.write({data!r})\n"
                    for name, data in (files or {}).items())
    with tempfile.NamedTemporaryFile("w", suffix=".py", delete=False) as f:
        f.write(setup + body)
        path = f.name
    try:
        p = subprocess.run([SIM, "--exec", path], stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=timeout, env=SANITIZER_ENV)
    finally:
        os.unlink(path)
    out = p.stdout.decode(errors="replace").replace("\r\n", "\n")
    if p.returncode != 0:
        raise AssertionError(f"program failed ({p.returncode}):\n{out[-3000:]}\n{p.stderr.decode()[-3000:]}")
    return out.splitlines()


def rgb565(r, g, b):
    return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3


def split565(v):
    return v >> 11, (v >> 5) & 63, v & 31


def bitmap_values(hex_text, width, height, bits=16):
    """The values of a Bitmap from the hex of its buffer (rows padded to words)."""
    raw = bytes.fromhex(hex_text)
    stride = (width * bits + 31) // 32 * 4
    step = bits // 8
    return [[int.from_bytes(raw[y * stride + step * x:y * stride + step * (x + 1)], "little")
             for x in range(width)] for y in range(height)]


def worst_565(values, image):
    """The largest difference, in RGB565 levels of any channel, between
    decoded values and the 565 form of an RGB image."""
    worst = 0
    for y, row in enumerate(values):
        for x, v in enumerate(row):
            ref = split565(rgb565(*image.getpixel((x, y))[:3]))
            worst = max(worst, *(abs(a - b) for a, b in zip(split565(v), ref)))
    return worst


def test_picture(w, h, seed=1):
    """A picture with gradients, hard edges and noise: every decoder stage shows in it."""
    im = Image.new("RGB", (w, h))
    state = seed
    for y in range(h):
        for x in range(w):
            state = (state * 1103515245 + 12345) & 0x7FFFFFFF
            noise = state >> 27
            edge = 200 if (x // 5 + y // 7) % 2 else 30
            im.putpixel((x, y), ((x * 255 // max(w - 1, 1)) ^ noise, edge, (y * 255 // max(h - 1, 1) + noise) & 255))
    return im


# ---- JPEG ----------------------------------------------------------------------------------

def pillow_jpeg(im, **options):
    b = io.BytesIO()
    im.save(b, "JPEG", **options)
    return b.getvalue()


def cjpeg(im, *args):
    ppm = io.BytesIO()
    im.save(ppm, "PPM")
    return subprocess.run(["cjpeg", *args], input=ppm.getvalue(), capture_output=True, check=True).stdout


def djpeg(data):
    """libjpeg's decoding with chroma replicated, not interpolated, as ours is."""
    out = subprocess.run(["djpeg", "-nosmooth", "-dct", "int", "-ppm"], input=data, capture_output=True,
                         check=True).stdout
    return Image.open(io.BytesIO(out)).convert("RGB")


def box_average(im, scale):
    """The picture at 1 / 2^scale: each pixel the rounded mean of the pixels it covers."""
    if scale == 0:
        return im
    box = 1 << scale
    w, h = im.size
    out = Image.new("RGB", ((w + box - 1) // box, (h + box - 1) // box))
    for oy in range(out.size[1]):
        for ox in range(out.size[0]):
            px = [im.getpixel((x, y)) for y in range(oy * box, min(h, oy * box + box))
                  for x in range(ox * box, min(w, ox * box + box))]
            n = len(px)
            out.putpixel((ox, oy), tuple((sum(p[c] for p in px) + n // 2) // n for c in range(3)))
    return out


JPEG_CASES = [
    # name, encoder
    ("4:4:4 q90", lambda im: pillow_jpeg(im, quality=90, subsampling=0)),
    ("4:2:2 q75", lambda im: pillow_jpeg(im, quality=75, subsampling=1)),
    ("4:2:0 q50", lambda im: pillow_jpeg(im, quality=50, subsampling=2)),
    ("4:2:0 optimised tables", lambda im: pillow_jpeg(im, quality=85, subsampling=2, optimize=True)),
    ("4:4:0 restart every MCU", lambda im: cjpeg(im, "-sample", "1x2", "-restart", "1B")),
    ("4:2:0 restart every row", lambda im: cjpeg(im, "-sample", "2x2", "-restart", "1", "-quality", "95")),
    ("grey", lambda im: pillow_jpeg(im.convert("L"), quality=80)),
    ("grey restart", lambda im: cjpeg(im.convert("L"), "-grayscale", "-restart", "2B")),
]

DECODE_ALL_SCALES = """
import displayio, jpegio
d = jpegio.JpegDecoder()
for name in NAMES:
    size = d.open(name)
    print(name, size[0], size[1])
    for scale in range(4):
        w = (size[0] + (1 << scale) - 1) >> scale
        h = (size[1] + (1 << scale) - 1) >> scale
        b = displayio.Bitmap(w, h, 65536)
        d.decode(b, scale)
        print(bytes(b).hex())
"""


class Jpeg(unittest.TestCase):
    def test_pictures_match_libjpeg_at_every_scale(self):
        for size in ((37, 21), (16, 16), (1, 1), (17, 40)):
            im = test_picture(*size)
            files = {f"p{i}.jpg": enc(im) for i, (_, enc) in enumerate(JPEG_CASES)}
            lines = run(f"NAMES = {sorted(files)!r}\n" + DECODE_ALL_SCALES, files)
            for i, (label, _) in enumerate(JPEG_CASES):
                name = f"p{i}.jpg"
                at = lines.index(f"{name} {size[0]} {size[1]}")
                reference = djpeg(files[name])
                for scale in range(4):
                    expected = box_average(reference, scale)
                    values = bitmap_values(lines[at + 1 + scale], *expected.size)
                    # Full size: within the rounding of two integer IDCTs; scaled: of the means as well.
                    limit = 1 if scale == 0 else 2
                    with self.subTest(case=label, size=size, scale=scale):
                        self.assertLessEqual(worst_565(values, expected), limit)

    def test_sources_clip_position_and_skip_values(self):
        im = test_picture(24, 16, seed=5)
        data = pillow_jpeg(im, quality=95, subsampling=0)
        lines = run(f"""
import io, displayio, jpegio
data = {data!r}
d = jpegio.JpegDecoder()
def decode(source):
    print(d.open(source))
    b = displayio.Bitmap(24, 16, 65536)
    d.decode(b)
    return bytes(b)
full = decode('p.jpg')
print(full.hex())
with open('p.jpg', 'rb') as f:
    print(decode(f) == full)
print(decode(data) == full, decode(memoryview(data)) == full, decode(io.BytesIO(data)) == full)
# A second decode reads the picture again.
b = displayio.Bitmap(24, 16, 65536)
d.decode(b)
print(bytes(b) == full)
# The clip rectangle (4, 2)-(10, 9) of the picture at (30, 1) of a larger bitmap,
# over a background of 7 that skip_dest_index protects where it is 7.
big = displayio.Bitmap(40, 12, 65536)
big.fill(9)
for x in range(40):
    big[x, 3] = 7
d.open(data)
d.decode(big, x=30, y=1, x1=4, y1=2, x2=10, y2=9, skip_dest_index=7)
print(bytes(big).hex())
""", {"p.jpg": data})
        self.assertEqual(lines[0], "(24, 16)")
        full = bitmap_values(lines[1], 24, 16)
        self.assertEqual(lines[2:7], ["(24, 16)", "True", "(24, 16)", "(24, 16)", "(24, 16)"])
        self.assertEqual(lines[7], "True True True")
        self.assertEqual(lines[8], "True")
        big = bitmap_values(lines[9], 40, 12)
        for y in range(12):
            for x in range(40):
                sx, sy = x - 30 + 4, y - 1 + 2
                inside = 4 <= sx < 10 and 2 <= sy < 9
                expected = 7 if y == 3 else (full[sy][sx] if inside else 9)
                with self.subTest(x=x, y=y):
                    self.assertEqual(big[y][x], expected)

    def test_refused_pictures_and_arguments(self):
        im = test_picture(16, 16)
        good = pillow_jpeg(im, quality=80)
        after_sos = good.index(b"\xff\xda") + 20
        cmyk = pillow_jpeg(Image.new("CMYK", (8, 8), (1, 2, 3, 4)))
        cases = {
            "progressive": pillow_jpeg(im, progressive=True),
            "cmyk": cmyk,
            "not a jpeg": b"GIF89a" + bytes(40),
            "header only": good[:good.index(b"\xff\xda")],
            "cut in the data": good[:after_sos],
            "empty": b"",
        }
        lines = run(f"""
import displayio, jpegio
d = jpegio.JpegDecoder()
def attempt(name, f):
    try:
        print(name, '->', f())
    except Exception as e:
        print(name, '->', type(e).__name__, e)
def both(data):
    d.open(data)
    d.decode(displayio.Bitmap(16, 16, 65536))
    return 'decoded'
for name, data in {list(cases.items())!r}:
    attempt(name, lambda: both(data))
attempt('scale 4', lambda: (d.open({good!r}), d.decode(displayio.Bitmap(16, 16, 65536), 4)))
attempt('x past the bitmap', lambda: (d.open({good!r}), d.decode(displayio.Bitmap(4, 4, 65536), x=5)))
attempt('x2 past the picture', lambda: (d.open({good!r}), d.decode(displayio.Bitmap(4, 4, 65536), x2=17)))
attempt('a palette as bitmap', lambda: d.decode(displayio.Palette(2)))
attempt('an int as source', lambda: d.open(5))
attempt('a text file', lambda: d.open(open('t.txt')))
attempt('no such file', lambda: d.open('missing.jpg'))
""", {"t.txt": b"text"})
        self.assertEqual(lines, [
            "progressive -> RuntimeError Unsupported JPEG (may be progressive)",
            "cmyk -> RuntimeError Right format but not supported",
            "not a jpeg -> RuntimeError Data format error (may be broken data)",
            "header only -> RuntimeError Device error or wrong termination of input stream",
            "cut in the data -> RuntimeError Device error or wrong termination of input stream",
            "empty -> RuntimeError Device error or wrong termination of input stream",
            "scale 4 -> ValueError scale must be 0-3",
            "x past the bitmap -> ValueError x must be 0-4",
            "x2 past the picture -> ValueError x2 must be 0-16",
            "a palette as bitmap -> TypeError bitmap must be of type Bitmap, not Palette",
            "an int as source -> TypeError source must be of type str, FileIO, or ReadableBuffer, not int",
            "a text file -> TypeError source must be of type str, FileIO, or ReadableBuffer, not TextIOWrapper",
            "no such file -> OSError [Errno 2] No such file/directory: /missing.jpg",
        ])


# ---- GIF ------------------------------------------------------------------------------------

def gif_frames(w, h, count, seed, transparent=None, local=True):
    frames = []
    state = seed
    for f in range(count):
        im = Image.new("P", (w, h))
        pal = []
        for _ in range(256 * 3):
            state = (state * 1103515245 + 12345) & 0x7FFFFFFF
            pal.append(state >> 23)
        im.putpalette(pal if local or f == 0 else frames[0].getpalette())
        data = []
        for _ in range(w * h):
            state = (state * 1103515245 + 12345) & 0x7FFFFFFF
            data.append((state >> 20) % 50)
        im.putdata(data)
        frames.append(im)
    return frames


def pillow_gif(frames, durations, **options):
    b = io.BytesIO()
    frames[0].save(b, "GIF", save_all=True, append_images=frames[1:], duration=durations, loop=0, disposal=1,
                   optimize=False, **options)
    return b.getvalue()


def lzw_codes(indices, min_size, defer_clear):
    """GIF LZW codes of `indices`, each as (code, width). With defer_clear the
    table stays full at 4096 codes instead of being cleared."""
    clear, end = 1 << min_size, (1 << min_size) + 1
    out = [(clear, min_size + 1)]
    table = {(i,): i for i in range(clear)}
    next_code, size = end + 1, min_size + 1
    w = ()
    for k in indices:
        wk = w + (k,)
        if wk in table:
            w = wk
            continue
        out.append((table[w], size))
        if next_code < 4096:
            table[wk] = next_code
            next_code += 1
            if next_code > (1 << size) and size < 12:
                size += 1
        elif not defer_clear:
            out.append((clear, size))
            table = {(i,): i for i in range(clear)}
            next_code, size = end + 1, min_size + 1
        w = (k,)
    out.append((table[w], size))
    out.append((end, size))
    return out


def gif_file(w, h, frames, interlace=False, defer_clear=False, min_size=8):
    """A GIF of `frames` ((palette bytes, indices row by row, delay in 1/100 s)),
    each with its own table, written with real LZW compression."""
    out = bytearray(b"GIF89a" + struct.pack("<HHBBB", w, h, 0, 0, 0))
    for palette, indices, delay in frames:
        out += b"\x21\xf9\x04\x04" + struct.pack("<H", delay) + b"\x00\x00"
        out += b"\x2c" + struct.pack("<HHHHB", 0, 0, w, h, 0x87 | (0x40 if interlace else 0)) + palette
        rows = [indices[y * w:(y + 1) * w] for y in range(h)]
        if interlace:
            order = [y for start, step in ((0, 8), (4, 8), (2, 4), (1, 2)) for y in range(start, h, step)]
            rows = [rows[y] for y in order]
        acc = nbits = 0
        data = bytearray()
        for code, width in lzw_codes([v for row in rows for v in row], min_size, defer_clear):
            acc |= code << nbits
            nbits += width
            while nbits >= 8:
                data.append(acc & 255)
                acc >>= 8
                nbits -= 8
        if nbits:
            data.append(acc)
        out.append(min_size)
        for i in range(0, len(data), 255):
            out += bytes([len(data[i:i + 255])]) + data[i:i + 255]
        out += b"\x00"
    return bytes(out + b"\x3b")


def pillow_composites(data):
    """Each frame of a GIF as Pillow shows it (over the frames before it)."""
    im = Image.open(io.BytesIO(data))
    out = []
    for i in range(im.n_frames):
        im.seek(i)
        out.append(im.convert("RGB"))
    return out


PLAY_ALL = """
import gifio
for name, palette in CASES:
    g = gifio.OnDiskGif(name, use_palette=palette)
    print(name, g.width, g.height, g.frame_count, g.duration, g.min_delay, g.max_delay)
    for i in range(g.frame_count + 1):
        delay = g.next_frame()
        if palette:
            colours = [g.palette[k] for k in range(256)]
            hidden = [k for k in range(256) if g.palette.is_transparent(k)]
            print(delay, bytes(g.bitmap).hex(), bytes(b''.join(c.to_bytes(3, 'big') for c in colours)).hex(), hidden)
        else:
            print(delay, bytes(g.bitmap).hex())
    g.deinit()
"""


class Gif(unittest.TestCase):
    def check_frames(self, data, w, h, durations):
        lines = run("CASES = [('a.gif', False), ('a.gif', True)]\n" + PLAY_ALL, {"a.gif": data})
        composites = pillow_composites(data)
        n = len(composites)
        duration = sum(durations) / 1000
        for block, palette in ((0, False), (n + 2, True)):
            head = lines[block].split()
            self.assertEqual(head[:4], ["a.gif", str(w), str(h), str(n)])
            self.assertAlmostEqual(float(head[4]), duration, places=3)
            self.assertAlmostEqual(float(head[5]), min(durations) / 1000, places=3)
            self.assertAlmostEqual(float(head[6]), max(durations) / 1000, places=3)
            for i in range(n + 1):
                fields = lines[block + 1 + i].split(" ", 3)
                expected = composites[i % n]  # after the last frame the first comes again
                self.assertAlmostEqual(float(fields[0]), durations[i % n] / 1000, places=3)
                if palette:
                    idx = bitmap_values(fields[1], w, h, bits=8)
                    table = bytes.fromhex(fields[2])
                    values = [[rgb565(*table[3 * k:3 * k + 3]) for k in row] for row in idx]
                else:
                    values = bitmap_values(fields[1], w, h)
                if i < n:  # the first frame again lands on the last one's pixels
                    with self.subTest(frame=i, palette=palette):
                        self.assertEqual(worst_565(values, expected), 0)

    def test_frames_match_pillow(self):
        frames = gif_frames(23, 19, 3, seed=3)
        self.check_frames(pillow_gif(frames, [50, 120, 70]), 23, 19, [50, 120, 70])

    def test_global_table_only(self):
        frames = gif_frames(40, 37, 2, seed=9, local=False)
        self.check_frames(pillow_gif(frames, [30, 30]), 40, 37, [30, 30])

    def test_interlaced_frames_and_full_code_tables(self):
        # 120 x 70 of 200 levels of noise fills the 4096-code table several
        # times: cleared each time, or kept full until the end.
        w, h = 120, 70
        frames = []
        state = 11
        for delay in (5, 9):
            pal = bytes((k * 37 + delay) & 255 for k in range(768))
            px = []
            for _ in range(w * h):
                state = (state * 1103515245 + 12345) & 0x7FFFFFFF
                px.append((state >> 16) % 200)
            frames.append((pal, px, delay))
        for interlace, defer in ((True, False), (False, True), (True, True)):
            with self.subTest(interlace=interlace, defer_clear=defer):
                self.check_frames(gif_file(w, h, frames, interlace, defer), w, h, [50, 90])

    def test_transparent_pixels_keep_the_frame_below(self):
        frames = gif_frames(20, 12, 3, seed=4)
        # The first frame has no pixel of the transparent index: nothing lies under it.
        frames[0].putdata([4 if v == 3 else v for v in frames[0].getdata()])
        data = pillow_gif(frames, [10, 20, 30], transparency=3)
        lines = run("CASES = [('t.gif', False)]\n" + PLAY_ALL, {"t.gif": data})
        for i, expected in enumerate(pillow_composites(data)):
            values = bitmap_values(lines[1 + i].split()[1], 20, 12)
            with self.subTest(frame=i):
                self.assertEqual(worst_565(values, expected), 0)

    def test_frame_outside_the_canvas_is_clipped(self):
        # A 4 x 4 canvas with an 8 x 8 frame at (2, 1): only its top-left 2 x 3 show.
        frame = Image.new("P", (8, 8))
        frame.putpalette([v for k in range(256) for v in (k, 255 - k, k // 2)])
        frame.putdata([x + 8 * y for y in range(8) for x in range(8)])
        b = io.BytesIO()
        frame.save(b, "GIF")
        data = bytearray(b.getvalue())
        struct.pack_into("<HH", data, 6, 4, 4)
        desc = 13 + 3 * (2 << (data[10] & 7))  # after the header and the global table
        while data[desc] == 0x21:  # extensions: label, then sub-blocks
            desc += 2
            while data[desc]:
                desc += data[desc] + 1
            desc += 1
        struct.pack_into("<HH", data, desc + 1, 2, 1)
        lines = run("CASES = [('c.gif', False)]\n" + PLAY_ALL, {"c.gif": bytes(data)})
        values = bitmap_values(lines[1].split()[1], 4, 4)
        for y in range(4):
            for x in range(4):
                k = (x - 2) + 8 * (y - 1)
                expected = rgb565(k, 255 - k, k // 2) if x >= 2 and y >= 1 else 0
                self.assertEqual(values[y][x], expected, (x, y))

    def test_refused_files(self):
        wide = pillow_gif(gif_frames(321, 2, 1, seed=1), [10])
        good = pillow_gif(gif_frames(8, 8, 2, seed=2), [10, 10])
        lines = run(f"""
import gifio, io
def attempt(name, f):
    try:
        print(name, '->', f())
    except Exception as e:
        print(name, '->', type(e).__name__, e)
attempt('wide', lambda: gifio.OnDiskGif(io.BytesIO({wide!r})))
attempt('not a gif', lambda: gifio.OnDiskGif(io.BytesIO(b'GIF88a' + bytes(20))))
attempt('no frames', lambda: gifio.OnDiskGif(io.BytesIO({good[:13 + 6]!r})))
attempt('text file', lambda: gifio.OnDiskGif(open('t.txt')))
attempt('int', lambda: gifio.OnDiskGif(3))
g = gifio.OnDiskGif(io.BytesIO({good!r}))
g.deinit()
attempt('after deinit', lambda: g.next_frame())
with gifio.OnDiskGif(io.BytesIO({good!r})) as g:
    print(g.frame_count)
attempt('after with', lambda: g.bitmap)
# A file cut inside its second frame: the first decodes, the rest is left as it was.
g = gifio.OnDiskGif(io.BytesIO({good[:-12]!r}))
print(g.frame_count, g.next_frame() > 0)
""", {"t.txt": b"text"})
        self.assertEqual(lines, [
            "wide -> ValueError width must be <= 320",
            "not a gif -> ValueError Invalid file",
            "no frames -> ValueError Invalid file",
            "text file -> TypeError file must be a file opened in byte mode",
            "int -> TypeError file must be a file opened in byte mode",
            "after deinit -> ValueError Object has been deinitialized and can no longer be used. "
            "Create a new object.",
            "2",
            "after with -> ValueError Object has been deinitialized and can no longer be used. "
            "Create a new object.",
            "1 True",
        ])


# ---- GifWriter ------------------------------------------------------------------------------

def writer_table(space):
    if space == "L8":
        return [((255 * k * 2 + 127) // 254,) * 3 for k in range(128)]
    table = []
    for i in range(128):
        top, mid, low = (2 * 255 * (i >> 5) + 3) // 6, (2 * 255 * ((i >> 2) & 7) + 7) // 14, (2 * 255 * (i & 3) + 3) // 6
        table.append((low, mid, top) if space.startswith("BGR") else (top, mid, low))
    return table


RB_BAYER = [[0, 33, 8, 42], [50, 16, 58, 25], [12, 46, 4, 37], [63, 29, 54, 21]]
G_BAYER = [[0, 16, 4, 20], [24, 8, 28, 12], [6, 22, 2, 18], [31, 14, 26, 10]]


def writer_index(space, p, x, y, dither):
    if space == "L8":
        return p >> 1
    if space.endswith("SWAPPED"):
        p = (p & 0xFF) << 8 | p >> 8
    if not dither:
        return (p >> 14 & 3) << 5 | (p >> 8 & 7) << 2 | (p >> 3 & 3)
    r = max(((p >> 8) & 0xF8) - RB_BAYER[x % 4][y % 4], 0)
    g = max(((p >> 3) & 0xFC) - G_BAYER[x % 4][(y + 2) % 4], 0)
    b = max(((p << 3) & 0xF8) - RB_BAYER[(x + 2) % 4][y % 4], 0)
    return (r >> 6) << 5 | (g >> 5) << 2 | (b >> 6)


class Writer(unittest.TestCase):
    def test_written_files_decode_in_pillow(self):
        w, h = 20, 15  # 300 pixels: sub-blocks of 126, 126 and 48
        cases = [("RGB565", False), ("RGB565_SWAPPED", False), ("BGR565", True), ("BGR565_SWAPPED", False),
                 ("L8", False)]
        frames = [[(x * 3121 + y * 977 + f * 40503) & 0xFFFF for y in range(h) for x in range(w)] for f in range(2)]
        lines = run(f"""
import array, displayio, gifio
frames = {frames!r}
for space, dither in {cases!r}:
    cs = getattr(displayio.Colorspace, space)
    name = space + '.gif'
    with gifio.GifWriter(name, {w}, {h}, cs, dither=dither) as g:
        for i, f in enumerate(frames):
            if space == 'L8':
                g.add_frame(bytes(v & 0xFF for v in f), delay=0 if i else 0.25)
            elif i == 0:
                b = displayio.Bitmap({w}, {h}, 65536)
                for k, v in enumerate(f):
                    b[k] = v
                g.add_frame(b, delay=0.25)
            else:
                g.add_frame(array.array('H', f), delay=0)
    print(open(name, 'rb').read().hex())
""")
        for (space, dither), hexdata in zip(cases, lines):
            data = bytes.fromhex(hexdata)
            table = writer_table(space)
            with self.subTest(space=space):
                self.assertTrue(data.startswith(b"GIF89a" + struct.pack("<HH", w, h) + b"\xf6\x00\x00"))
                self.assertIn(b"NETSCAPE2.0\x03\x01\x00\x00\x00", data)
                self.assertEqual(data.count(b"\x21\xf9\x04\x04"), 1)  # the second frame has no delay
                self.assertIn(b"\x21\xf9\x04\x04\x19\x00\x00\x00", data)
                runs = [127, 127, 49]
                body = data[data.index(b"\x2c\x00\x00\x00\x00"):]
                self.assertEqual([body[11], body[11 + 128], body[11 + 256]], runs)
                self.assertTrue(data.endswith(b"\x01\x81\x00\x3b"))
                im = Image.open(io.BytesIO(data))
                self.assertEqual(im.n_frames, 2)
                for fi, f in enumerate(frames):
                    im.seek(fi)
                    rgb = im.convert("RGB")
                    for k, p in enumerate(f):
                        x, y = k % w, k // w
                        p = p & 0xFF if space == "L8" else p
                        self.assertEqual(rgb.getpixel((x, y)), table[writer_index(space, p, x, y, dither)], (fi, k))

    def test_refused_arguments(self):
        lines = run("""
import displayio, gifio, io
def attempt(name, f):
    try:
        print(name, '->', f())
    except Exception as e:
        print(name, '->', type(e).__name__, e)
cs = displayio.Colorspace
attempt('rgb888', lambda: gifio.GifWriter(io.BytesIO(), 4, 4, cs.RGB888))
attempt('text stream', lambda: gifio.GifWriter(io.StringIO(), 4, 4, cs.L8))
attempt('not a colour space', lambda: gifio.GifWriter(io.BytesIO(), 4, 4, 1))
g = gifio.GifWriter(io.BytesIO(), 4, 4, cs.L8, loop=False)
attempt('delay 656', lambda: g.add_frame(bytes(16), delay=656))
attempt('negative delay', lambda: g.add_frame(bytes(16), delay=-1))
attempt('short buffer', lambda: g.add_frame(bytes(15)))
attempt('small bitmap', lambda: g.add_frame(displayio.Bitmap(3, 4, 256)))
g.deinit()
attempt('after deinit', lambda: g.add_frame(bytes(16)))
# One-pixel frames: the header is written through the same buffer.
b = io.BytesIO()
g = gifio.GifWriter(b, 1, 1, cs.RGB565)
g.add_frame(bytes(2), 0)
g.deinit()
print(len(b.getvalue()))
""")
        self.assertEqual(lines, [
            "rgb888 -> TypeError unsupported colorspace for GifWriter",
            "text stream -> TypeError file must be a file opened in byte mode",
            "not a colour space -> TypeError colorspace must be of type ColorSpace, not int",
            "delay 656 -> ValueError delay must be <= 655",
            "negative delay -> ValueError delay must be >= 0",
            "short buffer -> IndexError index out of range",
            "small bitmap -> IndexError index out of range",
            "after deinit -> ValueError Object has been deinitialized and can no longer be used. "
            "Create a new object.",
            str(13 + 384 + 19 + 10 + 1 + 3 + 3 + 1),
        ])


# ---- BMP ------------------------------------------------------------------------------------

def bmp_file(width, height, bits, rows, palette=None, header=40, compression=0, masks=None, colors_used=None,
             top_down=False):
    """A BMP file written field by field: `rows` are lists of pixel values,
    top row first; 16-bit values are stored as given."""
    stride = (bits * width + 31) // 32 * 4
    pixels = b""
    for row in (rows if top_down else reversed(rows)):
        if bits < 8:
            acc, n, out = 0, 0, bytearray()
            for v in row:
                acc = acc << bits | v
                n += bits
                if n == 8:
                    out.append(acc)
                    acc, n = 0, 0
            if n:
                out.append(acc << (8 - n))
        elif bits == 8:
            out = bytes(row)
        elif bits == 16:
            out = b"".join(struct.pack("<H", v) for v in row)
        elif bits == 24:
            out = b"".join(struct.pack("<I", v)[:3] for v in row)
        else:
            out = b"".join(struct.pack("<I", v) for v in row)
        pixels += bytes(out) + bytes(stride - len(out))
    entry = 3 if header == 12 else 4
    table = b"".join(struct.pack("<I", c)[:entry] for c in (palette or []))
    if header == 12:
        info = struct.pack("<IHHHH", 12, width, height, 1, bits)
    else:
        info = struct.pack("<IiiHHIIiiII", header, width, -height if top_down else height, 1, bits, compression,
                           len(pixels), 2835, 2835, len(palette or []) if colors_used is None else colors_used, 0)
        extra = struct.pack("<III", *masks) if masks else b""
        info += extra + bytes(header - len(info) - len(extra)) if header > 40 else b""
        if header == 40 and masks:
            table = extra + table
    offset = 14 + len(info) + len(table)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + table + pixels


def pattern(width, height, levels):
    return [[(x * 7 + y * 3 + x * y) % levels for x in range(width)] for y in range(height)]


SHOW_ROWS = """
import board, displayio
d = board.DISPLAY
for name, w, h in FILES:
    odb = displayio.OnDiskBitmap(name)
    print(name, odb.width, odb.height, type(odb.pixel_shader).__name__)
    g = displayio.Group()
    g.append(displayio.TileGrid(odb, pixel_shader=odb.pixel_shader))
    d.root_group = g
    for y in range(h):
        row = d.fill_row(y, bytearray(d.width * 2))
        print(bytes(row[:2 * w]).hex())
"""


class Bmp(unittest.TestCase):
    def check(self, files):
        """files: {name: (data, expected RGB image)}"""
        spec = [(name, im.size[0], im.size[1]) for name, (_, im) in files.items()]
        lines = run(f"FILES = {spec!r}\n" + SHOW_ROWS, {name: data for name, (data, _) in files.items()})
        at = 0
        for name, (_, im) in files.items():
            w, h = im.size
            head = lines[at].split()
            with self.subTest(file=name):
                self.assertEqual(head[:3], [name, str(w), str(h)])
                rows = [bitmap_values(lines[at + 1 + y], w, 1)[0] for y in range(h)]
                self.assertEqual(worst_565(rows, im), 0)
            at += 1 + h

    def test_pillow_files(self):
        im = test_picture(13, 9)
        files = {}
        for mode in ("1", "L", "P", "RGB", "RGBA"):
            src = im.convert(mode) if mode != "P" else im.quantize(colors=60)
            b = io.BytesIO()
            src.save(b, "BMP")
            files[f"{mode}.bmp"] = (b.getvalue(), Image.open(io.BytesIO(b.getvalue())).convert("RGB"))
        self.check(files)

    def test_depths_headers_and_row_orders(self):
        w, h = 11, 6
        palette = [(k * 0x1F3A5B) & 0xFFFFFF for k in range(16)]

        def expected(rows, colour):
            im = Image.new("RGB", (w, h))
            for y, row in enumerate(rows):
                for x, v in enumerate(row):
                    c = colour(v)
                    im.putpixel((x, y), (c >> 16, (c >> 8) & 255, c & 255))
            return im

        two, four, mono = pattern(w, h, 4), pattern(w, h, 16), pattern(w, h, 2)
        p565 = [[(x * 2749 + y * 6007) & 0xFFFF for x in range(w)] for y in range(h)]
        p555 = [[v & 0x7FFF for v in row] for row in p565]
        from565 = lambda v: ((v >> 11) << 19) | (((v >> 5) & 63) << 10) | ((v & 31) << 3)
        from555 = lambda v: ((v >> 10 & 31) << 19) | ((v >> 5 & 31) << 11) | ((v & 31) << 3)
        p24 = [[(x * 0x10305 + y * 0x70B0D) & 0xFFFFFF for x in range(w)] for y in range(h)]
        p32 = [[v | (x & 3) << 24 for x, v in enumerate(row)] for row in p24]
        files = {
            "2bit.bmp": (bmp_file(w, h, 2, two, palette[:4]), expected(two, lambda v: palette[v])),
            "4bit.bmp": (bmp_file(w, h, 4, four, palette), expected(four, lambda v: palette[v])),
            "core.bmp": (bmp_file(w, h, 4, four, palette, header=12), expected(four, lambda v: palette[v])),
            "topdown.bmp": (bmp_file(w, h, 4, four, palette, top_down=True), expected(four, lambda v: palette[v])),
            "v5.bmp": (bmp_file(w, h, 4, four, palette, header=124), expected(four, lambda v: palette[v])),
            "mono0.bmp": (bmp_file(w, h, 1, mono, palette[3:5], colors_used=0), expected(mono, lambda v: palette[3 + v])),
            "mono1.bmp": (bmp_file(w, h, 1, mono, [0x123456], colors_used=1),
                          expected(mono, lambda v: 0xFFFFFF * v)),
            "565.bmp": (bmp_file(w, h, 16, p565, compression=3, masks=(0xF800, 0x07E0, 0x1F)), expected(p565, from565)),
            "v4_565.bmp": (bmp_file(w, h, 16, p565, header=108, compression=3, masks=(0xF800, 0x07E0, 0x1F)),
                           expected(p565, from565)),
            "555.bmp": (bmp_file(w, h, 16, p555), expected(p555, from555)),
            "24bit.bmp": (bmp_file(w, h, 24, p24), expected(p24, lambda v: v)),
            "32alpha.bmp": (bmp_file(w, h, 32, p32), expected(p24, lambda v: v)),
        }
        self.check(files)

    def test_refused_files_and_unreadable_pixels(self):
        good = bmp_file(4, 4, 8, pattern(4, 4, 3), [0x102030, 0x405060, 0x708090])
        rle = bytearray(good)
        struct.pack_into("<I", rle, 30, 1)
        header64 = bytearray(good)
        struct.pack_into("<I", header64, 14, 64)
        depth0 = bytearray(good)
        struct.pack_into("<H", depth0, 28, 0)
        wide = bytearray(good)
        struct.pack_into("<i", wide, 18, 40000)
        flat = bytearray(good)
        struct.pack_into("<i", flat, 22, 0)
        short_table = bmp_file(4, 4, 8, pattern(4, 4, 3), [1, 2, 3], colors_used=200)
        cases = {"rle": rle, "header 64": header64, "depth 0": depth0, "width 40000": wide, "height 0": flat,
                 "short table": short_table, "not bmp": b"PK" + good[2:], "cut header": good[:30],
                 "ten bytes": good[:10]}
        cut = bmp_file(3, 4, 24, [[0xFFFFFF] * 3] * 4)[:-12 * 2]  # the two top rows are gone
        lines = run(f"""
import board, displayio, io
def attempt(name, f):
    try:
        print(name, '->', f())
    except Exception as e:
        print(name, '->', type(e).__name__, e)
for name, data in {list(cases.items())!r}:
    attempt(name, lambda: displayio.OnDiskBitmap(io.BytesIO(data)).width)
attempt('text file', lambda: displayio.OnDiskBitmap(open('t.txt')))
attempt('missing', lambda: displayio.OnDiskBitmap('missing.bmp'))
odb = displayio.OnDiskBitmap(io.BytesIO({cut!r}))
g = displayio.Group()
g.append(displayio.TileGrid(odb, pixel_shader=odb.pixel_shader, x=1))
board.DISPLAY.root_group = g
for y in range(4):
    row = board.DISPLAY.fill_row(y, bytearray(960))
    print(bytes(row[2:8]).hex())
""", {"t.txt": b"text"})
        self.assertEqual(lines, [
            "rle -> ValueError RLE-compressed BMP not supported",
            "header 64 -> ValueError Only Windows format, uncompressed BMP supported: given header size is 64",
            "depth 0 -> ValueError Invalid file",
            "width 40000 -> ValueError Invalid file",
            "height 0 -> ValueError Invalid file",
            "short table -> ValueError Unable to read color palette data",
            "not bmp -> ValueError Invalid file",
            "cut header -> ValueError Invalid file",
            "ten bytes -> ValueError Invalid file",
            "text file -> TypeError file must be a file opened in byte mode",
            "missing -> OSError [Errno 2] No such file/directory: /missing.bmp",
            "000000000000", "000000000000", "ffffffffffff", "ffffffffffff",
        ])


# ---- Fuzz -----------------------------------------------------------------------------------

FUZZ = """
import displayio, gifio, io, jpegio
state = [SEED]
def rand(n):
    state[0] = (state[0] * 1103515245 + 12345) & 0x7FFFFFFF
    return (state[0] >> 8) % n
def mutants(seed, count):
    for i in range(count):
        b = bytearray(seed)
        if i % 5 == 0:
            yield bytes(b[:1 + rand(len(b) - 1)])  # empty files are tested on their own
            continue
        for k in range(1 + rand(6)):
            b[rand(len(b))] = rand(256)
        yield bytes(b)
def attempt(f, allowed):
    try:
        f()
        return 'ok'
    except allowed as e:
        return type(e).__name__
tally = {}
def count(kind, result):
    tally[kind + ' ' + result] = tally.get(kind + ' ' + result, 0) + 1
d = jpegio.JpegDecoder()
bitmap = displayio.Bitmap(48, 48, 65536)
def jpeg(data):
    w, h = d.open(data)
    if w * h <= 96 * 96:
        d.decode(bitmap, x2=min(w, 48), y2=min(h, 48))
for data in mutants(JPEG_SEED, COUNT):
    count('jpeg', attempt(lambda: jpeg(data), RuntimeError))
def gif(data):
    g = gifio.OnDiskGif(io.BytesIO(data))
    for i in range(3):
        g.next_frame()
for data in mutants(GIF_SEED, COUNT):
    count('gif', attempt(lambda: gif(data), (ValueError, MemoryError)))  # a canvas may be too big for memory
def bmp(data):
    odb = displayio.OnDiskBitmap(io.BytesIO(data))
    g = displayio.Group()
    g.append(displayio.TileGrid(odb, pixel_shader=odb.pixel_shader))
    board.DISPLAY.root_group = g
    board.DISPLAY.fill_row(rand(8), bytearray(960))
import board
for data in mutants(BMP_SEED, COUNT):
    count('bmp', attempt(lambda: bmp(data), (ValueError, OSError)))
print(sorted(tally.items()))
"""


class Fuzz(unittest.TestCase):
    def test_corrupt_files_raise_only_the_modules_exceptions(self):
        count = int(os.environ.get("IMAGE_FUZZ_COUNT", "150"))
        seeds = {
            "JPEG_SEED": cjpeg(test_picture(24, 18), "-sample", "2x2", "-restart", "1B"),
            "GIF_SEED": pillow_gif(gif_frames(16, 10, 2, seed=7), [10, 20], interlace=True),
            "BMP_SEED": bmp_file(9, 5, 4, pattern(9, 5, 16), list(range(16))),
        }
        body = "".join(f"{k} = {v!r}\n" for k, v in seeds.items())
        lines = run(body + f"SEED = 12345\nCOUNT = {count}\n" + FUZZ, timeout=900)
        tally = dict(eval(lines[-1]))
        for kind in ("jpeg", "gif", "bmp"):
            total = sum(v for k, v in tally.items() if k.startswith(kind))
            self.assertEqual(total, count, tally)
            # The run must reach both outcomes, or it tested nothing.
            self.assertGreater(tally.get(kind + " ok", 0), 0, tally)
            self.assertGreater(total - tally.get(kind + " ok", 0), 0, tally)


def main():
    global SIM
    parser = argparse.ArgumentParser()
    parser.add_argument("--sim", required=True)
    args, rest = parser.parse_known_args()
    SIM = os.path.abspath(args.sim)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
