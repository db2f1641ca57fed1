// py/objlist.h: the list record: a growable array of object words.
// Invariant: len <= alloc; items[len..alloc) are OM_NO_OBJ.
#pragma once

#include "py/obj.h"

struct om_obj_list_t {
    om_obj_base_t base;
    size_t alloc;
    size_t len;
    om_obj_t *items;
};

om_obj_t om_obj_new_list(size_t n, const om_obj_t *items);
void om_obj_list_init(om_obj_list_t *o, size_t n);
om_obj_t om_obj_list_append(om_obj_t self, om_obj_t arg);
void om_obj_list_get(om_obj_t self, size_t *len, om_obj_t **items);
