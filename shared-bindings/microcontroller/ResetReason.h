// shared-bindings/microcontroller/ResetReason.h: microcontroller.ResetReason,
// why the processor last started (mcu_reset_reason_t).
#pragma once

#include "ports/zephyr/common_hal_mcu.h"
#include "shared-bindings/util/enum.h"

extern const om_obj_type_t mcu_reset_reason_type;

// The member for a reset reason, or None for a value without one.
om_obj_t mcu_reset_reason_to_obj(mcu_reset_reason_t reason);
