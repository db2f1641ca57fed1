// shared-module/displayio/Bitmap.h: displayio.Bitmap, a 2-D array of small
// unsigned values with the rectangle changed since the last refresh.
//
// Storage: rows of `stride` 32-bit words; row y starts at byte y * stride * 4.
// Values of 8, 16 and 32 bits are elements in the processor's (little-endian)
// order; values of 1, 2 and 4 bits pack 8 / bits to a byte, the first value
// in the most significant bits. Only those six widths exist.
#pragma once

#include "py/obj.h"
#include "shared-module/displayio/area.h"

struct displayio_bitmap_t {
    om_obj_base_t base;
    uint16_t width;
    uint16_t height;
    uint32_t *data;  // null once deinitialised
    uint16_t stride;  // words per row
    uint8_t bits_per_value;
    uint8_t x_shift;  // log2 of values per byte below 8 bits, else 0
    uint32_t x_mask;  // (1 << x_shift) - 1
    displayio_area_t dirty_area;
    uint16_t bitmask;  // (1 << bits_per_value) - 1 (all ones for 16 and 32 bits)
    bool read_only;
    bool data_alloc;
};

// Whether `bits` is a width a bitmap can store.
bool displayio_bitmap_bits_supported(uint32_t bits);
// The smallest width that holds values 0 .. value_count - 1.
uint8_t displayio_bitmap_bits_for_value_count(uint32_t value_count);

// Raise NotImplementedError for an unsupported width; the whole bitmap
// starts dirty. Without a buffer the storage is allocated and zeroed.
void common_hal_displayio_bitmap_construct(displayio_bitmap_t *self, uint32_t width, uint32_t height,
                                           uint32_t bits_per_value);
void common_hal_displayio_bitmap_construct_from_buffer(displayio_bitmap_t *self, uint32_t width, uint32_t height,
                                                       uint32_t bits_per_value, uint32_t *data, bool read_only);
void common_hal_displayio_bitmap_deinit(displayio_bitmap_t *self);
bool common_hal_displayio_bitmap_deinited(displayio_bitmap_t *self);

uint16_t common_hal_displayio_bitmap_get_width(displayio_bitmap_t *self);
uint16_t common_hal_displayio_bitmap_get_height(displayio_bitmap_t *self);
uint32_t common_hal_displayio_bitmap_get_bits_per_value(displayio_bitmap_t *self);

// 0 outside the bitmap.
uint32_t common_hal_displayio_bitmap_get_pixel(displayio_bitmap_t *self, int16_t x, int16_t y);
// Marks (x, y) dirty, then writes. Raises RuntimeError for a read-only bitmap.
void common_hal_displayio_bitmap_set_pixel(displayio_bitmap_t *self, int16_t x, int16_t y, uint32_t value);
// Writes without touching the dirty area; positions outside are ignored.
void displayio_bitmap_write_pixel(displayio_bitmap_t *self, int16_t x, int16_t y, uint32_t value);
// Joins `area` (made canonical) into the dirty area, clipped to the bitmap.
void displayio_bitmap_set_dirty_area(displayio_bitmap_t *self, const displayio_area_t *area);
void common_hal_displayio_bitmap_fill(displayio_bitmap_t *self, uint32_t value);
// Copies source[x1..x2) x [y1..y2) to (x, y) of self, in an order that never
// reads a pixel it has already overwritten (self and source may be the same
// bitmap). A pixel is left when the source value is skip_source_index or the
// destination value is skip_dest_index (each when given).
void common_hal_displayio_bitmap_blit(displayio_bitmap_t *self, int16_t x, int16_t y, displayio_bitmap_t *source,
                                      int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint32_t skip_source_index,
                                      bool skip_source_index_none, uint32_t skip_dest_index,
                                      bool skip_dest_index_none);

// Raises RuntimeError "Read-only" for a read-only bitmap.
void displayio_bitmap_check_writable(displayio_bitmap_t *self);

// Refresh hooks: the dirty area linked in front of `tail` (writable bitmaps
// with a change only), and its clearing after the refresh.
const displayio_area_t *displayio_bitmap_get_refresh_areas(displayio_bitmap_t *self, const displayio_area_t *tail);
void displayio_bitmap_finish_refresh(displayio_bitmap_t *self);
