// shared-module/tilepalettemapper/TilePaletteMapper.cpp: binding to a tile
// grid, the per-tile tables and the two-step colour lookup.
#include "shared-module/tilepalettemapper/TilePaletteMapper.h"

#include "py/misc.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/__init__.h"
#include "shared-module/displayio/ColorConverter.h"
#include "shared-module/displayio/Palette.h"
#include "shared-module/displayio/TileGrid.h"

namespace {

// Palette or not is the one question this file asks about the inner shader. Whatever is not a
// Palette gets cast to a ColorConverter with no further test, so construct must be given one of
// those two.
bool inner_is_palette(const tilepalettemapper_tilepalettemapper_t *self) {
    return om_obj_is_type(self->pixel_shader, &displayio_palette_type);
}

// Tables lie row by row, one per tile. In a grid 4 tiles wide with 16 input colours, tile (2, 1)
// is number 1 * 4 + 2 = 6 and its table starts at entry 96. Neither the position nor a null
// tile_mappings is checked here, so callers must do both.
uint32_t *table_of(tilepalettemapper_tilepalettemapper_t *self, uint16_t x, uint16_t y) {
    size_t tile = static_cast<size_t>(y) * self->width_in_tiles + x;
    return self->tile_mappings + tile * self->input_color_count;
}

}  // namespace

void common_hal_tilepalettemapper_tilepalettemapper_construct(tilepalettemapper_tilepalettemapper_t *self,
                                                              om_obj_t pixel_shader, uint32_t input_color_count) {
    self->pixel_shader = pixel_shader;
    // The tables cannot be sized before the grid is known, so the mapper starts unbound with zero
    // dimensions, and get_color then skips the remapping.
    self->tilegrid = OM_NONE;
    self->width_in_tiles = 0;
    self->height_in_tiles = 0;
    self->input_color_count = input_color_count;
    self->tile_mappings = nullptr;
}

bool tilepalettemapper_tilepalettemapper_is_bound(tilepalettemapper_tilepalettemapper_t *self) {
    return self->tilegrid != OM_NONE;
}

void tilepalettemapper_tilepalettemapper_bind(tilepalettemapper_tilepalettemapper_t *self,
                                              displayio_tilegrid_t *tilegrid) {
    if (tilepalettemapper_tilepalettemapper_is_bound(self)) {
        om_raise_RuntimeError(OM_ERROR_TEXT("TilePaletteMapper may only be bound to a TileGrid once"));
    }
    size_t tiles = static_cast<size_t>(tilegrid->width_in_tiles) * tilegrid->height_in_tiles;
    size_t entries = m_size_mul(tiles, self->input_color_count);
    // The fields change only after the allocation, so if it raises, the mapper is still unbound
    // and can be bound later.
    uint32_t *mappings = m_new<uint32_t>(entries);
    bool identity = inner_is_palette(self);
    // Over a palette each table starts as the identity: with 4 input colours the entries run 0, 1,
    // 2, 3, 0, 1, 2, 3 and the picture looks unmapped. Over a converter each entry starts at 0, so
    // bitmap values below input_color_count give the colour of value 0 until they are mapped.
    for (size_t i = 0; i < entries; i++) {
        mappings[i] = identity ? static_cast<uint32_t>(i % self->input_color_count) : 0;
    }
    self->tile_mappings = mappings;
    self->width_in_tiles = tilegrid->width_in_tiles;
    self->height_in_tiles = tilegrid->height_in_tiles;
    self->tilegrid = tilegrid;
}

uint32_t tilepalettemapper_tilepalettemapper_max_value(tilepalettemapper_tilepalettemapper_t *self) {
    if (inner_is_palette(self)) {
        return common_hal_displayio_palette_get_len(om_obj_to_ptr<displayio_palette_t>(self->pixel_shader)) - 1;
    }
    return 0xFFFFFF;
}

void common_hal_tilepalettemapper_tilepalettemapper_set_mapping(tilepalettemapper_tilepalettemapper_t *self,
                                                                uint16_t x, uint16_t y, size_t len,
                                                                const uint32_t *items) {
    // Entries from `len` on keep their old values. A `len` above input_color_count would run into
    // the next tile's table.
    uint32_t *table = table_of(self, x, y);
    for (size_t i = 0; i < len; i++) {
        table[i] = items[i];
    }
    // The mapper must be bound by now, since the grid stored in bind is used here. Marking the one
    // tile is how a table edit gets redrawn; needs_refresh does not report it.
    displayio_tilegrid_mark_tile_dirty(om_obj_to_ptr<displayio_tilegrid_t>(self->tilegrid), x, y);
}

const uint32_t *common_hal_tilepalettemapper_tilepalettemapper_get_mapping(tilepalettemapper_tilepalettemapper_t *self,
                                                                          uint16_t x, uint16_t y) {
    // This points into the live table, not to a copy, so later set_mapping calls show through it.
    return table_of(self, x, y);
}

void tilepalettemapper_tilepalettemapper_get_color(tilepalettemapper_tilepalettemapper_t *self,
                                                   const _displayio_colorspace_t *colorspace,
                                                   const displayio_input_pixel_t *input_pixel,
                                                   displayio_output_pixel_t *output_color, uint16_t x_tile_index,
                                                   uint16_t y_tile_index) {
    // Work on a copy: the caller's pixel is const, and the inner shader still needs its other
    // fields along with the new value.
    displayio_input_pixel_t mapped = *input_pixel;
    // An unbound mapper or a tile position outside the bound grid is no error; the pixel goes on
    // with its own value.
    bool inside = self->tile_mappings != nullptr && x_tile_index < self->width_in_tiles &&
                  y_tile_index < self->height_in_tiles;
    if (inside && mapped.pixel < self->input_color_count) {
        // With 4 input colours and the table 3, 2, 1, 0, value 1 becomes 2, while value 5 never
        // gets here and stays 5.
        mapped.pixel = table_of(self, x_tile_index, y_tile_index)[mapped.pixel];
    }
    if (inner_is_palette(self)) {
        displayio_palette_get_color(om_obj_to_ptr<displayio_palette_t>(self->pixel_shader), colorspace, &mapped,
                                    output_color);
    } else {
        displayio_colorconverter_convert(om_obj_to_ptr<displayio_colorconverter_t>(self->pixel_shader), colorspace,
                                         &mapped, output_color);
    }
}

bool tilepalettemapper_tilepalettemapper_needs_refresh(tilepalettemapper_tilepalettemapper_t *self) {
    // A converter always answers false here, although finish_refresh is passed on to both kinds.
    return inner_is_palette(self) &&
           displayio_palette_needs_refresh(om_obj_to_ptr<displayio_palette_t>(self->pixel_shader));
}

void tilepalettemapper_tilepalettemapper_finish_refresh(tilepalettemapper_tilepalettemapper_t *self) {
    if (inner_is_palette(self)) {
        displayio_palette_finish_refresh(om_obj_to_ptr<displayio_palette_t>(self->pixel_shader));
    } else {
        displayio_colorconverter_finish_refresh(om_obj_to_ptr<displayio_colorconverter_t>(self->pixel_shader));
    }
}
