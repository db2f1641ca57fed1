// py/objtype.h: the type `type`, user classes and their instances.
#pragma once

#include "py/map.h"

struct om_obj_instance_t {
    om_obj_base_t base;
    om_map_t members;
    om_obj_t subobj[];  // present only when the class has a native base
};

// Whether `object` is `classinfo` or derives from it (both types).
bool om_obj_is_subclass_fast(om_const_obj_t object, om_const_obj_t classinfo);
