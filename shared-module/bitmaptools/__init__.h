// shared-module/bitmaptools/__init__.h: drawing and conversion operations on
// displayio bitmaps: region fills, flood fill, lines, outlines, circles,
// colour replacement, copies from buffers, rotation with scaling, raw pixel
// files, alpha blending and dithering to black and white.
//
// Every operation writes through the bitmap's pixel writer (which ignores
// positions outside the bitmap and refuses read-only storage) and marks the
// rectangle it may have changed, so that displays redraw it. Callers have
// checked the arguments: coordinates within 16 bits, values within the
// bitmap's bits per value, matching sizes.
#pragma once

#include "py/obj.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/displayio/colorspace.h"

enum class bitmaptools_blendmode_t : uint8_t { Normal = 0, Screen = 1 };
enum class bitmaptools_dither_algorithm_t : uint8_t { Atkinson = 0, FloydStenberg = 1 };

// One term of a dither algorithm: the cell dx further along the scan and dy
// rows down receives weight/256 of the error.
struct bitmaptools_dither_term_t {
    int8_t dx;
    int8_t dy;
    uint8_t weight;
};

struct bitmaptools_dither_algorithm_info_t {
    uint8_t count;  // terms in use
    uint8_t mx;     // largest horizontal reach: padding on each side of a working row
    uint8_t dl;     // weight, in 256ths, carried to the next pixel of the scan
    bitmaptools_dither_term_t terms[4];
};

// Indexed by bitmaptools_dither_algorithm_t.
extern const bitmaptools_dither_algorithm_info_t bitmaptools_dither_algorithms[2];

// The largest coordinate magnitude and circle radius the drawing operations
// take: their loops then run at most 2^16 steps per axis.
constexpr int32_t BITMAPTOOLS_MAX_COORD = 32767;

// A skip value that is absent.
struct bitmaptools_skip_t {
    bool given;
    uint32_t value;
};

void common_hal_bitmaptools_fill_region(displayio_bitmap_t *dest, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                        uint32_t value);
// replaced: the value to replace, absent for the value at (x, y). Stops
// without marking anything when an exception (KeyboardInterrupt) is pending.
void common_hal_bitmaptools_boundary_fill(displayio_bitmap_t *dest, int32_t x, int32_t y, uint32_t fill_value,
                                          bitmaptools_skip_t replaced);
void common_hal_bitmaptools_draw_line(displayio_bitmap_t *dest, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                      uint32_t value);
// xy: count points, x and y in turn.
void common_hal_bitmaptools_draw_polygon(displayio_bitmap_t *dest, const int32_t *xy, size_t count, uint32_t value,
                                         bool close);
void common_hal_bitmaptools_draw_circle(displayio_bitmap_t *dest, int32_t x, int32_t y, int32_t radius,
                                        uint32_t value);
void common_hal_bitmaptools_replace_color(displayio_bitmap_t *dest, uint32_t old_color, uint32_t new_color);
// data: unsigned elements of element_size bytes (1, 2 or 4), row by row over
// the rectangle; the caller has checked that there are enough.
void common_hal_bitmaptools_arrayblit(displayio_bitmap_t *dest, const void *data, size_t element_size, int32_t x1,
                                      int32_t y1, int32_t x2, int32_t y2, bitmaptools_skip_t skip);

struct bitmaptools_rotozoom_args_t {
    int32_t ox, oy;                  // destination centre
    int32_t dest_clip[4];            // x0, y0, x1, y1 (in order, within the destination)
    int32_t px, py;                  // source centre
    int32_t source_clip[4];          // x0, y0, x1, y1 (in order, within the source)
    om_float_t angle;                // radians, finite
    om_float_t scale;                // finite, > 0
    bitmaptools_skip_t skip_index;
};
void common_hal_bitmaptools_rotozoom(displayio_bitmap_t *dest, displayio_bitmap_t *source,
                                     const bitmaptools_rotozoom_args_t *args);

// The bitmaps have equal sizes and the depth of the colour space (16 bits
// for the 565 spaces, 8 for L8).
void common_hal_bitmaptools_alphablend(displayio_bitmap_t *dest, displayio_bitmap_t *source1,
                                       displayio_bitmap_t *source2, displayio_colorspace_t colorspace,
                                       om_float_t factor1, om_float_t factor2, bitmaptools_blendmode_t mode,
                                       bitmaptools_skip_t skip1, bitmaptools_skip_t skip2);

// Sizes equal; dest of 1 or 16 bits; source of 16 bits (565 spaces) or 8 (L8).
void common_hal_bitmaptools_dither(displayio_bitmap_t *dest, displayio_bitmap_t *source,
                                   displayio_colorspace_t colorspace, bitmaptools_dither_algorithm_t algorithm);
// The luminance (0 to 255) the dither works on, of one source value.
uint32_t bitmaptools_dither_luminance(displayio_colorspace_t colorspace, uint32_t pixel);

struct bitmaptools_readinto_args_t {
    uint32_t bits_per_pixel;  // 1, 2, 4, 8, 16, 24 or 32
    uint32_t element_size;    // 1, 2 or 4 (1 for 24 bits)
    bool reverse_pixels_in_element;
    bool swap_bytes_in_element;
    bool reverse_rows;
};
// Fills the whole bitmap from the stream. Answers 0, -1 for a short read or
// an error number of the stream.
int common_hal_bitmaptools_readinto(displayio_bitmap_t *dest, om_obj_t stream,
                                    const bitmaptools_readinto_args_t *args);
