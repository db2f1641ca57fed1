// shared-bindings/microcontroller/RunMode.h: microcontroller.RunMode, how the
// board should start after its next reset (mcu_runmode_t).
#pragma once

#include "ports/zephyr/common_hal_mcu.h"
#include "shared-bindings/util/enum.h"

extern const om_obj_type_t mcu_runmode_type;

// The run mode a RunMode member stands for; false for anything else.
bool mcu_runmode_from_obj(om_obj_t obj, mcu_runmode_t *runmode);
