// py/objset.h: set and frozenset: an object header over a key-only hashed
// table. Both iterate in table order; a frozenset never changes after it is
// built and is hashable.
#pragma once

#include "py/map.h"

struct om_obj_set_t {
    om_obj_base_t base;
    om_set_t set;
};

// A new set of the n items (duplicates collapse).
om_obj_t om_obj_new_set(size_t n_args, om_obj_t *items);
void om_obj_set_store(om_obj_t self_in, om_obj_t item);
