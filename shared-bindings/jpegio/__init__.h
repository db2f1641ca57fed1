// shared-bindings/jpegio/__init__.h: the jpegio module and its one type.
#pragma once

#include "py/objmodule.h"

extern const om_obj_type_t jpegio_jpegdecoder_type;
extern const om_obj_module_t jpegio_module;
