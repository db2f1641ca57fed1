// shared-module/vectorio/draw_protocol.h: the draw protocol, through which a
// group reaches a layer that is neither a tile grid nor a group (the vector
// shapes). The shape type's protocol slot holds a vectorio_draw_protocol_t;
// `draw_get_protocol_self` gives the drawing object the operations take.
#pragma once

#include "py/obj.h"
#include "shared-module/displayio/area.h"
#include "shared-module/displayio/colorspace.h"

struct vectorio_draw_protocol_impl_t {
    bool (*draw_fill_area)(void *self, const _displayio_colorspace_t *colorspace, const displayio_area_t *area,
                           uint32_t *mask, uint32_t *buffer);
    bool (*draw_get_dirty_area)(void *self, displayio_area_t *out);
    void (*draw_update_transform)(void *self, const displayio_buffer_transform_t *transform);
    void (*draw_finish_refresh)(void *self);
    const displayio_area_t *(*draw_get_refresh_areas)(void *self, const displayio_area_t *tail);
    void (*draw_set_dirty)(void *self);
    // Stores the flag; answers the old one.
    bool (*draw_set_in_group)(void *self, bool in_group);
};

struct vectorio_draw_protocol_t {
    uint16_t name;  // OM_QSTR_protocol_draw
    void *(*draw_get_protocol_self)(om_obj_t shape);
    const vectorio_draw_protocol_impl_t *draw_protocol_impl;
};

// The protocol of a layer (a shape or an instance of a subclass of one) and
// its drawing object; null when the layer has none.
const vectorio_draw_protocol_t *vectorio_draw_protocol_of(om_obj_t layer, void **self);

extern const vectorio_draw_protocol_impl_t vectorio_vector_shape_draw_protocol_impl;
