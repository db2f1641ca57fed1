// shared-module/displayio/colorspace.h: a display's output pixel format and
// the records the pixel shaders (palettes, colour converters) take and fill.
#pragma once

#include <cstdint>

struct _displayio_colorspace_t {
    uint8_t depth;           // bits per output pixel
    uint8_t bytes_per_cell;
    uint8_t tricolor_hue;
    uint8_t fourcolor_hue;
    uint8_t grayscale_bit;   // 8 - depth
    bool grayscale;
    bool tricolor;
    bool fourcolor;
    bool sixcolor;
    bool sevencolor;
    // Below 8 bits: pixels sharing a byte lie side by side in a row (else
    // above each other in a column).
    bool pixels_in_byte_share_row;
    bool reverse_pixels_in_byte;
    bool reverse_bytes_in_word;
    bool dither;
};

// One pixel going into a shader: the raw value from the bitmap, its place in
// display memory, and its place in the tile grid (the dithering coordinates).
struct displayio_input_pixel_t {
    uint32_t pixel;
    uint16_t x;
    uint16_t y;
    uint8_t tile;
    uint16_t tile_x;
    uint16_t tile_y;
};

struct displayio_output_pixel_t {
    uint32_t pixel;
    bool opaque;
};

// Input colour spaces of a ColorConverter (displayio.Colorspace).
enum displayio_colorspace_t : uint8_t {
    DISPLAYIO_COLORSPACE_RGB888 = 0,
    DISPLAYIO_COLORSPACE_RGB565 = 1,
    DISPLAYIO_COLORSPACE_RGB555 = 2,
    DISPLAYIO_COLORSPACE_RGB565_SWAPPED = 3,
    DISPLAYIO_COLORSPACE_RGB555_SWAPPED = 4,
    DISPLAYIO_COLORSPACE_BGR565 = 5,
    DISPLAYIO_COLORSPACE_BGR555 = 6,
    DISPLAYIO_COLORSPACE_BGR565_SWAPPED = 7,
    DISPLAYIO_COLORSPACE_BGR555_SWAPPED = 8,
    DISPLAYIO_COLORSPACE_L8 = 9,
    DISPLAYIO_COLORSPACE_COUNT = 10,
};
