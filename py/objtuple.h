// py/objtuple.h: the tuple record. A tuple owns its items inline and never
// changes after it is built.
#pragma once

#include "py/obj.h"

struct om_obj_tuple_t {
    om_obj_base_t base;
    size_t len;
    om_obj_t items[];
};

// A tuple in read-only memory.
template <size_t N> struct om_rom_obj_tuple_t {
    om_obj_base_t base;
    size_t len;
    om_rom_obj_t items[N == 0 ? 1 : N];
};

extern const om_obj_tuple_t om_const_empty_tuple_obj;
#define OM_CONST_EMPTY_TUPLE (om_obj_from_ptr(&om_const_empty_tuple_obj))

om_obj_t om_obj_new_tuple(size_t n, const om_obj_t *items);
void om_obj_tuple_get(om_obj_t self, size_t *len, om_obj_t **items);
