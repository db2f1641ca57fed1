// shared-module/vectorio/Polygon.h: vectorio.Polygon, a filled polygon by the
// winding-number rule, its last point joined to the first. Its area runs from
// the smallest to the largest point coordinate, the largest exclusive, so the
// rightmost column and the bottom row of the points are never drawn.
// `points_list` holds `len` 16-bit values, x and y of each point in turn; an
// empty list covers nothing.
#pragma once

#include "shared-module/vectorio/VectorShape.h"
#include "shared-module/vectorio/__init__.h"

struct vectorio_polygon_t {
    om_obj_base_t base;
    int16_t *points_list;  // collected heap
    uint16_t len;          // values, twice the point count
    uint16_t color_index;  // index + 1
    vectorio_event_t on_dirty;
    om_obj_t draw_protocol_instance;
};

// The caller has checked the points: `count` pairs within 16 bits.
void common_hal_vectorio_polygon_construct(vectorio_polygon_t *self, uint16_t color_index);
void common_hal_vectorio_polygon_set_on_dirty(vectorio_polygon_t *self, vectorio_event_t on_dirty);
// Replaces the points (xy: count pairs) and marks the shape changed.
void common_hal_vectorio_polygon_set_points(vectorio_polygon_t *self, const int16_t *xy, size_t count);
// Resizes the storage for `count` points and empties the polygon.
void common_hal_vectorio_polygon_clear_points(vectorio_polygon_t *self, size_t count);
uint16_t common_hal_vectorio_polygon_get_color_index(vectorio_polygon_t *self);
void common_hal_vectorio_polygon_set_color_index(vectorio_polygon_t *self, uint16_t stored_index);
void common_hal_vectorio_polygon_get_area(om_obj_t polygon, vectorio_shape_area_t *out);
uint32_t common_hal_vectorio_polygon_get_pixel(om_obj_t polygon, int32_t x, int32_t y);
// The winding-number test over raw points (also used by the unit tests).
bool vectorio_polygon_winds_around(const int16_t *xy, size_t count, int32_t x, int32_t y);
