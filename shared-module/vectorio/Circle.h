// shared-module/vectorio/Circle.h: vectorio.Circle, a filled disc about its
// origin. A point (x, y) is inside when |x| + |y| <= radius (a cheap first
// test), or when |x| <= radius, |y| <= radius and x^2 + y^2 <= radius^2.
#pragma once

#include "shared-module/vectorio/VectorShape.h"
#include "shared-module/vectorio/__init__.h"

struct vectorio_circle_t {
    om_obj_base_t base;
    uint16_t radius;       // 1 .. VECTORIO_MAX_RADIUS
    uint16_t color_index;  // index + 1
    vectorio_event_t on_dirty;
    om_obj_t draw_protocol_instance;  // the drawing object
};

void common_hal_vectorio_circle_construct(vectorio_circle_t *self, uint16_t radius, uint16_t color_index);
void common_hal_vectorio_circle_set_on_dirty(vectorio_circle_t *self, vectorio_event_t on_dirty);
uint16_t common_hal_vectorio_circle_get_radius(vectorio_circle_t *self);
void common_hal_vectorio_circle_set_radius(vectorio_circle_t *self, uint16_t radius);
uint16_t common_hal_vectorio_circle_get_color_index(vectorio_circle_t *self);
void common_hal_vectorio_circle_set_color_index(vectorio_circle_t *self, uint16_t stored_index);
void common_hal_vectorio_circle_get_area(om_obj_t circle, vectorio_shape_area_t *out);
uint32_t common_hal_vectorio_circle_get_pixel(om_obj_t circle, int32_t x, int32_t y);
