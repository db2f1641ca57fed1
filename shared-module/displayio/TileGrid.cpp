// shared-module/displayio/TileGrid.cpp: tile grids: position and transform
// into display memory, change tracking between refreshes, and filling a
// band of display memory front to back through the coverage mask.
#include "shared-module/displayio/TileGrid.h"

#include "py/misc.h"
#include "shared-bindings/displayio/OnDiskBitmap.h"
#include "shared-bindings/displayio/__init__.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/displayio/ColorConverter.h"
#include "shared-module/displayio/Palette.h"
#include "shared-module/tilepalettemapper/TilePaletteMapper.h"

namespace {

// A grid outside any group has a null absolute_transform. Substituting the identity transform here
// lets the position and drawing code use the result without a null check.
const displayio_buffer_transform_t *transform_of(const displayio_tilegrid_t *self) {
    return self->absolute_transform != nullptr ? self->absolute_transform : &displayio_identity_transform;
}

// Chooses the index format by tile count: 255 tiles need indices 0 to 254 and stay in one byte,
// 256 tiles switch to two. tiles_in_bitmap is written only at construction, so the format of the
// stored array stays fixed for the life of the grid.
bool bytes_per_tile_is_two(const displayio_tilegrid_t *self) { return self->tiles_in_bitmap > 255; }

// The pointer and the inline bytes share a union, so inline_tiles must be tested before either is
// read. Reading `tiles` on an inline grid would take tile indices for an address.
uint8_t *tile_storage(displayio_tilegrid_t *self) {
    return self->inline_tiles ? self->inline_tiles_data : self->tiles;
}

// Puts two edges in ascending order. A transform with a negative dx or dy yields the far edge
// first, while areas are kept with the lower coordinate in x1 or y1.
void order(int16_t *a, int16_t *b) {
    if (*a > *b) {
        int16_t t = *a;
        *a = *b;
        *b = t;
    }
}

template <typename T> void swap_values(T *a, T *b) {
    T t = *a;
    *a = *b;
    *b = t;
}

// The grid's extent along its own axes after its own transposition.
int32_t extent_x(const displayio_tilegrid_t *self) { return self->transpose_xy ? self->pixel_height : self->pixel_width; }
int32_t extent_y(const displayio_tilegrid_t *self) { return self->transpose_xy ? self->pixel_width : self->pixel_height; }

// Recomputes the edges that depend on the grid's own x. When the parent transform transposes, the
// grid's x axis runs along display y, so y1 and y2 are written instead. Example without
// transposition: t->x 100, dx -2, x 10 and extent 16 give 80 and 48, which are then ordered to
// 48..80. The products are formed in 64 bits so they cannot overflow before being narrowed to a
// coordinate.
void update_current_x(displayio_tilegrid_t *self) {
    const displayio_buffer_transform_t *t = transform_of(self);
    int32_t w = extent_x(self);
    if (t->transpose_xy) {
        self->current_area.y1 = displayio_area_clamp_coord(t->y + int64_t{self->x} * t->dy);
        self->current_area.y2 = displayio_area_clamp_coord(t->y + (int64_t{self->x} + w) * t->dy);
        order(&self->current_area.y1, &self->current_area.y2);
    } else {
        self->current_area.x1 = displayio_area_clamp_coord(t->x + int64_t{self->x} * t->dx);
        self->current_area.x2 = displayio_area_clamp_coord(t->x + (int64_t{self->x} + w) * t->dx);
        order(&self->current_area.x1, &self->current_area.x2);
    }
}

// Counterpart of update_current_x for the grid's own y. Each of the two writes one pair of edges,
// so a change of transform or extent needs both calls, while a move along one axis needs just one.
void update_current_y(displayio_tilegrid_t *self) {
    const displayio_buffer_transform_t *t = transform_of(self);
    int32_t h = extent_y(self);
    if (t->transpose_xy) {
        self->current_area.x1 = displayio_area_clamp_coord(t->x + int64_t{self->y} * t->dx);
        self->current_area.x2 = displayio_area_clamp_coord(t->x + (int64_t{self->y} + h) * t->dx);
        order(&self->current_area.x1, &self->current_area.x2);
    } else {
        self->current_area.y1 = displayio_area_clamp_coord(t->y + int64_t{self->y} * t->dy);
        self->current_area.y2 = displayio_area_clamp_coord(t->y + (int64_t{self->y} + h) * t->dy);
        order(&self->current_area.y1, &self->current_area.y2);
    }
}

// The grid's own flag and the parent's are stored apart, so showing the parent again does not
// reveal a grid that was hidden on its own account.
bool is_hidden(const displayio_tilegrid_t *self) { return self->hidden || self->hidden_by_parent; }

// A bitmap a program has deinitialised has no pixels left: the grid draws
// nothing until it is given another one.
bool bitmap_deinited(om_obj_t bitmap) {
    return om_obj_is_type(bitmap, &displayio_bitmap_type) &&
           common_hal_displayio_bitmap_deinited(om_obj_to_ptr<displayio_bitmap_t>(bitmap));
}

uint32_t bitmap_pixel(om_obj_t bitmap, int16_t x, int16_t y) { return displayio_bitmap_source_pixel(bitmap, x, y); }

// Runs the grid's shader on one pixel; false when the result is transparent.
bool shade(om_obj_t shader, const _displayio_colorspace_t *colorspace, const displayio_input_pixel_t *in,
           displayio_output_pixel_t *out, uint32_t tile_col, uint32_t tile_row) {
    // Opaque is the starting assumption, and it is what the caller gets back when there is no
    // shader. In that case the bitmap value goes out as it is, without colour conversion.
    out->opaque = true;
    if (shader == OM_NONE) {
        out->pixel = in->pixel;
    } else if (om_obj_is_type(shader, &tilepalettemapper_tilepalettemapper_type)) {
        tilepalettemapper_tilepalettemapper_get_color(om_obj_to_ptr<tilepalettemapper_tilepalettemapper_t>(shader),
                                                      colorspace, in, out, static_cast<uint16_t>(tile_col),
                                                      static_cast<uint16_t>(tile_row));
    } else if (om_obj_is_type(shader, &displayio_palette_type)) {
        displayio_palette_get_color(om_obj_to_ptr<displayio_palette_t>(shader), colorspace, in, out);
    } else {
        // A shader that is neither None, a mapper nor a palette is taken to be a colour converter
        // without a type check, so whoever sets the shader must have limited it to these kinds.
        displayio_colorconverter_convert(om_obj_to_ptr<displayio_colorconverter_t>(shader), colorspace, in, out);
    }
    return out->opaque;
}

// A tile palette mapper learns the grid's size from the grid that takes it.
void bind_mapper(displayio_tilegrid_t *self, om_obj_t shader) {
    // Other shader kinds are left alone. The mapper is handed the grid itself, so the grid's
    // dimensions must already be filled in when this runs.
    if (om_obj_is_type(shader, &tilepalettemapper_tilepalettemapper_type)) {
        tilepalettemapper_tilepalettemapper_bind(om_obj_to_ptr<tilepalettemapper_tilepalettemapper_t>(shader), self);
    }
}

}  // namespace

// Writes at depths of 8 bits and up replace the old value, while smaller depths OR their bits into
// a shared byte. For those, the target bits must be zero beforehand and each pixel stored once;
// fill_area's mask keeps a second layer from storing the same pixel. A depth not listed stores
// nothing.
void displayio_store_pixel(const _displayio_colorspace_t *cs, uint32_t *buffer, uint32_t offset, uint32_t width,
                           uint32_t pixel) {
    switch (cs->depth) {
    case 16:
        reinterpret_cast<uint16_t *>(buffer)[offset] = static_cast<uint16_t>(pixel);
        return;
    case 32:
        buffer[offset] = pixel;
        return;
    case 24: {
        // Three bytes per pixel, lowest byte first, addressed bytewise because such a pixel does
        // not align with the 32-bit words of the buffer.
        uint8_t *b = reinterpret_cast<uint8_t *>(buffer) + 3 * offset;
        b[0] = static_cast<uint8_t>(pixel);
        b[1] = static_cast<uint8_t>(pixel >> 8);
        b[2] = static_cast<uint8_t>(pixel >> 16);
        return;
    }
    case 8:
        reinterpret_cast<uint8_t *>(buffer)[offset] = static_cast<uint8_t>(pixel);
        return;
    case 1:
    case 2:
    case 4: {
        // Pixels per byte: 8, 4 or 2 for depths 1, 2 and 4.
        uint32_t p = 8u / cs->depth;
        if (!cs->pixels_in_byte_share_row) {
            // Column packing: each byte holds p pixels stacked vertically.
            uint32_t row = offset / width;
            uint32_t col = offset % width;
            // Renumbers the pixel so that the common code below finds the right byte and position.
            // Example at depth 1, width 128, offset 1290: row 10, col 10 becomes (1 * 128 + 10) *
            // 8 + 2 = 1106, which is byte 138, bit 2.
            offset = ((row / p) * width + col) * p + row % p;
        }
        uint32_t shift = (offset % p) * cs->depth;
        if (cs->reverse_pixels_in_byte) {
            // Mirrors the position within the byte. At depth 2 the second pixel moves from shift 2
            // to (4 - 1) * 2 - 2 = 4.
            shift = (p - 1) * cs->depth - shift;
        }
        // OR keeps the neighbouring pixels already placed in this byte.
        reinterpret_cast<uint8_t *>(buffer)[offset / p] |= static_cast<uint8_t>(pixel << shift);
        return;
    }
    default:
        return;
    }
}

void common_hal_displayio_tilegrid_construct(displayio_tilegrid_t *self, om_obj_t bitmap, uint16_t bitmap_width,
                                             uint16_t bitmap_height, om_obj_t pixel_shader, uint16_t width,
                                             uint16_t height, uint16_t tile_width, uint16_t tile_height, int16_t x,
                                             int16_t y, uint16_t default_tile) {
    self->bitmap = bitmap;
    self->pixel_shader = pixel_shader;
    self->bitmap_width_in_tiles = static_cast<uint16_t>(bitmap_width / tile_width);
    // Must be set before the storage size is worked out, because bytes_per_tile_is_two reads it.
    self->tiles_in_bitmap = static_cast<uint32_t>(bitmap_width / tile_width) * (bitmap_height / tile_height);
    self->width_in_tiles = width;
    self->height_in_tiles = height;
    self->tile_width = tile_width;
    self->tile_height = tile_height;
    // The extents are kept in 16 bits, so the product of tiles and tile size has to fit that
    // range.
    self->pixel_width = static_cast<uint16_t>(width * tile_width);
    self->pixel_height = static_cast<uint16_t>(height * tile_height);
    self->x = x;
    self->y = y;
    self->top_left_x = 0;
    self->top_left_y = 0;
    size_t cells = static_cast<size_t>(width) * height;
    size_t bytes = cells * (bytes_per_tile_is_two(self) ? 2 : 1);
    self->partial_change = self->full_change = self->moved = false;
    self->in_group = self->flip_x = self->flip_y = self->transpose_xy = false;
    self->hidden = self->hidden_by_parent = self->rendered_hidden = false;
    // Up to four bytes fit in the union. A 3 by 1 grid with one-byte indices is inline; a 2 by 2
    // grid over 300 tiles needs 8 bytes and is allocated.
    self->inline_tiles = bytes <= sizeof(self->inline_tiles_data);
    if (!self->inline_tiles) {
        self->tiles = static_cast<uint8_t *>(m_malloc_without_collect(bytes));
    }
    // Each cell is filled, so neither the fresh allocation nor the inline bytes are read before
    // they hold a valid index.
    for (size_t i = 0; i < cells; i++) {
        if (bytes_per_tile_is_two(self)) {
            reinterpret_cast<uint16_t *>(tile_storage(self))[i] = default_tile;
        } else {
            tile_storage(self)[i] = static_cast<uint8_t>(default_tile);
        }
    }
    self->absolute_transform = nullptr;
    // Equal x1 and x2 mark the grid as never drawn, which makes the first refresh return the whole
    // current area.
    self->previous_area = {-1, -1, -1, -1, nullptr};
    self->dirty_area = {0, 0, 0, 0, nullptr};
    self->current_area = {0, 0, 0, 0, nullptr};
    // Both updates read position, extents, transpose_xy and absolute_transform, so they come after
    // all of these are set. Until a group supplies a transform, the area is in untransformed
    // coordinates.
    update_current_x(self);
    update_current_y(self);
    // Comes last so that the mapper sees a grid whose dimensions and storage are ready.
    bind_mapper(self, pixel_shader);
}

bool common_hal_displayio_tilegrid_get_hidden(displayio_tilegrid_t *self) { return self->hidden; }

// Hiding needs no change flag: the next get_refresh_areas call sees the hidden state and returns
// the old area for erasing. Showing asks for a full redraw, but only if the parent is not still
// hiding the grid.
void common_hal_displayio_tilegrid_set_hidden(displayio_tilegrid_t *self, bool hidden) {
    self->hidden = hidden;
    self->rendered_hidden = false;
    if (!is_hidden(self)) {
        self->full_change = true;
    }
}

// Mirrors set_hidden for the parent's flag. A grid hidden by its own flag stays hidden and gets no
// redraw request when its parent is shown.
void displayio_tilegrid_set_hidden_by_parent(displayio_tilegrid_t *self, bool hidden) {
    self->hidden_by_parent = hidden;
    self->rendered_hidden = false;
    if (!is_hidden(self)) {
        self->full_change = true;
    }
}

// Becomes true when get_refresh_areas runs on a hidden grid, and goes back to false whenever
// either hidden flag is set again, even to the same value.
bool displayio_tilegrid_get_rendered_hidden(displayio_tilegrid_t *self) { return self->rendered_hidden; }

int16_t common_hal_displayio_tilegrid_get_x(displayio_tilegrid_t *self) { return self->x; }

// Assigning the same value returns early and causes no redraw. A real move leaves previous_area
// untouched, since the refresh needs it to repaint the place the grid has left.
void common_hal_displayio_tilegrid_set_x(displayio_tilegrid_t *self, int16_t x) {
    if (self->x == x) {
        return;
    }
    self->moved = true;
    self->x = x;
    update_current_x(self);
}

int16_t common_hal_displayio_tilegrid_get_y(displayio_tilegrid_t *self) { return self->y; }

void common_hal_displayio_tilegrid_set_y(displayio_tilegrid_t *self, int16_t y) {
    if (self->y == y) {
        return;
    }
    self->moved = true;
    self->y = y;
    update_current_y(self);
}

bool common_hal_displayio_tilegrid_get_flip_x(displayio_tilegrid_t *self) { return self->flip_x; }

// A flip rearranges pixels inside the same rectangle, so a full redraw is enough and current_area
// stays valid.
void common_hal_displayio_tilegrid_set_flip_x(displayio_tilegrid_t *self, bool flip_x) {
    if (self->flip_x != flip_x) {
        self->flip_x = flip_x;
        self->full_change = true;
    }
}

bool common_hal_displayio_tilegrid_get_flip_y(displayio_tilegrid_t *self) { return self->flip_y; }

void common_hal_displayio_tilegrid_set_flip_y(displayio_tilegrid_t *self, bool flip_y) {
    if (self->flip_y != flip_y) {
        self->flip_y = flip_y;
        self->full_change = true;
    }
}

bool common_hal_displayio_tilegrid_get_transpose_xy(displayio_tilegrid_t *self) { return self->transpose_xy; }

void common_hal_displayio_tilegrid_set_transpose_xy(displayio_tilegrid_t *self, bool transpose_xy) {
    if (self->transpose_xy == transpose_xy) {
        return;
    }
    self->transpose_xy = transpose_xy;
    // A square grid covers the same rectangle either way, so only its contents change. Otherwise
    // width and height trade places: 32 by 16 becomes 16 by 32, and the change is treated as a
    // move so that the old rectangle is repainted too.
    if (self->pixel_width == self->pixel_height) {
        self->full_change = true;
        return;
    }
    update_current_x(self);
    update_current_y(self);
    self->moved = true;
}

om_obj_t common_hal_displayio_tilegrid_get_pixel_shader(displayio_tilegrid_t *self) { return self->pixel_shader; }

void common_hal_displayio_tilegrid_set_pixel_shader(displayio_tilegrid_t *self, om_obj_t pixel_shader) {
    // Binding is skipped when the same shader is assigned again, but the full redraw is still
    // requested.
    if (pixel_shader != self->pixel_shader) {
        bind_mapper(self, pixel_shader);
    }
    self->pixel_shader = pixel_shader;
    self->full_change = true;
}

om_obj_t common_hal_displayio_tilegrid_get_bitmap(displayio_tilegrid_t *self) { return self->bitmap; }

// Tile counts and index width are not recomputed. The stored indices stay meaningful only because
// the replacement has the same dimensions.
void common_hal_displayio_tilegrid_set_bitmap(displayio_tilegrid_t *self, om_obj_t bitmap) {
    self->bitmap = bitmap;
    self->full_change = true;
}

uint16_t common_hal_displayio_tilegrid_get_width(displayio_tilegrid_t *self) { return self->width_in_tiles; }

uint16_t common_hal_displayio_tilegrid_get_height(displayio_tilegrid_t *self) { return self->height_in_tiles; }

uint16_t common_hal_displayio_tilegrid_get_tile_width(displayio_tilegrid_t *self) { return self->tile_width; }

uint16_t common_hal_displayio_tilegrid_get_tile_height(displayio_tilegrid_t *self) { return self->tile_height; }

// Tests in the coordinates of x and y, before any parent transform, and ignores whether the grid
// is hidden. The far edges are excluded: x 10 with extent 16 contains 10 to 25.
bool common_hal_displayio_tilegrid_contains(displayio_tilegrid_t *self, int16_t x, int16_t y) {
    return x >= self->x && x < self->x + extent_x(self) && y >= self->y && y < self->y + extent_y(self);
}

// Takes a stored cell, not a screen cell: scrolling is not applied. There is no bounds check, so x
// and y must be below the grid's width and height in tiles.
uint16_t common_hal_displayio_tilegrid_get_tile(displayio_tilegrid_t *self, uint16_t x, uint16_t y) {
    size_t i = static_cast<size_t>(y) * self->width_in_tiles + x;
    if (bytes_per_tile_is_two(self)) {
        return reinterpret_cast<uint16_t *>(tile_storage(self))[i];
    }
    return tile_storage(self)[i];
}

// Addresses cells as get_tile does. The index must be below tiles_in_bitmap, which also guarantees
// that the one-byte format can hold it.
void common_hal_displayio_tilegrid_set_tile(displayio_tilegrid_t *self, uint16_t x, uint16_t y, uint16_t tile) {
    size_t i = static_cast<size_t>(y) * self->width_in_tiles + x;
    if (bytes_per_tile_is_two(self)) {
        reinterpret_cast<uint16_t *>(tile_storage(self))[i] = tile;
    } else {
        tile_storage(self)[i] = static_cast<uint8_t>(tile);
    }
    displayio_tilegrid_mark_tile_dirty(self, x, y);
}

void displayio_tilegrid_mark_tile_dirty(displayio_tilegrid_t *self, uint16_t x, uint16_t y) {
    // Undoes the scroll to find where the stored cell appears on screen. With width 4, top_left_x
    // 3 and x 1, the remainder of -2 is -2, since C++ keeps the sign, and adding 4 gives column 2.
    // Drawing agrees: (2 + 3) mod 4 is 1.
    int32_t col = (static_cast<int32_t>(x) - self->top_left_x) % self->width_in_tiles;
    int32_t row = (static_cast<int32_t>(y) - self->top_left_y) % self->height_in_tiles;
    if (col < 0) {
        col += self->width_in_tiles;
    }
    if (row < 0) {
        row += self->height_in_tiles;
    }
    displayio_area_t cell = {static_cast<int16_t>(col * self->tile_width), static_cast<int16_t>(row * self->tile_height),
                             static_cast<int16_t>((col + 1) * self->tile_width),
                             static_cast<int16_t>((row + 1) * self->tile_height), nullptr};
    // Without partial_change, dirty_area is left over from an earlier refresh, possibly in display
    // coordinates, so it is overwritten rather than merged.
    if (self->partial_change) {
        displayio_area_union(&self->dirty_area, &cell, &self->dirty_area);
    } else {
        displayio_area_copy(&cell, &self->dirty_area);
    }
    self->partial_change = true;
}

// Scrolling can change what each cell shows, so the whole grid is redrawn. The values are stored
// unreduced; drawing and dirty marking apply the modulo.
void common_hal_displayio_tilegrid_set_top_left(displayio_tilegrid_t *self, uint16_t x, uint16_t y) {
    self->top_left_x = x;
    self->top_left_y = y;
    self->full_change = true;
}

// Keeps the pointer, so the transform must outlive its use here. current_area is computed from the
// values at this moment, and editing the transform later does not update it by itself. Passing
// null detaches the grid but leaves its areas and flags as they were.
void displayio_tilegrid_update_transform(displayio_tilegrid_t *self, const displayio_buffer_transform_t *transform) {
    self->in_group = transform != nullptr;
    self->absolute_transform = transform;
    if (transform != nullptr) {
        self->moved = true;
        update_current_x(self);
        update_current_y(self);
    }
}

// When it returns false, `area` is not written.
bool displayio_tilegrid_get_previous_area(displayio_tilegrid_t *self, displayio_area_t *area) {
    if (self->previous_area.x1 == self->previous_area.x2) {
        return false;
    }
    displayio_area_copy(&self->previous_area, area);
    return true;
}

// The change of a grid in grid pixels (dirty_area), mapped into display memory.
static void dirty_to_display(displayio_tilegrid_t *self) {
    // Converts dirty_area in place, so it must run once per refresh and after the last merge in
    // grid pixels. A second run would transform coordinates that are already in display memory.
    const displayio_buffer_transform_t *t = transform_of(self);
    int32_t x = self->x;
    int32_t y = self->y;
    // The grid's position is in the parent's axes, so only the parent's transposition swaps it.
    // The dirty rectangle is also subject to the grid's own, handled further down.
    if (t->transpose_xy) {
        swap_values(&x, &y);
    }
    int32_t x1 = self->dirty_area.x1, x2 = self->dirty_area.x2;
    int32_t y1 = self->dirty_area.y1, y2 = self->dirty_area.y2;
    // Mirrors the range within the grid before any axis swap, as the flips refer to the bitmap's
    // own axes. With pixel_width 32, the range 0..8 becomes 24..32.
    if (self->flip_x) {
        int32_t a = self->pixel_width - x2;
        x2 = self->pixel_width - x1;
        x1 = a;
    }
    if (self->flip_y) {
        int32_t a = self->pixel_height - y2;
        y2 = self->pixel_height - y1;
        y1 = a;
    }
    // Two transpositions cancel out, so the axes swap only when exactly one of them is on.
    if (self->transpose_xy != t->transpose_xy) {
        swap_values(&x1, &y1);
        swap_values(&x2, &y2);
    }
    // Position and range are added first and then scaled together: t->x 0, dx 2, x 5 and x1 8 give
    // 26.
    self->dirty_area.x1 = displayio_area_clamp_coord(t->x + (int64_t{x} + x1) * t->dx);
    self->dirty_area.x2 = displayio_area_clamp_coord(t->x + (int64_t{x} + x2) * t->dx);
    self->dirty_area.y1 = displayio_area_clamp_coord(t->y + (int64_t{y} + y1) * t->dy);
    self->dirty_area.y2 = displayio_area_clamp_coord(t->y + (int64_t{y} + y2) * t->dy);
    // Negative steps leave the edges in descending order, so they are put right before the area is
    // used.
    displayio_area_canon(&self->dirty_area);
}

// Puts the areas to repaint in front of `tail` and returns the new head, or `tail` itself when
// nothing changed. The nodes are the grid's own area fields, so the list is valid only while the
// grid is left unchanged. The flags stay set until finish_refresh.
const displayio_area_t *displayio_tilegrid_get_refresh_areas(displayio_tilegrid_t *self,
                                                             const displayio_area_t *tail) {
    bool never_drawn = self->previous_area.x1 == self->previous_area.x2;
    if (is_hidden(self)) {
        // A hidden grid contributes just the area it last occupied, so that whatever lies behind
        // can be painted there. If it was never drawn there is nothing to erase.
        self->rendered_hidden = true;
        if (never_drawn) {
            return tail;
        }
        self->previous_area.next = tail;
        return &self->previous_area;
    }
    // Tested before the content changes because both results below include the whole current area,
    // which covers them. It also reuses dirty_area, dropping any partial change held there.
    if (self->moved && !never_drawn) {
        displayio_area_union(&self->previous_area, &self->current_area, &self->dirty_area);
        // A 10 by 10 grid moved right by 5 has a union of 150 pixels, within the limit of 200, and
        // gives one area. Moved by 30, the union is 400 and two separate areas are returned.
        if (displayio_area_size(&self->dirty_area) > 2 * displayio_area_size(&self->current_area)) {
            // Far apart: the two areas alone cost less than their union.
            self->previous_area.next = tail;
            self->current_area.next = &self->previous_area;
            return &self->current_area;
        }
        self->dirty_area.next = tail;
        return &self->dirty_area;
    }
    // Drawing into the bitmap does not notify the grid, so its changes are collected here, before
    // the flags are evaluated.
    if (om_obj_is_type(self->bitmap, &displayio_bitmap_type)) {
        displayio_bitmap_t *bitmap = om_obj_to_ptr<displayio_bitmap_t>(self->bitmap);
        if (!bitmap->read_only && !displayio_area_empty(&bitmap->dirty_area)) {
            // Only a grid of one cell showing the bitmap's one tile maps bitmap
            // pixels to grid pixels one to one; anything else redraws whole.
            if (self->tiles_in_bitmap == 1 && self->width_in_tiles == 1 && self->height_in_tiles == 1) {
                // The grid may also have a cell marked by set_tile. Both areas are in grid pixels
                // at this point and can be merged.
                if (self->partial_change) {
                    displayio_area_union(&self->dirty_area, &bitmap->dirty_area, &self->dirty_area);
                } else {
                    displayio_area_copy(&bitmap->dirty_area, &self->dirty_area);
                }
                self->partial_change = true;
            } else {
                self->full_change = true;
            }
        }
    }
    // A changed palette entry may affect pixels anywhere in the grid, so no smaller area can be
    // given.
    if (om_obj_is_type(self->pixel_shader, &displayio_palette_type) &&
        displayio_palette_needs_refresh(om_obj_to_ptr<displayio_palette_t>(self->pixel_shader))) {
        self->full_change = true;
    }
    if (om_obj_is_type(self->pixel_shader, &tilepalettemapper_tilepalettemapper_type) &&
        tilepalettemapper_tilepalettemapper_needs_refresh(
            om_obj_to_ptr<tilepalettemapper_tilepalettemapper_t>(self->pixel_shader))) {
        self->full_change = true;
    }
    // Takes precedence over a partial change, which lies within the current area. A grid that
    // moved before its first drawing also ends up here, having no old place to repaint.
    if (self->full_change || never_drawn) {
        self->current_area.next = tail;
        return &self->current_area;
    }
    if (self->partial_change) {
        dirty_to_display(self);
        self->dirty_area.next = tail;
        return &self->dirty_area;
    }
    return tail;
}

// Call after the areas from get_refresh_areas have been drawn: it overwrites previous_area and
// clears the flags that describe the pending work.
void displayio_tilegrid_finish_refresh(displayio_tilegrid_t *self) {
    bool never_drawn = self->previous_area.x1 == self->previous_area.x2;
    if (never_drawn) {
        displayio_area_copy(&self->current_area, &self->previous_area);
    } else if (is_hidden(self)) {
        // Collapsing the width marks the old image as erased, so later refreshes of a still hidden
        // grid do not return it again.
        self->previous_area.x2 = self->previous_area.x1;
    } else if (self->moved) {
        // Without a move, previous_area already matches the place where the grid was drawn.
        displayio_area_copy(&self->current_area, &self->previous_area);
    }
    self->partial_change = false;
    self->full_change = false;
    self->moved = false;
    // The shader and bitmap carry change state of their own, some of which get_refresh_areas
    // consults, so they are told that the refresh is over as well.
    if (om_obj_is_type(self->pixel_shader, &displayio_palette_type)) {
        displayio_palette_finish_refresh(om_obj_to_ptr<displayio_palette_t>(self->pixel_shader));
    } else if (om_obj_is_type(self->pixel_shader, &displayio_colorconverter_type)) {
        displayio_colorconverter_finish_refresh(om_obj_to_ptr<displayio_colorconverter_t>(self->pixel_shader));
    } else if (om_obj_is_type(self->pixel_shader, &tilepalettemapper_tilepalettemapper_type)) {
        tilepalettemapper_tilepalettemapper_finish_refresh(
            om_obj_to_ptr<tilepalettemapper_tilepalettemapper_t>(self->pixel_shader));
    }
    if (om_obj_is_type(self->bitmap, &displayio_bitmap_type)) {
        displayio_bitmap_finish_refresh(om_obj_to_ptr<displayio_bitmap_t>(self->bitmap));
    }
}

bool displayio_tilegrid_fill_area(displayio_tilegrid_t *self, const _displayio_colorspace_t *colorspace,
                                  const displayio_area_t *area, uint32_t *mask, uint32_t *buffer) {
    // The pointer is tested only for allocated storage, since an inline grid full of index 0 would
    // look like a null pointer through the union. These early exits leave mask and buffer
    // untouched.
    if ((!self->inline_tiles && self->tiles == nullptr) || is_hidden(self) || bitmap_deinited(self->bitmap)) {
        return false;
    }
    displayio_area_t overlap;
    if (!displayio_area_compute_overlap(area, &self->current_area, &overlap)) {
        return false;
    }
    const displayio_buffer_transform_t *t = transform_of(self);
    bool flip_x = self->flip_x;
    bool flip_y = self->flip_y;
    bool transposed = self->transpose_xy != t->transpose_xy;
    // Flips are defined on the grid's axes, but the strides below run along the buffer's, so with
    // the axes exchanged each flip applies to the other direction.
    if (transposed) {
        swap_values(&flip_x, &flip_y);
    }
    int32_t width = displayio_area_width(area);
    // The loops walk the grid in its own orientation, and start plus two signed strides turn each
    // step into a buffer offset. Reversing a direction starts at the opposite edge and negates its
    // stride.
    int32_t x_stride = 1;
    int32_t y_stride = width;
    int32_t start = 0;
    bool reverse_x = (t->dx < 0) != flip_x;
    bool reverse_y = (t->dy < 0) != flip_y;
    if (reverse_x) {
        start += width - 1;
        x_stride = -1;
    }
    if (reverse_y) {
        start += (displayio_area_height(area) - 1) * y_stride;
        y_stride = -y_stride;
    }
    // Can be true only if the grid reaches every pixel of the area; one transparent pixel below
    // clears it. Pixels skipped because the mask is already set do not, as they are covered
    // anyway.
    bool full_coverage = displayio_area_equal(area, &overlap);
    displayio_area_t transformed;
    displayio_area_transform_within(reverse_x, reverse_y, transposed, &overlap, &self->current_area, &transformed);
    // Loop bounds relative to the grid's corner, still in display pixels; the division by scale
    // comes inside the loops.
    int32_t start_x = transformed.x1 - self->current_area.x1;
    int32_t end_x = transformed.x2 - self->current_area.x1;
    int32_t start_y = transformed.y1 - self->current_area.y1;
    int32_t end_y = transformed.y2 - self->current_area.y1;
    // Distance from the edge where walking starts to the overlap. For an area 0..100 and overlap
    // 20..60 it is 20 forwards. Reversed it is 40, and start 99 minus 40 gives 59, the overlap's
    // last pixel.
    int32_t x_shift = reverse_x ? area->x2 - overlap.x2 : overlap.x1 - area->x1;
    int32_t y_shift = reverse_y ? area->y2 - overlap.y2 : overlap.y1 - area->y1;
    // With exchanged axes, a step along the grid's x moves one row in the buffer and a step along
    // its y moves one pixel, so strides and shifts trade places.
    if (transposed) {
        swap_values(&x_stride, &y_stride);
        swap_values(&x_shift, &y_shift);
    }
    uint32_t scale = t->scale;
    const uint8_t *tiles = tile_storage(self);
    bool two_bytes = bytes_per_tile_is_two(self);
    displayio_input_pixel_t in = {};
    displayio_output_pixel_t out;
    for (int32_t y = start_y; y < end_y; y++) {
        int32_t row_start = start + (y - start_y + y_shift) * y_stride;
        // At scale 2, display rows 6 and 7 both read grid row 3, which enlarges each pixel.
        uint32_t local_y = static_cast<uint32_t>(y) / scale;
        // Applies the scroll with wrap-around: with 4 rows, top_left_y 3 and 16-pixel tiles,
        // local_y 20 lies in screen row 1 and reads stored row (1 + 3) mod 4 = 0.
        uint32_t tile_row = (local_y / self->tile_height + self->top_left_y) % self->height_in_tiles;
        for (int32_t x = start_x; x < end_x; x++) {
            uint32_t offset = static_cast<uint32_t>(row_start + (x - start_x + x_shift) * x_stride);
            // One mask bit per buffer pixel: offset 70 is bit 6 of word 2. Testing it first also
            // saves the bitmap read and the shading.
            if (mask[offset / 32] & (1u << (offset % 32))) {
                continue;  // a layer in front has drawn it
            }
            uint32_t local_x = static_cast<uint32_t>(x) / scale;
            uint32_t tile_col = (local_x / self->tile_width + self->top_left_x) % self->width_in_tiles;
            size_t cell = tile_row * self->width_in_tiles + tile_col;
            uint32_t tile = two_bytes ? reinterpret_cast<const uint16_t *>(tiles)[cell] : tiles[cell];
            in.tile = static_cast<uint8_t>(tile);
            // Finds the pixel in the bitmap from the tile's column and the position inside the
            // tile. Tile 5 in a bitmap 4 tiles wide, with 8-pixel tiles and local_x 19, gives 1 *
            // 8 + 3 = 11.
            in.tile_x = static_cast<uint16_t>((tile % self->bitmap_width_in_tiles) * self->tile_width +
                                              local_x % self->tile_width);
            in.tile_y = static_cast<uint16_t>((tile / self->bitmap_width_in_tiles) * self->tile_height +
                                              local_y % self->tile_height);
            // The shader also receives the position within the grid, unscaled and unaffected by
            // scrolling, beside the position in the bitmap.
            in.x = static_cast<uint16_t>(local_x);
            in.y = static_cast<uint16_t>(local_y);
            in.pixel = bitmap_pixel(self->bitmap, static_cast<int16_t>(in.tile_x), static_cast<int16_t>(in.tile_y));
            // A transparent pixel leaves its mask bit clear, so a layer further back can still
            // draw there.
            if (!shade(self->pixel_shader, colorspace, &in, &out, tile_col, tile_row)) {
                full_coverage = false;
                continue;
            }
            mask[offset / 32] |= 1u << (offset % 32);
            displayio_store_pixel(colorspace, buffer, offset, static_cast<uint32_t>(width), out.pixel);
        }
    }
    return full_coverage;
}
