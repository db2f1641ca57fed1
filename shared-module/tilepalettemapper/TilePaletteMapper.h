// shared-module/tilepalettemapper/TilePaletteMapper.h: a pixel shader for a
// tile grid that remaps bitmap values per tile position before the inner
// shader (a Palette or a ColorConverter) turns them into colours.
//
// `tile_mappings` holds width_in_tiles * height_in_tiles tables of
// `input_color_count` output values, row by row; it is null until the mapper
// is bound to its one tile grid. A bitmap value at or beyond
// input_color_count has no entry and reaches the inner shader unchanged.
#pragma once

#include "py/obj.h"
#include "shared-module/displayio/colorspace.h"

struct displayio_tilegrid_t;

struct tilepalettemapper_tilepalettemapper_t {
    om_obj_base_t base;
    om_obj_t pixel_shader;  // the native Palette or ColorConverter
    om_obj_t tilegrid;      // None until bound
    uint16_t width_in_tiles;
    uint16_t height_in_tiles;
    uint32_t input_color_count;  // 1 .. TILEPALETTEMAPPER_MAX_COLORS
    uint32_t *tile_mappings;
};

// Bitmap values go up to 16 bits.
constexpr uint32_t TILEPALETTEMAPPER_MAX_COLORS = 65536;

extern const om_obj_type_t tilepalettemapper_tilepalettemapper_type;

void common_hal_tilepalettemapper_tilepalettemapper_construct(tilepalettemapper_tilepalettemapper_t *self,
                                                              om_obj_t pixel_shader, uint32_t input_color_count);
// Raises RuntimeError when the mapper is already bound to a grid.
void tilepalettemapper_tilepalettemapper_bind(tilepalettemapper_tilepalettemapper_t *self,
                                              displayio_tilegrid_t *tilegrid);
bool tilepalettemapper_tilepalettemapper_is_bound(tilepalettemapper_tilepalettemapper_t *self);
// The largest value an entry may take: the palette's last index, or 0xFFFFFF
// for a colour converter.
uint32_t tilepalettemapper_tilepalettemapper_max_value(tilepalettemapper_tilepalettemapper_t *self);
// Replaces the first `len` entries of tile (x, y) (all checked by the caller)
// and marks that tile changed in the grid.
void common_hal_tilepalettemapper_tilepalettemapper_set_mapping(tilepalettemapper_tilepalettemapper_t *self,
                                                                uint16_t x, uint16_t y, size_t len,
                                                                const uint32_t *items);
// The table of tile (x, y): input_color_count values.
const uint32_t *common_hal_tilepalettemapper_tilepalettemapper_get_mapping(tilepalettemapper_tilepalettemapper_t *self,
                                                                          uint16_t x, uint16_t y);

// The shader step of the tile grid's fill, with the pixel's tile position.
void tilepalettemapper_tilepalettemapper_get_color(tilepalettemapper_tilepalettemapper_t *self,
                                                   const _displayio_colorspace_t *colorspace,
                                                   const displayio_input_pixel_t *input_pixel,
                                                   displayio_output_pixel_t *output_color, uint16_t x_tile_index,
                                                   uint16_t y_tile_index);
// Change tracking of the inner shader (a palette whose colours changed).
bool tilepalettemapper_tilepalettemapper_needs_refresh(tilepalettemapper_tilepalettemapper_t *self);
void tilepalettemapper_tilepalettemapper_finish_refresh(tilepalettemapper_tilepalettemapper_t *self);
