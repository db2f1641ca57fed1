// py/objdeque.h: collections.deque, a bounded ring of object words.
// Invariants: alloc = maxlen + 1; the deque is empty when i_get == i_put and
// holds (i_put - i_get) mod alloc elements; the slot at i_put and every slot
// outside the elements hold OM_NO_OBJ.
#pragma once

#include "py/obj.h"

// Flag bit 0: a full deque refuses new elements instead of dropping the oldest.
constexpr uint32_t OM_DEQUE_FLAG_CHECK_OVERFLOW = 1;

struct om_obj_deque_t {
    om_obj_base_t base;
    size_t alloc;
    size_t i_get;  // index of the oldest element
    size_t i_put;  // index of the next free slot
    om_obj_t *items;
    uint32_t flags;
};

extern const om_obj_type_t om_type_deque;
