// shared-module/displayio/TileGrid.h: displayio.TileGrid, a grid of tiles cut
// from a bitmap and drawn through a pixel shader, with its change tracking.
//
// Areas: `current_area` is what the grid covers now in display memory,
// `previous_area` what it covered at the last refresh (empty, x1 == x2, when
// never drawn or erased), `dirty_area` the changed part: in grid pixels while
// changes accumulate (partial_change), in display memory once handed to a
// refresh. The grid wraps: screen cell (c, r) shows tile
// ((c + top_left_x) mod width, (r + top_left_y) mod height).
#pragma once

#include "py/obj.h"
#include "shared-module/displayio/area.h"
#include "shared-module/displayio/colorspace.h"

struct displayio_tilegrid_t {
    om_obj_base_t base;
    om_obj_t bitmap;        // the native Bitmap
    om_obj_t pixel_shader;  // the native Palette or ColorConverter, or None
    int16_t x;
    int16_t y;
    uint16_t pixel_width;
    uint16_t pixel_height;
    uint16_t bitmap_width_in_tiles;
    uint32_t tiles_in_bitmap;
    uint16_t width_in_tiles;
    uint16_t height_in_tiles;
    uint16_t tile_width;
    uint16_t tile_height;
    uint16_t top_left_x;
    uint16_t top_left_y;
    // Indices row by row: one byte each while tiles_in_bitmap <= 255, else two.
    // Up to 4 bytes of them live in `inline_tiles_data` instead.
    union {
        uint8_t *tiles;
        uint8_t inline_tiles_data[4];
    };
    const displayio_buffer_transform_t *absolute_transform;  // the parent group's; null when not in one
    displayio_area_t dirty_area;
    displayio_area_t previous_area;
    displayio_area_t current_area;
    bool partial_change : 1;
    bool full_change : 1;
    bool moved : 1;
    bool inline_tiles : 1;
    bool in_group : 1;
    bool flip_x : 1;
    bool flip_y : 1;
    bool transpose_xy : 1;
    bool hidden : 1;
    bool hidden_by_parent : 1;
    bool rendered_hidden : 1;
};

// The most tiles a bitmap may be cut into (indices are stored in 16 bits).
constexpr uint32_t DISPLAYIO_TILEGRID_MAX_TILES = 65535;

// The caller has checked the sizes: tile sizes non-zero and dividing the
// bitmap, default_tile < tiles in the bitmap.
void common_hal_displayio_tilegrid_construct(displayio_tilegrid_t *self, om_obj_t bitmap, uint16_t bitmap_width,
                                             uint16_t bitmap_height, om_obj_t pixel_shader, uint16_t width,
                                             uint16_t height, uint16_t tile_width, uint16_t tile_height, int16_t x,
                                             int16_t y, uint16_t default_tile);

bool common_hal_displayio_tilegrid_get_hidden(displayio_tilegrid_t *self);
void common_hal_displayio_tilegrid_set_hidden(displayio_tilegrid_t *self, bool hidden);
int16_t common_hal_displayio_tilegrid_get_x(displayio_tilegrid_t *self);
void common_hal_displayio_tilegrid_set_x(displayio_tilegrid_t *self, int16_t x);
int16_t common_hal_displayio_tilegrid_get_y(displayio_tilegrid_t *self);
void common_hal_displayio_tilegrid_set_y(displayio_tilegrid_t *self, int16_t y);
bool common_hal_displayio_tilegrid_get_flip_x(displayio_tilegrid_t *self);
void common_hal_displayio_tilegrid_set_flip_x(displayio_tilegrid_t *self, bool flip_x);
bool common_hal_displayio_tilegrid_get_flip_y(displayio_tilegrid_t *self);
void common_hal_displayio_tilegrid_set_flip_y(displayio_tilegrid_t *self, bool flip_y);
bool common_hal_displayio_tilegrid_get_transpose_xy(displayio_tilegrid_t *self);
void common_hal_displayio_tilegrid_set_transpose_xy(displayio_tilegrid_t *self, bool transpose_xy);
om_obj_t common_hal_displayio_tilegrid_get_pixel_shader(displayio_tilegrid_t *self);
void common_hal_displayio_tilegrid_set_pixel_shader(displayio_tilegrid_t *self, om_obj_t pixel_shader);
om_obj_t common_hal_displayio_tilegrid_get_bitmap(displayio_tilegrid_t *self);
// The new bitmap has the old one's size (checked by the caller).
void common_hal_displayio_tilegrid_set_bitmap(displayio_tilegrid_t *self, om_obj_t bitmap);
uint16_t common_hal_displayio_tilegrid_get_width(displayio_tilegrid_t *self);
uint16_t common_hal_displayio_tilegrid_get_height(displayio_tilegrid_t *self);
uint16_t common_hal_displayio_tilegrid_get_tile_width(displayio_tilegrid_t *self);
uint16_t common_hal_displayio_tilegrid_get_tile_height(displayio_tilegrid_t *self);
bool common_hal_displayio_tilegrid_contains(displayio_tilegrid_t *self, int16_t x, int16_t y);
uint16_t common_hal_displayio_tilegrid_get_tile(displayio_tilegrid_t *self, uint16_t x, uint16_t y);
// Stores a tile index (checked by the caller) and marks its cell changed.
void common_hal_displayio_tilegrid_set_tile(displayio_tilegrid_t *self, uint16_t x, uint16_t y, uint16_t tile);
// Scrolls the grid: (x, y) becomes the top-left tile.
void common_hal_displayio_tilegrid_set_top_left(displayio_tilegrid_t *self, uint16_t x, uint16_t y);

// Scene tree hooks (called by groups and the refresh).
void displayio_tilegrid_update_transform(displayio_tilegrid_t *self, const displayio_buffer_transform_t *transform);
void displayio_tilegrid_set_hidden_by_parent(displayio_tilegrid_t *self, bool hidden);
bool displayio_tilegrid_get_rendered_hidden(displayio_tilegrid_t *self);
// The area drawn at the last refresh; false when there is none.
bool displayio_tilegrid_get_previous_area(displayio_tilegrid_t *self, displayio_area_t *area);
void displayio_tilegrid_mark_tile_dirty(displayio_tilegrid_t *self, uint16_t x, uint16_t y);
const displayio_area_t *displayio_tilegrid_get_refresh_areas(displayio_tilegrid_t *self, const displayio_area_t *tail);
void displayio_tilegrid_finish_refresh(displayio_tilegrid_t *self);
// Draws the grid's part of `area` into buffer (pixels not yet set in the
// mask); true when the grid alone covered the whole area with opaque pixels.
bool displayio_tilegrid_fill_area(displayio_tilegrid_t *self, const _displayio_colorspace_t *colorspace,
                                  const displayio_area_t *area, uint32_t *mask, uint32_t *buffer);

// Stores one output pixel at `offset` of a band `width` pixels wide, in the
// colour space's depth and packing (shared with the vector shapes).
void displayio_store_pixel(const _displayio_colorspace_t *cs, uint32_t *buffer, uint32_t offset, uint32_t width,
                           uint32_t pixel);
