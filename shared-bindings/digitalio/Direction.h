// shared-bindings/digitalio/Direction.h: digitalio.Direction, whether a
// DigitalInOut reads its pin (INPUT) or drives it (OUTPUT).
#pragma once

#include "shared-bindings/util/enum.h"

enum digitalio_direction_t : uint8_t {
    DIRECTION_INPUT = 0,
    DIRECTION_OUTPUT = 1,
};

extern const om_obj_type_t digitalio_direction_type;
extern const tv_enum_obj_t digitalio_direction_input_obj;
extern const tv_enum_obj_t digitalio_direction_output_obj;
