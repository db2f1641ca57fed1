// shared-bindings/displayio/display_common.h: the Python face that the
// display kinds share (refresh with frame rates, root_group, brightness,
// rotation, show, fill_row), over a table of each kind's operations.
#pragma once

#include "py/obj.h"
#include "shared-module/displayio/display_core.h"

struct displayio_display_ops_t {
    const om_obj_type_t *type;
    displayio_display_core_t *(*core)(om_obj_t self);
    bool (*refresh)(om_obj_t self, uint32_t target_ms, uint32_t max_ms);
    bool (*get_auto_refresh)(om_obj_t self);
    void (*set_auto_refresh)(om_obj_t self, bool on);
    void (*set_rotation)(om_obj_t self, int rotation);
    // False: brightness unknown (get) or not adjustable (set).
    bool (*get_brightness)(om_obj_t self, om_float_t *value);
    bool (*set_brightness)(om_obj_t self, om_float_t value);
    // Whether fill_row insists on a bytearray.
    bool fill_row_needs_bytearray;
};

om_obj_t displayio_display_refresh(const displayio_display_ops_t *ops, size_t n_args, const om_obj_t *args,
                                   om_map_t *kw_args);
// The attribute slot shared by the display types: auto_refresh, brightness,
// width, height, rotation, root_group; dest as for an attr slot.
void displayio_display_attr(const displayio_display_ops_t *ops, om_obj_t self, qstr attr, om_obj_t *dest);
om_obj_t displayio_display_fill_row(const displayio_display_ops_t *ops, om_obj_t self, om_obj_t y, om_obj_t buffer);
OM_NORETURN void displayio_display_show_removed();
