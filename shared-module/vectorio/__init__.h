// shared-module/vectorio/__init__.h: what the shape kinds share: the event a
// shape raises when its geometry or colour changes (it reaches the shape's
// drawing object), and the colour index stored as index + 1 in 16 bits, so
// that 0 means "not covered" (an index of 65535 thus draws nothing).
#pragma once

#include "py/obj.h"

struct vectorio_event_t {
    void *obj;                 // the drawing object, null until there is one
    void (*event)(void *obj);  // common_hal_vectorio_vector_shape_set_dirty
};

inline void vectorio_event_fire(const vectorio_event_t *event) {
    if (event->obj != nullptr) {
        event->event(event->obj);
    }
}

inline uint16_t vectorio_stored_color_index(om_int_t index) { return static_cast<uint16_t>(index + 1); }
inline om_int_t vectorio_color_index_of(uint16_t stored) { return static_cast<om_int_t>(stored) - 1; }

// The largest circle radius and rectangle side: a circle's area reaches
// radius + 1 on each side, which must stay a 16-bit coordinate.
constexpr om_int_t VECTORIO_MAX_RADIUS = 32766;
constexpr om_int_t VECTORIO_MAX_SIDE = 32767;
