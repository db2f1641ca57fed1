// shared-bindings/gifio/__init__.h: the gifio module and its types.
#pragma once

#include "py/objmodule.h"

extern const om_obj_type_t gifio_gifwriter_type;
extern const om_obj_type_t gifio_ondiskgif_type;
extern const om_obj_module_t gifio_module;
