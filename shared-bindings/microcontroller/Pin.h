// shared-bindings/microcontroller/Pin.h: microcontroller.Pin and the pin
// checks every hardware binding makes on its pin arguments.
#pragma once

#include "ports/zephyr/common-hal/microcontroller/Pin.h"

// The pin, or TypeError "<arg_name> must be of type Pin, not <type>".
const mcu_pin_obj_t *validate_obj_is_pin(om_obj_t obj, qstr arg_name);
// ValueError "<pin name> in use" unless the pin is free; null passes.
void assert_pin_free(const mcu_pin_obj_t *pin);
const mcu_pin_obj_t *validate_obj_is_free_pin(om_obj_t obj, qstr arg_name);
// As above, with None giving null.
const mcu_pin_obj_t *validate_obj_is_free_pin_or_none(om_obj_t obj, qstr arg_name);

// The pin's first name in the board table, with *on_board set; otherwise
// its name in microcontroller.pin, with *on_board clear.
qstr mcu_pin_get_name(const mcu_pin_obj_t *pin, bool *on_board);
