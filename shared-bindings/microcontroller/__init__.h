// shared-bindings/microcontroller/__init__.h: the microcontroller module and
// its `pin` submodule (whose table belongs to the port: every pin of the
// chip by its port name).
#pragma once

#include "ports/zephyr/common-hal/microcontroller/Pin.h"
#include "py/objdict.h"
#include "py/objmodule.h"

extern const om_obj_dict_t mcu_pin_globals;
extern const om_obj_module_t mcu_pin_module;
