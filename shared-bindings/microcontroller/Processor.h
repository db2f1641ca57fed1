// shared-bindings/microcontroller/Processor.h: microcontroller.Processor, the
// one processor object (microcontroller.cpu). Every property asks the port
// afresh (ports/zephyr/common_hal_mcu.h).
#pragma once

#include "py/obj.h"

struct mcu_processor_obj_t {
    om_obj_base_t base;
};

extern const om_obj_type_t mcu_processor_type;
extern const mcu_processor_obj_t common_hal_mcu_processor_obj;
