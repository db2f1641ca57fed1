// shared-module/msgpack/__init__.h: MessagePack over streams.
#pragma once

#include "py/obj.h"

// Writes `obj` to the writable stream `stream`; `default_fn` (or OM_NONE) is
// called once for a value no rule packs, and its result packed without it.
void common_hal_msgpack_pack(om_obj_t obj, om_obj_t stream, om_obj_t default_fn);
// Reads one value from the readable stream `stream`. Extensions become
// ext_hook(code, data), or ExtType when ext_hook is OM_NONE; arrays become
// lists when use_list, else tuples.
om_obj_t common_hal_msgpack_unpack(om_obj_t stream, om_obj_t ext_hook, bool use_list);
