// shared-bindings/digitalio/Pull.h: digitalio.Pull, the resistor an input
// has to a level (UP or DOWN); no resistor is None in Python.
#pragma once

#include "shared-bindings/util/enum.h"

enum digitalio_pull_t : uint8_t {
    PULL_NONE = 0,
    PULL_UP = 1,
    PULL_DOWN = 2,
};

extern const om_obj_type_t digitalio_pull_type;
extern const tv_enum_obj_t digitalio_pull_up_obj;
extern const tv_enum_obj_t digitalio_pull_down_obj;

// Pull.UP, Pull.DOWN or None for a pull; the reverse, with TypeError
// "pull must be of type Pull or None, not ..." for anything else.
om_obj_t digitalio_pull_to_obj(digitalio_pull_t pull);
digitalio_pull_t digitalio_pull_from_obj(om_obj_t obj);
