// shared-bindings/util/attr.cpp: attribute loads and stores through a
// table of native properties (the attr slot's protocol: dest[0] empty for a
// load; dest[0] marker and dest[1] the value for a store, dest[0] cleared
// once it is done).
#include "shared-bindings/util/attr.h"

void tv_attr_lookup(const tv_attr_t *table, size_t n, om_obj_t self, qstr attr, om_obj_t *dest) {
    for (size_t i = 0; i < n; i++) {
        if (table[i].name != attr) {
            continue;
        }
        if (dest[0] == OM_NO_OBJ) {
            dest[0] = table[i].get(self);
        } else if (dest[1] != OM_NO_OBJ && table[i].set != nullptr) {
            table[i].set(self, dest[1]);
            dest[0] = OM_NO_OBJ;
        }
        return;
    }
    if (dest[0] == OM_NO_OBJ) {
        dest[1] = OM_MARKER_OBJ;  // go on to the locals dict
    }
}
