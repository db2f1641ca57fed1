// shared-module/displayio/OnDiskBitmap.h: displayio.OnDiskBitmap, the pixels
// of a BMP file read from the file when they are drawn, so that a picture
// larger than free memory can be shown through a tile grid.
//
// Accepted files: the 12-byte core header and the 40-, 108- and 124-byte
// Windows headers; 1, 2, 4, 8, 16, 24 and 32 bits per pixel; no compression or
// bit fields (compression 3); rows bottom-up (positive height) or top-down
// (negative height). Invariant after construction: width and height are
// 1 to 32767, bits_per_pixel is one of the accepted depths, stride covers a
// row padded to 4 bytes.
#pragma once

#include "py/obj.h"

struct displayio_ondiskbitmap_t {
    om_obj_base_t base;
    om_obj_t file;           // a binary stream
    uint32_t data_offset;    // file offset of the pixel array
    uint16_t width;
    uint16_t height;
    uint32_t stride;         // bytes per row in the file
    uint16_t bits_per_pixel;
    bool bitfield_compressed;
    bool top_down;           // the first row in the file is the top row
    uint16_t r_bitmask;
    uint16_t g_bitmask;
    uint16_t b_bitmask;
    om_obj_t pixel_shader;   // a Palette (up to 8 bits per pixel) or a ColorConverter
    // The bytes of the file last read, so that a row drawn left to right
    // costs one read per cache line instead of one per pixel.
    uint32_t cache_offset;
    uint8_t cache_len;
    uint8_t cache[60];
};

// Why a file was refused.
enum class displayio_ondiskbitmap_result_t : uint8_t {
    ok,
    read_error,         // the file could not be read
    invalid_file,       // not a BMP, truncated header, or impossible sizes
    unsupported_header, // a header size other than 12, 40, 108 or 124
    compressed,         // run-length or other compression
    palette_short,      // the colour table ends early
};

// Reads the header of `file` and builds the pixel shader. On a refusal the
// object is unusable; *header_size holds the size found (for the message).
displayio_ondiskbitmap_result_t common_hal_displayio_ondiskbitmap_construct(displayio_ondiskbitmap_t *self,
                                                                            om_obj_t file, uint32_t *header_size);
uint16_t common_hal_displayio_ondiskbitmap_get_width(displayio_ondiskbitmap_t *self);
uint16_t common_hal_displayio_ondiskbitmap_get_height(displayio_ondiskbitmap_t *self);
om_obj_t common_hal_displayio_ondiskbitmap_get_pixel_shader(displayio_ondiskbitmap_t *self);
// The pixel at (x, y): a palette index up to 8 bits per pixel, else 0xRRGGBB.
// 0 outside the picture and when the file cannot be read.
uint32_t common_hal_displayio_ondiskbitmap_get_pixel(displayio_ondiskbitmap_t *self, int16_t x, int16_t y);
