// py/objtuple.h: the tuple record. A tuple is one heap block: the header, the
// length, then its items inline. It never changes once built, and the empty
// tuple is the one read-only constant om_const_empty_tuple_obj (nothing that
// makes an empty tuple allocates).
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

// A new tuple of n items copied from items (null: left for the caller to fill).
om_obj_t om_obj_new_tuple(size_t n, const om_obj_t *items);
// Length and items of a tuple or of a tuple subclass.
void om_obj_tuple_get(om_obj_t self, size_t *len, om_obj_t **items);
// Frees at once a tuple the caller made and shared with no one.
void om_obj_tuple_del(om_obj_t self);

// The tuple's methods (count, index).
struct om_obj_dict_t;
extern const om_obj_dict_t om_tuple_locals_dict;

// The tuple's slots, shared by the types whose instances are tuples (named tuples).
om_obj_t om_obj_tuple_unary_op(om_unary_op_t op, om_obj_t self);
om_obj_t om_obj_tuple_binary_op(om_binary_op_t op, om_obj_t lhs, om_obj_t rhs);
om_obj_t om_obj_tuple_subscr(om_obj_t self, om_obj_t index, om_obj_t value);
om_obj_t om_obj_tuple_getiter(om_obj_t self, om_obj_iter_buf_t *iter_buf);
