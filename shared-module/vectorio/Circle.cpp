// shared-module/vectorio/Circle.cpp: the disc's area and coverage test.
// Squares are taken in 64 bits: a radius near 32766 and a point far outside
// would overflow 32 bits.
#include "shared-module/vectorio/Circle.h"

void common_hal_vectorio_circle_construct(vectorio_circle_t *self, uint16_t radius, uint16_t color_index) {
    self->radius = radius;
    self->color_index = color_index;
    self->on_dirty = {nullptr, nullptr};
    self->draw_protocol_instance = OM_NONE;
}

void common_hal_vectorio_circle_set_on_dirty(vectorio_circle_t *self, vectorio_event_t on_dirty) {
    self->on_dirty = on_dirty;
}

uint16_t common_hal_vectorio_circle_get_radius(vectorio_circle_t *self) { return self->radius; }

void common_hal_vectorio_circle_set_radius(vectorio_circle_t *self, uint16_t radius) {
    self->radius = radius;
    // Fired after the store, so a listener that asks for the area sees the new radius. It fires
    // even when the value is unchanged.
    vectorio_event_fire(&self->on_dirty);
}

uint16_t common_hal_vectorio_circle_get_color_index(vectorio_circle_t *self) { return self->color_index; }

void common_hal_vectorio_circle_set_color_index(vectorio_circle_t *self, uint16_t stored_index) {
    self->color_index = stored_index;
    vectorio_event_fire(&self->on_dirty);
}

void common_hal_vectorio_circle_get_area(om_obj_t circle, vectorio_shape_area_t *out) {
    // Radius 5 gives -6 to 6. With the far edge exclusive, column 5, the disc's last, is still
    // inside the area.
    int32_t r = om_obj_to_ptr<vectorio_circle_t>(circle)->radius;
    *out = {-r - 1, -r - 1, r + 1, r + 1};
}

uint32_t common_hal_vectorio_circle_get_pixel(om_obj_t circle, int32_t x, int32_t y) {
    auto *self = om_obj_to_ptr<vectorio_circle_t>(circle);
    int64_t r = self->radius;
    // Widened before the negation, because the smallest 32-bit value has no positive counterpart
    // in 32 bits.
    int64_t ax = x < 0 ? -int64_t{x} : x;
    int64_t ay = y < 0 ? -int64_t{y} : y;
    // For radius 5, (2, 3) passes here with no multiplication. (3, 4) sums to 7 but passes below,
    // as 9 + 16 = 25; (4, 4) gives 32 and is outside.
    if (r >= ax + ay) {
        return self->color_index;
    }
    if (r >= ax && r >= ay && r * r >= ax * ax + ay * ay) {
        return self->color_index;
    }
    // 0 means not covered, which is why colours are stored as index + 1.
    return 0;
}
