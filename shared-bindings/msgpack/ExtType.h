// shared-bindings/msgpack/ExtType.h: the msgpack.ExtType type.
#pragma once

#include "shared-module/msgpack/ExtType.h"

extern const om_obj_type_t mod_msgpack_exttype_type;

// A new ExtType with no check of the code (the reader's signed codes).
om_obj_t mod_msgpack_exttype_new(om_int_t code, om_obj_t data);
