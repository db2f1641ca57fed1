// shared-bindings/lvfontio/__init__.h: the lvfontio module and its one type.
#pragma once

#include "py/objmodule.h"

extern const om_obj_type_t lvfontio_ondiskfont_type;
extern const om_obj_module_t lvfontio_module;
