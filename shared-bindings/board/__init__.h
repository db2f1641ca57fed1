// shared-bindings/board/__init__.h: the `board` module. Its table belongs to
// the board (ports/zephyr/boards/*/pins.cpp): an ordered, fixed table of the
// board's names, in which the first entry of a name wins.
#pragma once

#include "ports/zephyr/common-hal/microcontroller/Pin.h"
#include "py/objdict.h"

extern const om_obj_dict_t board_module_globals;
