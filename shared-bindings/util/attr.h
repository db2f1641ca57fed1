// shared-bindings/util/attr.h: properties of native hardware types as a
// table of getters and setters, served from the type's attr slot. A name
// the table lacks goes on to the type's locals dict (methods); storing to
// a name without a setter is left to the runtime, which refuses it.
#pragma once

#include "py/obj.h"

struct tv_attr_t {
    uint16_t name;                                 // a qstr
    om_obj_t (*get)(om_obj_t self);
    void (*set)(om_obj_t self, om_obj_t value);    // null: read-only
};

// The body of an attr slot over `table`.
void tv_attr_lookup(const tv_attr_t *table, size_t n, om_obj_t self, qstr attr, om_obj_t *dest);
