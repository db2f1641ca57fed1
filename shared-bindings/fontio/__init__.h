// shared-bindings/fontio/__init__.h: the fontio module's types.
#pragma once

#include "py/objmodule.h"

extern const om_obj_type_t fontio_builtinfont_type;
// The named tuple (bitmap, tile_index, width, height, dx, dy, shift_x, shift_y).
extern const om_obj_type_t fontio_glyph_type;
extern const om_obj_module_t fontio_module;
