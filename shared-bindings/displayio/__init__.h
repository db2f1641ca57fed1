// shared-bindings/displayio/__init__.h: the displayio module's types, for
// the code that checks what kind of scene object it was given.
#pragma once

#include "py/objmodule.h"

extern const om_obj_type_t displayio_bitmap_type;
extern const om_obj_type_t displayio_palette_type;
extern const om_obj_type_t displayio_colorconverter_type;
extern const om_obj_type_t displayio_colorspace_type;
extern const om_obj_type_t displayio_tilegrid_type;
extern const om_obj_type_t displayio_group_type;
extern const om_obj_module_t displayio_module;

// Raises ValueError "Object has been deinitialized and can no longer be used.
// Create a new object."
OM_NORETURN void raise_deinited_error();

// The value (a displayio_colorspace_t) of a displayio.Colorspace member; -1
// for any other object.
int displayio_colorspace_value(om_obj_t obj);
