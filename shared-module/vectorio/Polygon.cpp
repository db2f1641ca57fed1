// shared-module/vectorio/Polygon.cpp: point storage, the bounding box and
// the winding-number coverage test. The edge test multiplies differences of
// 16-bit coordinates, up to about 2^33: it is done in 64 bits.
#include "shared-module/vectorio/Polygon.h"

#include "py/misc.h"

void common_hal_vectorio_polygon_construct(vectorio_polygon_t *self, uint16_t color_index) {
    self->points_list = nullptr;
    self->len = 0;
    self->color_index = color_index;
    self->on_dirty = {nullptr, nullptr};
    self->draw_protocol_instance = OM_NONE;
}

void common_hal_vectorio_polygon_set_on_dirty(vectorio_polygon_t *self, vectorio_event_t on_dirty) {
    self->on_dirty = on_dirty;
}

void common_hal_vectorio_polygon_clear_points(vectorio_polygon_t *self, size_t count) {
    // Emptied before the storage is resized, so the polygon never claims points that the new block
    // does not hold. No event is fired here; set_points does that once the points are in.
    self->len = 0;
    self->points_list = m_renew<int16_t>(self->points_list, 2 * count);
}

void common_hal_vectorio_polygon_set_points(vectorio_polygon_t *self, const int16_t *xy, size_t count) {
    // The resize may move or shrink the old block, so `xy` must not point into this polygon's own
    // points_list.
    common_hal_vectorio_polygon_clear_points(self, count);
    for (size_t i = 0; i < 2 * count; i++) {
        self->points_list[i] = xy[i];
    }
    // The length goes in last, after the values. It has 16 bits, so `count` may be at most 32767.
    self->len = static_cast<uint16_t>(2 * count);
    vectorio_event_fire(&self->on_dirty);
}

uint16_t common_hal_vectorio_polygon_get_color_index(vectorio_polygon_t *self) { return self->color_index; }

void common_hal_vectorio_polygon_set_color_index(vectorio_polygon_t *self, uint16_t stored_index) {
    self->color_index = stored_index;
    vectorio_event_fire(&self->on_dirty);
}

void common_hal_vectorio_polygon_get_area(om_obj_t polygon, vectorio_shape_area_t *out) {
    auto *self = om_obj_to_ptr<vectorio_polygon_t>(polygon);
    *out = {INT16_MAX, INT16_MAX, INT16_MIN, INT16_MIN};
    // The box starts inside out, so the first point sets all four sides.
    for (size_t i = 0; i + 1 < self->len; i += 2) {
        int32_t x = self->points_list[i];
        int32_t y = self->points_list[i + 1];
        out->x1 = x < out->x1 ? x : out->x1;
        out->y1 = y < out->y1 ? y : out->y1;
        out->x2 = x > out->x2 ? x : out->x2;
        out->y2 = y > out->y2 ? y : out->y2;
    }
    // With no points the inside-out box would remain, so an empty one replaces it.
    if (self->len == 0) {
        *out = {0, 0, 0, 0};
    }
}

// Counts the edges that cross row y to the right of the point, +1 for rising y and -1 for falling.
// For the square (0,0), (4,0), (4,4), (0,4) and point (2, 2), the edge at x = 4 gives -8 < 0 and
// adds 1, and the edge at x = 0 adds nothing, so the point is inside. For (5, 2) neither counts.
bool vectorio_polygon_winds_around(const int16_t *xy, size_t count, int32_t x, int32_t y) {
    int32_t winding = 0;
    for (size_t i = 0; i < count; i++) {
        size_t j = i + 1 == count ? 0 : i + 1;
        int64_t x1 = xy[2 * i], y1 = xy[2 * i + 1];
        int64_t x2 = xy[2 * j], y2 = xy[2 * j + 1];
        int64_t cross_left = (y2 - y1) * (x - x1);
        int64_t cross_right = (x2 - x1) * (y - y1);
        // One end of the row test is inclusive and the other strict, so a corner lying exactly on
        // row y is not counted twice where the outline passes through it, and horizontal edges
        // never count.
        if (y1 <= y) {
            if (y2 > y && cross_left < cross_right) {
                winding++;
            }
        } else if (y2 <= y && cross_left > cross_right) {
            winding--;
        }
    }
    // Either direction of travel counts as inside, and so does an area wound round twice.
    return winding != 0;
}

uint32_t common_hal_vectorio_polygon_get_pixel(om_obj_t polygon, int32_t x, int32_t y) {
    auto *self = om_obj_to_ptr<vectorio_polygon_t>(polygon);
    if (self->len == 0) {
        return 0;
    }
    return vectorio_polygon_winds_around(self->points_list, self->len / 2, x, y) ? self->color_index : 0;
}
