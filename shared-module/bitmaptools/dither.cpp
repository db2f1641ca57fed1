// shared-module/bitmaptools/dither.cpp: error-diffusion dithering of a grey
// or RGB565-family bitmap to black and white. Rows run serpentine (even rows
// left to right, odd rows right to left) and the error carried from pixel
// to pixel is never reset. Three working rows of 16-bit cells, padded by the
// algorithm's reach on both sides, hold source rows y, y + 1 and y + 2.
#include "py/misc.h"
#include "shared-module/bitmaptools/__init__.h"

// Turns each source row into luminances in a working row, thresholds them along the scan while
// pushing the error into cells not yet visited, and writes the black and white result once the row
// is complete. The three working rows are then rotated and the freed one is loaded with the next
// source row. Because a source row is read before the destination row of the same number is
// written, both may be the same bitmap. A table entry's mx must be at least the largest horizontal
// distance among its terms, or the cell index leaves the row.
constinit const bitmaptools_dither_algorithm_info_t bitmaptools_dither_algorithms[2] = {
    // Atkinson
    {4, 2, 32, {{2, 0, 32}, {-1, 1, 32}, {0, 1, 32}, {0, 2, 32}}},
    // Floyd-Steinberg
    {3, 1, 112, {{-1, 1, 48}, {0, 1, 80}, {1, 1, 16}, {0, 0, 0}}},
};

uint32_t bitmaptools_dither_luminance(displayio_colorspace_t colorspace, uint32_t pixel) {
    if (colorspace == DISPLAYIO_COLORSPACE_L8) {
        return pixel & 0xFF;
    }
    if (colorspace == DISPLAYIO_COLORSPACE_RGB565_SWAPPED || colorspace == DISPLAYIO_COLORSPACE_BGR565_SWAPPED) {
        // The bytes must be in plain order before the fields are split, and only then can red and
        // blue be exchanged.
        pixel = ((pixel & 0xFF) << 8) | ((pixel >> 8) & 0xFF);
    }
    uint32_t r = (pixel >> 8) & 0xF8, g = (pixel >> 3) & 0xFC, b = (pixel << 3) & 0xFF;
    if (colorspace == DISPLAYIO_COLORSPACE_BGR565 || colorspace == DISPLAYIO_COLORSPACE_BGR565_SWAPPED) {
        uint32_t t = r;
        r = b;
        b = t;
    }
    // The weights add up to 261, which makes up for the empty low bits of the widened fields: full
    // white is 248, 252, 248, giving 65344 >> 8 = 255, still within a byte.
    return (r * 78 + g * 154 + b * 29) >> 8;
}

namespace {

void load_row(int16_t *row, displayio_bitmap_t *source, displayio_colorspace_t colorspace, int32_t y, int32_t mx) {
    // The row is recycled and still holds old errors, so padding is cleared too. Rows below the
    // source stay all zero and just absorb error.
    for (int32_t x = 0; x < source->width + 2 * mx; x++) {
        row[x] = 0;
    }
    if (y >= source->height) {
        return;
    }
    for (int32_t x = 0; x < source->width; x++) {
        uint32_t p = common_hal_displayio_bitmap_get_pixel(source, static_cast<int16_t>(x), static_cast<int16_t>(y));
        row[x + mx] = static_cast<int16_t>(bitmaptools_dither_luminance(colorspace, p));
    }
}

}  // namespace

void common_hal_bitmaptools_dither(displayio_bitmap_t *dest, displayio_bitmap_t *source,
                                   displayio_colorspace_t colorspace, bitmaptools_dither_algorithm_t algorithm) {
    displayio_bitmap_check_writable(dest);
    const bitmaptools_dither_algorithm_info_t &info = bitmaptools_dither_algorithms[static_cast<int>(algorithm)];
    int32_t width = source->width, mx = info.mx, cells = width + 2 * mx;
    int16_t *rows[3];
    int16_t *storage = m_new<int16_t>(static_cast<size_t>(3 * cells));
    uint8_t *out = m_new<uint8_t>(static_cast<size_t>(width > 0 ? width : 1));
    for (int i = 0; i < 3; i++) {
        rows[i] = storage + i * cells;
        load_row(rows[i], source, colorspace, i, mx);
    }
    int32_t err = 0;
    // All bits set reads as white in either byte order.
    uint32_t white = dest->bits_per_value == 1 ? 1 : 0xFFFF;
    for (int32_t y = 0; y < source->height; y++) {
        int32_t dir = y % 2 == 0 ? 1 : -1;
        for (int32_t i = 0; i < width; i++) {
            int32_t x = dir > 0 ? i : width - 1 - i;
            // With Floyd-Steinberg and a cell of 100, the pixel is black and the error 100 sends
            // 18, 31 and 6 to the row below and 43 onward. A following cell of 100 makes 143, so
            // that pixel is white and the error becomes -112.
            err += rows[0][x + mx];
            out[x] = err > 127;
            if (out[x]) {
                err -= 255;
            }
            for (int t = 0; t < info.count; t++) {
                const bitmaptools_dither_term_t &term = info.terms[t];
                // dx is mirrored on right-to-left rows so that it still points ahead; mx keeps the
                // index in the row at both edges.
                int16_t *cell = &rows[term.dy][x + term.dx * dir + mx];
                *cell = static_cast<int16_t>(*cell + err * term.weight / 256);
            }
            err = static_cast<int16_t>(err * info.dl / 256);
        }
        for (int32_t x = 0; x < width; x++) {
            displayio_bitmap_write_pixel(dest, static_cast<int16_t>(x), static_cast<int16_t>(y), out[x] ? white : 0);
        }
        int16_t *done = rows[0];
        rows[0] = rows[1];
        rows[1] = rows[2];
        rows[2] = done;
        // After the rotation rows[2] stands two rows below the coming y + 1, hence y + 3.
        load_row(rows[2], source, colorspace, y + 3, mx);
    }
    m_free(out);
    m_free(storage);
    displayio_area_t all = {0, 0, static_cast<int16_t>(dest->width), static_cast<int16_t>(dest->height), nullptr};
    displayio_bitmap_set_dirty_area(dest, &all);
}
