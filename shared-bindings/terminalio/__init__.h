// shared-bindings/terminalio/__init__.h: the terminalio module's types.
#pragma once

#include "py/objmodule.h"

extern const om_obj_type_t terminalio_terminal_type;
extern const om_obj_module_t terminalio_module;
