# Bitmaps from Python: value widths, indexing both ways, fills seen through the
# buffer, and the argument errors. displayio has no CPython counterpart, so the
# expected output is written out beside this program.
import displayio


def attempt(what, f):
    try:
        r = f()
        print(what, "->", r)
    except Exception as e:
        print(what, "->", type(e).__name__, e)


# Bits per value: the smallest of 1, 2, 4, 8, 16 holding value_count - 1.
for count in (1, 2, 3, 4, 5, 16, 17, 256, 257, 65536):
    print(count, displayio.Bitmap(3, 3, count).bits_per_value)

# Rows start on whole words; sub-byte values sit from the top bits down.
b = displayio.Bitmap(10, 2, 2)
print(b.width, b.height, len(bytes(b)))
b[0] = 1
b[9, 1] = 1
print(bytes(b).hex())
print(b[0, 0], b[1], b[19], b[9, 1], b[8, 1])

# A fill repeats the value through every byte.
for bits_count, value in ((4, 1), (16, 6), (256, 0xA7), (65536, 0x1234)):
    f = displayio.Bitmap(5, 1, bits_count)
    f.fill(value)
    print(f.bits_per_value, bytes(f).hex())

# 16-bit values are stored in little-endian order, one element each.
w = displayio.Bitmap(2, 1, 65536)
w[1, 0] = 0xBEEF
print(bytes(w).hex(), w[1])

for what, f in (
    ("index past end", lambda: b[20]),
    ("x past width", lambda: b[10, 0]),
    ("y negative", lambda: b[0, -1]),
    ("three coordinates", lambda: b[1, 2, 3]),
    ("slice", lambda: b[0:2]),
    ("fill too big", lambda: b.fill(2)),
    ("width too big", lambda: displayio.Bitmap(32768, 1, 2)),
    ("no values", lambda: displayio.Bitmap(1, 1, 0)),
    ("too many values", lambda: displayio.Bitmap(1, 1, 65537)),
    ("two arguments", lambda: displayio.Bitmap(1, 1)),
    ("dirty keyword", lambda: b.dirty(x1=1, y1=0, x2=3, y2=2)),
):
    attempt(what, f)


def store(index, value):
    b[index] = value


def delete():
    del b[0]


attempt("value too big", lambda: store(0, 2))
attempt("negative value", lambda: store((1, 1), -1))
attempt("set None", lambda: store(0, None))
attempt("delete", delete)

# An empty bitmap is allowed; deinit frees the pixels for good.
e = displayio.Bitmap(0, 0, 2)
print(e.width, e.height, len(bytes(e)))
d = displayio.Bitmap(2, 2, 2)
d.deinit()
attempt("after deinit", lambda: d[0])
