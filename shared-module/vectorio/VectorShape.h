// shared-module/vectorio/VectorShape.h: the drawing object behind every
// vector shape (Circle, Rectangle, Polygon): its place in the scene, its
// change tracking between refreshes and the filling of a band of display
// memory. The shape object keeps the geometry; the drawing object asks it
// through two functions of its kind, `get_area` and `get_pixel`.
//
// Coordinates: the shape's own are relative to its origin; `current_area`
// and `ephemeral_dirty_area` are display memory. `ephemeral_dirty_area`
// holds the places the shape left since the last refresh (empty: nothing
// pending). Areas are computed in 32 bits and saturated into 16-bit bounds,
// so a shape near the edge of the coordinate range never wraps.
#pragma once

#include "py/obj.h"
#include "shared-module/displayio/area.h"
#include "shared-module/displayio/colorspace.h"

// The shape's own bounding box, half-open, relative to its origin (32-bit so
// that a circle of the largest radius fits).
struct vectorio_shape_area_t {
    int32_t x1;
    int32_t y1;
    int32_t x2;
    int32_t y2;
};

using vectorio_get_area_fun = void (*)(om_obj_t shape, vectorio_shape_area_t *out);
// The stored colour value (index + 1) at a shape point, 0 when not covered.
using vectorio_get_pixel_fun = uint32_t (*)(om_obj_t shape, int32_t x, int32_t y);

struct vectorio_ishape_t {
    om_obj_t shape;
    vectorio_get_area_fun get_area;
    vectorio_get_pixel_fun get_pixel;
};

struct vectorio_vector_shape_t {
    om_obj_base_t base;
    vectorio_ishape_t ishape;
    om_obj_t pixel_shader;  // a native Palette or ColorConverter
    int16_t x;
    int16_t y;
    const displayio_buffer_transform_t *absolute_transform;  // never null
    displayio_area_t ephemeral_dirty_area;
    displayio_area_t current_area;
    bool current_area_dirty;
    bool hidden;
    bool in_group;
};

extern const om_obj_type_t vectorio_vector_shape_type;

void common_hal_vectorio_vector_shape_construct(vectorio_vector_shape_t *self, om_obj_t shape,
                                                vectorio_get_area_fun get_area, vectorio_get_pixel_fun get_pixel,
                                                om_obj_t pixel_shader, int16_t x, int16_t y);
// The event every change of geometry, colour, place or shader ends in.
void common_hal_vectorio_vector_shape_set_dirty(void *self);
bool common_hal_vectorio_vector_shape_contains(vectorio_vector_shape_t *self, int16_t x, int16_t y);

int16_t common_hal_vectorio_vector_shape_get_x(vectorio_vector_shape_t *self);
void common_hal_vectorio_vector_shape_set_x(vectorio_vector_shape_t *self, int16_t x);
int16_t common_hal_vectorio_vector_shape_get_y(vectorio_vector_shape_t *self);
void common_hal_vectorio_vector_shape_set_y(vectorio_vector_shape_t *self, int16_t y);
// Both coordinates at once; marks dirty once when either changed.
void common_hal_vectorio_vector_shape_set_location(vectorio_vector_shape_t *self, int16_t x, int16_t y);
bool common_hal_vectorio_vector_shape_get_hidden(vectorio_vector_shape_t *self);
void common_hal_vectorio_vector_shape_set_hidden(vectorio_vector_shape_t *self, bool hidden);
om_obj_t common_hal_vectorio_vector_shape_get_pixel_shader(vectorio_vector_shape_t *self);
void common_hal_vectorio_vector_shape_set_pixel_shader(vectorio_vector_shape_t *self, om_obj_t pixel_shader);

// Placement and its inverse (exposed for the unit tests of the geometry).
void vectorio_vector_shape_compute_area(const vectorio_vector_shape_t *self, displayio_area_t *out);
void vectorio_vector_shape_screen_to_shape(const vectorio_vector_shape_t *self, int32_t x, int32_t y, int32_t *sx,
                                           int32_t *sy);

// The draw protocol operations (called by groups and the refresh).
bool vectorio_vector_shape_fill_area(void *self, const _displayio_colorspace_t *colorspace,
                                     const displayio_area_t *area, uint32_t *mask, uint32_t *buffer);
// The union of what the shape covers and what it left: the area to redraw
// when it leaves a group. False when both are empty.
bool vectorio_vector_shape_get_dirty_area(void *self, displayio_area_t *out);
void vectorio_vector_shape_update_transform(void *self, const displayio_buffer_transform_t *transform);
void vectorio_vector_shape_finish_refresh(void *self);
const displayio_area_t *vectorio_vector_shape_get_refresh_areas(void *self, const displayio_area_t *tail);
bool vectorio_vector_shape_set_in_group(void *self, bool in_group);
