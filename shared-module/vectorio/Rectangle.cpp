// shared-module/vectorio/Rectangle.cpp: the rectangle's area and coverage.
#include "shared-module/vectorio/Rectangle.h"

// Keeps a rectangle's size and stored colour, and answers the two questions a drawing object asks
// of a shape: its bounding box and the colour value at a point. The width, height and colour
// setters write their field first and fire on_dirty afterwards, so a listener that asks for the
// area again already sees the new value. Until set_on_dirty installs a listener, the event's
// object is null and firing it does nothing.
void common_hal_vectorio_rectangle_construct(vectorio_rectangle_t *self, uint16_t width, uint16_t height,
                                             uint16_t color_index) {
    self->width = width;
    self->height = height;
    self->color_index = color_index;
    self->on_dirty = {nullptr, nullptr};
    self->draw_protocol_instance = OM_NONE;
}

void common_hal_vectorio_rectangle_set_on_dirty(vectorio_rectangle_t *self, vectorio_event_t on_dirty) {
    self->on_dirty = on_dirty;
}

uint16_t common_hal_vectorio_rectangle_get_width(vectorio_rectangle_t *self) { return self->width; }

void common_hal_vectorio_rectangle_set_width(vectorio_rectangle_t *self, uint16_t width) {
    self->width = width;
    vectorio_event_fire(&self->on_dirty);
}

uint16_t common_hal_vectorio_rectangle_get_height(vectorio_rectangle_t *self) { return self->height; }

void common_hal_vectorio_rectangle_set_height(vectorio_rectangle_t *self, uint16_t height) {
    self->height = height;
    vectorio_event_fire(&self->on_dirty);
}

uint16_t common_hal_vectorio_rectangle_get_color_index(vectorio_rectangle_t *self) { return self->color_index; }

void common_hal_vectorio_rectangle_set_color_index(vectorio_rectangle_t *self, uint16_t stored_index) {
    self->color_index = stored_index;
    vectorio_event_fire(&self->on_dirty);
}

void common_hal_vectorio_rectangle_get_area(om_obj_t rectangle, vectorio_shape_area_t *out) {
    auto *self = om_obj_to_ptr<vectorio_rectangle_t>(rectangle);
    *out = {0, 0, self->width, self->height};
}

uint32_t common_hal_vectorio_rectangle_get_pixel(om_obj_t rectangle, int32_t x, int32_t y) {
    auto *self = om_obj_to_ptr<vectorio_rectangle_t>(rectangle);
    // The far edges are excluded: a width of 3 covers x = 0, 1 and 2. The 16-bit sides promote to
    // int, so a negative x or y compares as signed and falls outside.
    bool inside = x >= 0 && x < self->width && y >= 0 && y < self->height;
    return inside ? self->color_index : 0;
}
