// shared-module/msgpack/ExtType.h: the record of msgpack.ExtType: an
// extension's type code and its data. Codes made in Python are 0 to 127;
// codes read from a stream are signed bytes (-128 to 127).
#pragma once

#include "py/obj.h"

struct mod_msgpack_extype_obj_t {
    om_obj_base_t base;
    om_int_t code;
    om_obj_t data;
};
