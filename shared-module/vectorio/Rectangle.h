// shared-module/vectorio/Rectangle.h: vectorio.Rectangle, covering
// 0 <= x < width and 0 <= y < height from its origin.
#pragma once

#include "shared-module/vectorio/VectorShape.h"
#include "shared-module/vectorio/__init__.h"

// Holds a rectangle's geometry, stored colour and change event, with the functions that work on
// them. Construction leaves the event empty and the protocol instance at OM_NONE; once
// set_on_dirty has supplied an event, later changes of size or colour are reported through it.
struct vectorio_rectangle_t {
    om_obj_base_t base;
    uint16_t width;   // 1 .. VECTORIO_MAX_SIDE
    uint16_t height;
    uint16_t color_index;  // index + 1
    vectorio_event_t on_dirty;
    om_obj_t draw_protocol_instance;
};

void common_hal_vectorio_rectangle_construct(vectorio_rectangle_t *self, uint16_t width, uint16_t height,
                                             uint16_t color_index);
void common_hal_vectorio_rectangle_set_on_dirty(vectorio_rectangle_t *self, vectorio_event_t on_dirty);
uint16_t common_hal_vectorio_rectangle_get_width(vectorio_rectangle_t *self);
void common_hal_vectorio_rectangle_set_width(vectorio_rectangle_t *self, uint16_t width);
uint16_t common_hal_vectorio_rectangle_get_height(vectorio_rectangle_t *self);
void common_hal_vectorio_rectangle_set_height(vectorio_rectangle_t *self, uint16_t height);
uint16_t common_hal_vectorio_rectangle_get_color_index(vectorio_rectangle_t *self);
// Expects the value already in stored form and writes it unchanged: index 5 is passed as 6.
void common_hal_vectorio_rectangle_set_color_index(vectorio_rectangle_t *self, uint16_t stored_index);
void common_hal_vectorio_rectangle_get_area(om_obj_t rectangle, vectorio_shape_area_t *out);
// Takes a point relative to the rectangle's origin and answers color_index as stored, or 0
// outside.
uint32_t common_hal_vectorio_rectangle_get_pixel(om_obj_t rectangle, int32_t x, int32_t y);
