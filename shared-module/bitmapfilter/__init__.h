// shared-module/bitmapfilter/__init__.h: image filters applied in place to
// 16-bit bitmaps of RGB565 pixels stored with their two bytes exchanged (the
// RGB565_SWAPPED layout): convolution with optional thresholding, a channel
// mixing matrix, solarisation, false colour, per-channel curves and a
// two-image blend through a 64 x 64 table.
//
// Filters write the bitmap's storage directly and do not mark it dirty.
// Callers have checked that every bitmap has 16 bits per value and is
// writable, and that a mask (any depth; non-zero leaves the pixel) has the
// bitmap's size.
#pragma once

#include "py/obj.h"
#include "shared-module/displayio/Bitmap.h"

struct bitmapfilter_morph_args_t {
    const int32_t *weights;  // n x n, n odd
    int32_t n;
    om_float_t mul;
    om_float_t add;
    bool threshold;
    om_float_t offset;
    bool invert;
};
void common_hal_bitmapfilter_morph(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask,
                                   const bitmapfilter_morph_args_t *args);
// w: the 3 x 4 mixing matrix (red row, green row, blue row; each red,
// green, blue, add).
void common_hal_bitmapfilter_mix(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask, const om_float_t w[12]);
void common_hal_bitmapfilter_solarize(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask, om_float_t threshold);
// colors: 256 RGB888 colours indexed by luminance.
void common_hal_bitmapfilter_false_color(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask,
                                         const uint32_t colors[256]);
// Tables of 32 red, 64 green and 32 blue values, each within its range.
void common_hal_bitmapfilter_lookup(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask, const uint8_t *red,
                                    const uint8_t *green, const uint8_t *blue);
// table: 4096 bytes, table[i * 64 + j] for 6-bit channels i of src1 and j of src2.
void common_hal_bitmapfilter_blend(displayio_bitmap_t *dest, displayio_bitmap_t *src1, displayio_bitmap_t *src2,
                                   displayio_bitmap_t *mask, const uint8_t *table);

// Pixel helpers (also used by the unit tests).
struct bitmapfilter_rgb_t {
    int32_t r, g, b;  // 5, 6 and 5 bits
};
bitmapfilter_rgb_t bitmapfilter_unpack(uint16_t stored);
uint16_t bitmapfilter_pack(int32_t r, int32_t g, int32_t b);
// Luminance 0 to 255 of a stored pixel.
int32_t bitmapfilter_luminance(uint16_t stored);
