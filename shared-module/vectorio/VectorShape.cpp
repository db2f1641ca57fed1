// shared-module/vectorio/VectorShape.cpp: placing a shape in display memory
// and back, marking it changed, the areas it reports to a refresh and the
// filling of a band through its shader.
//
// The transform's dx and dy carry the group scale: a shape's origin moves
// with the scale, its own pixels do not. A negative direction mirrors the
// shape about its origin, one pixel over, as tile grids are mirrored.
#include "shared-module/vectorio/VectorShape.h"

#include "shared-bindings/displayio/__init__.h"
#include "shared-module/displayio/ColorConverter.h"
#include "shared-module/displayio/Palette.h"
#include "shared-module/displayio/TileGrid.h"
#include "shared-module/vectorio/draw_protocol.h"

namespace {

// Places a shape in display memory, tracks what must be redrawn and paints its pixels. Changes end
// in set_dirty, which recomputes current_area and adds the place just left to
// ephemeral_dirty_area. A refresh then collects these areas, has bands filled, and calls
// finish_refresh to clear the record. While filling, each display pixel is mapped back to a shape
// point, the shape answers with a stored colour value, and the pixel shader turns that into an
// output pixel.
vectorio_vector_shape_t *as_shape(void *self) { return static_cast<vectorio_vector_shape_t *>(self); }

// Reflects both ends of a half-open range but leaves them reversed and one too high; order() and
// the caller's extra shift of -1 complete the job. For example 0..10 becomes 1..-9, then -9..1,
// then -10..0, which holds the ten pixels on the other side of the origin.
void mirror(int64_t *a, int64_t *b) {
    *a = 1 - *a;
    *b = 1 - *b;
}

void order(int64_t *a, int64_t *b) {
    if (*a > *b) {
        int64_t t = *a;
        *a = *b;
        *b = t;
    }
}

// A shader that is not a Palette is taken to be a ColorConverter without a further check, here and
// in the two helpers below.
bool shader_needs_refresh(const vectorio_vector_shape_t *self) {
    if (om_obj_is_type(self->pixel_shader, &displayio_palette_type)) {
        return displayio_palette_needs_refresh(om_obj_to_ptr<displayio_palette_t>(self->pixel_shader));
    }
    return displayio_colorconverter_needs_refresh(om_obj_to_ptr<displayio_colorconverter_t>(self->pixel_shader));
}

void shader_finish_refresh(const vectorio_vector_shape_t *self) {
    if (om_obj_is_type(self->pixel_shader, &displayio_palette_type)) {
        displayio_palette_finish_refresh(om_obj_to_ptr<displayio_palette_t>(self->pixel_shader));
    } else {
        displayio_colorconverter_finish_refresh(om_obj_to_ptr<displayio_colorconverter_t>(self->pixel_shader));
    }
}

// Runs the shader on one colour index; false when the result is transparent.
bool shade(const vectorio_vector_shape_t *self, const _displayio_colorspace_t *colorspace,
           const displayio_input_pixel_t *in, displayio_output_pixel_t *out) {
    // fill_area reuses one output pixel for its whole loop, so the flag is set anew here instead
    // of being carried over from an earlier transparent pixel.
    out->opaque = true;
    if (om_obj_is_type(self->pixel_shader, &displayio_palette_type)) {
        displayio_palette_get_color(om_obj_to_ptr<displayio_palette_t>(self->pixel_shader), colorspace, in, out);
    } else {
        displayio_colorconverter_convert(om_obj_to_ptr<displayio_colorconverter_t>(self->pixel_shader), colorspace,
                                         in, out);
    }
    return out->opaque;
}

// Widened before multiplying: sides of 16-bit bounds can reach 65535, and the product of two such
// sides exceeds a signed 32-bit integer.
int64_t area_size(const displayio_area_t *a) { return int64_t{displayio_area_width(a)} * displayio_area_height(a); }

constexpr displayio_area_t EMPTY_AREA = {0, 0, 0, 0, nullptr};

}  // namespace

void common_hal_vectorio_vector_shape_construct(vectorio_vector_shape_t *self, om_obj_t shape,
                                                vectorio_get_area_fun get_area, vectorio_get_pixel_fun get_pixel,
                                                om_obj_t pixel_shader, int16_t x, int16_t y) {
    self->ishape = {shape, get_area, get_pixel};
    self->pixel_shader = pixel_shader;
    self->x = x;
    self->y = y;
    // The placement code dereferences the transform unconditionally, so it needs a valid one
    // before any group supplies its own.
    self->absolute_transform = &displayio_identity_transform;
    self->ephemeral_dirty_area = EMPTY_AREA;
    self->current_area = EMPTY_AREA;
    self->hidden = false;
    self->in_group = false;
    // Calls back into the shape through get_area, so the shape must already be constructed, and
    // position and transform must be set above this line.
    vectorio_vector_shape_compute_area(self, &self->current_area);
    self->current_area_dirty = true;
}

void vectorio_vector_shape_compute_area(const vectorio_vector_shape_t *self, displayio_area_t *out) {
    vectorio_shape_area_t a;
    self->ishape.get_area(self->ishape.shape, &a);
    const displayio_buffer_transform_t *t = self->absolute_transform;
    int64_t x1 = a.x1, x2 = a.x2, y1 = a.y1, y2 = a.y2;
    int64_t shift_x, shift_y;
    if (!t->transpose_xy) {
        // Only the origin is scaled. With t->x = 10, dx = 2 and self->x = 5 the shift is 20, so a
        // shape 8 wide covers 20..28, still 8 pixels.
        shift_x = t->x + int64_t{t->dx} * self->x;
        shift_y = t->y + int64_t{t->dy} * self->y;
        if (t->dx < 0) {
            mirror(&x1, &x2);
            shift_x -= 1;
        }
        if (t->dy < 0) {
            mirror(&y1, &y2);
            shift_y -= 1;
        }
    } else {
        // With the axes swapped, display x comes from the shape's y. The sign of dx therefore
        // mirrors the y range, and dy mirrors the x range.
        shift_x = t->x + int64_t{t->dx} * self->y;
        shift_y = t->y + int64_t{t->dy} * self->x;
        if (t->dx < 0) {
            mirror(&y1, &y2);
            shift_x -= 1;
        }
        if (t->dy < 0) {
            mirror(&x1, &x2);
            shift_y -= 1;
        }
        // The ranges trade places only after mirroring, because the mirroring above works on the
        // shape's own axes.
        int64_t sx1 = x1, sx2 = x2;
        x1 = y1;
        x2 = y2;
        y1 = sx1;
        y2 = sx2;
    }
    // A mirrored range arrives with its ends reversed; the area must have its lower bound first.
    order(&x1, &x2);
    order(&y1, &y2);
    out->x1 = displayio_area_clamp_coord(x1 + shift_x);
    out->x2 = displayio_area_clamp_coord(x2 + shift_x);
    out->y1 = displayio_area_clamp_coord(y1 + shift_y);
    out->y2 = displayio_area_clamp_coord(y2 + shift_y);
    out->next = nullptr;
}

// Inverse of the placement in compute_area, but for a single pixel instead of a range's edges. It
// must change together with compute_area, or pixels would be looked up at points that don't match
// the area being filled.
void vectorio_vector_shape_screen_to_shape(const vectorio_vector_shape_t *self, int32_t x, int32_t y, int32_t *sx,
                                           int32_t *sy) {
    const displayio_buffer_transform_t *t = self->absolute_transform;
    int64_t rx, ry;
    if (!t->transpose_xy) {
        rx = x - int64_t{t->x} - int64_t{t->dx} * self->x;
        ry = y - int64_t{t->y} - int64_t{t->dy} * self->y;
        if (t->dx < 0) {
            // Undoes the mirror with its one-pixel offset: with the origin at 0, display pixel -1
            // is shape pixel 0 and -10 is shape pixel 9.
            rx = -rx - 1;
        }
        if (t->dy < 0) {
            ry = -ry - 1;
        }
    } else {
        // Transposed: the shape's x is recovered from display y, so dy governs its sign and dx
        // governs that of the shape's y.
        rx = y - int64_t{t->y} - int64_t{t->dy} * self->x;
        ry = x - int64_t{t->x} - int64_t{t->dx} * self->y;
        if (t->dx < 0) {
            ry = -ry - 1;
        }
        if (t->dy < 0) {
            rx = -rx - 1;
        }
    }
    // Display points are 16-bit and origins far smaller than 2^31 away.
    *sx = static_cast<int32_t>(rx);
    *sy = static_cast<int32_t>(ry);
}

void common_hal_vectorio_vector_shape_set_dirty(void *self_in) {
    vectorio_vector_shape_t *self = as_shape(self_in);
    displayio_area_t now;
    vectorio_vector_shape_compute_area(self, &now);
    if (!displayio_area_equal(&now, &self->current_area)) {
        // The old place has to be merged before current_area is overwritten, or its pixels would
        // stay on the display. Several moves between two refreshes accumulate in this one union.
        displayio_area_union(&self->ephemeral_dirty_area, &self->current_area, &self->ephemeral_dirty_area);
        self->current_area = now;
    }
    // Set even when the bounds are unchanged, since a new colour or shader alters pixels without
    // moving the area.
    self->current_area_dirty = true;
}

// Takes a display point and asks the shape itself, so a point inside the bounding box that the
// shape does not cover answers false. The shader plays no part in the answer.
bool common_hal_vectorio_vector_shape_contains(vectorio_vector_shape_t *self, int16_t x, int16_t y) {
    int32_t sx, sy;
    vectorio_vector_shape_screen_to_shape(self, x, y, &sx, &sy);
    return self->ishape.get_pixel(self->ishape.shape, sx, sy) != 0;
}

int16_t common_hal_vectorio_vector_shape_get_x(vectorio_vector_shape_t *self) { return self->x; }

void common_hal_vectorio_vector_shape_set_x(vectorio_vector_shape_t *self, int16_t x) {
    common_hal_vectorio_vector_shape_set_location(self, x, self->y);
}

int16_t common_hal_vectorio_vector_shape_get_y(vectorio_vector_shape_t *self) { return self->y; }

void common_hal_vectorio_vector_shape_set_y(vectorio_vector_shape_t *self, int16_t y) {
    common_hal_vectorio_vector_shape_set_location(self, self->x, y);
}

void common_hal_vectorio_vector_shape_set_location(vectorio_vector_shape_t *self, int16_t x, int16_t y) {
    // An unchanged position causes no redraw.
    if (self->x == x && self->y == y) {
        return;
    }
    self->x = x;
    self->y = y;
    common_hal_vectorio_vector_shape_set_dirty(self);
}

bool common_hal_vectorio_vector_shape_get_hidden(vectorio_vector_shape_t *self) { return self->hidden; }

void common_hal_vectorio_vector_shape_set_hidden(vectorio_vector_shape_t *self, bool hidden) {
    self->hidden = hidden;
    // Hiding leaves the area as it is, so the same pixels are redrawn; fill_area then declines
    // them and the layers behind show through.
    common_hal_vectorio_vector_shape_set_dirty(self);
}

om_obj_t common_hal_vectorio_vector_shape_get_pixel_shader(vectorio_vector_shape_t *self) {
    return self->pixel_shader;
}

void common_hal_vectorio_vector_shape_set_pixel_shader(vectorio_vector_shape_t *self, om_obj_t pixel_shader) {
    self->pixel_shader = pixel_shader;
    common_hal_vectorio_vector_shape_set_dirty(self);
}

bool vectorio_vector_shape_get_dirty_area(void *self_in, displayio_area_t *out) {
    vectorio_vector_shape_t *self = as_shape(self_in);
    displayio_area_union(&self->ephemeral_dirty_area, &self->current_area, out);
    out->next = nullptr;
    return !displayio_area_empty(out);
}

void vectorio_vector_shape_update_transform(void *self_in, const displayio_buffer_transform_t *transform) {
    vectorio_vector_shape_t *self = as_shape(self_in);
    // The pointer is kept, not a copy, so the transform must outlive its use here. If its contents
    // change in place, this function must be called again, because current_area is recomputed only
    // through set_dirty.
    self->absolute_transform = transform != nullptr ? transform : &displayio_identity_transform;
    common_hal_vectorio_vector_shape_set_dirty(self);
}

bool vectorio_vector_shape_set_in_group(void *self_in, bool in_group) {
    vectorio_vector_shape_t *self = as_shape(self_in);
    bool was = self->in_group;
    self->in_group = in_group;
    return was;
}

// Puts up to two areas in front of `tail` and answers the new head, or `tail` itself when nothing
// changed. The nodes are the shape's own fields, so the list is valid only as long as they are
// left alone.
const displayio_area_t *vectorio_vector_shape_get_refresh_areas(void *self_in, const displayio_area_t *tail) {
    vectorio_vector_shape_t *self = as_shape(self_in);
    bool dirty = self->current_area_dirty || shader_needs_refresh(self);
    displayio_area_t *left = &self->ephemeral_dirty_area;
    displayio_area_t *now = &self->current_area;
    if (!dirty) {
        if (displayio_area_empty(left)) {
            return tail;
        }
        left->next = tail;
        return left;
    }
    // Nothing was left behind, so redrawing the present place is enough.
    if (displayio_area_empty(left)) {
        now->next = tail;
        return now;
    }
    displayio_area_t overlap, both;
    int64_t o = displayio_area_compute_overlap(now, left, &overlap) ? area_size(&overlap) : 0;
    displayio_area_union(now, left, &both);
    int64_t a = area_size(now), b = area_size(left);
    int64_t smaller = a < b ? a : b;
    // The union would redraw more untouched pixels than the smaller area
    // holds: two separate areas cost less.
    if (smaller < area_size(&both) - a - b + o) {
        left->next = tail;
        now->next = left;
        return now;
    }
    *left = both;
    // The union is stored in ephemeral_dirty_area because current_area must keep the shape's true
    // bounds, which fill_area clips to and set_dirty compares with.
    left->next = tail;
    return left;
}

void vectorio_vector_shape_finish_refresh(void *self_in) {
    vectorio_vector_shape_t *self = as_shape(self_in);
    bool pending = self->current_area_dirty || !displayio_area_empty(&self->ephemeral_dirty_area) ||
                   shader_needs_refresh(self);
    if (!pending) {
        return;
    }
    self->ephemeral_dirty_area = EMPTY_AREA;
    self->current_area_dirty = false;
    // Drops the link into the refresh list, which belongs to the refresh now ending.
    self->current_area.next = nullptr;
    shader_finish_refresh(self);
}

// Paints the part of `area` the shape covers and answers true only if no pixel of `area` is left
// open by it, counting pixels that were already masked. `mask` has one bit per pixel of `area`,
// and a set bit means the pixel is finished.
bool vectorio_vector_shape_fill_area(void *self_in, const _displayio_colorspace_t *colorspace,
                                     const displayio_area_t *area, uint32_t *mask, uint32_t *buffer) {
    vectorio_vector_shape_t *self = as_shape(self_in);
    displayio_area_t overlap;
    if (self->hidden || !displayio_area_compute_overlap(area, &self->current_area, &overlap)) {
        return false;
    }
    // If the shape's bounds don't span the whole area, some pixels are certainly left to other
    // layers.
    bool full_coverage = displayio_area_equal(area, &overlap);
    uint32_t width = displayio_area_width(area);
    displayio_input_pixel_t in = {};
    displayio_output_pixel_t out;
    for (int32_t y = overlap.y1; y < overlap.y2; y++) {
        for (int32_t x = overlap.x1; x < overlap.x2; x++) {
            // Row-major position within `area`, shared by mask and buffer. In an area 20 wide
            // starting at (10, 0), pixel (15, 2) has offset 45, which is bit 13 of mask word 1.
            uint32_t offset = static_cast<uint32_t>(y - area->y1) * width + static_cast<uint32_t>(x - area->x1);
            if (mask[offset / 32] & (1u << (offset % 32))) {
                continue;  // a layer in front has drawn it
            }
            int32_t sx, sy;
            vectorio_vector_shape_screen_to_shape(self, x, y, &sx, &sy);
            uint32_t stored = self->ishape.get_pixel(self->ishape.shape, sx, sy);
            if (stored == 0) {
                full_coverage = false;
                continue;
            }
            // Back from the stored form to the real index: a stored 1 is colour index 0.
            in.pixel = stored - 1;
            // The shader is given display coordinates, not shape ones.
            in.x = in.tile_x = static_cast<uint16_t>(x);
            in.y = in.tile_y = static_cast<uint16_t>(y);
            // A transparent result leaves the mask bit clear, so a layer behind can still draw
            // this pixel.
            if (!shade(self, colorspace, &in, &out)) {
                full_coverage = false;
                continue;
            }
            mask[offset / 32] |= 1u << (offset % 32);
            displayio_store_pixel(colorspace, buffer, offset, width, out.pixel);
        }
    }
    return full_coverage;
}

// The one operation table of every shape kind's draw protocol.
constinit const vectorio_draw_protocol_impl_t vectorio_vector_shape_draw_protocol_impl = {
    vectorio_vector_shape_fill_area,         vectorio_vector_shape_get_dirty_area,
    vectorio_vector_shape_update_transform,  vectorio_vector_shape_finish_refresh,
    vectorio_vector_shape_get_refresh_areas, common_hal_vectorio_vector_shape_set_dirty,
    vectorio_vector_shape_set_in_group,
};

OM_DEFINE_TYPE(vectorio_vector_shape_type, OM_QSTR_VectorShape, 0);
