// py/objset.cpp: set and frozenset (the basic operations; the operators and
// methods come with the other containers). Iteration is in table order.
#include "py/objset.h"
#include "py/print.h"
#include "py/runtime.h"

om_obj_t om_obj_new_set(size_t n_args, om_obj_t *items) {
    auto *o = om_obj_malloc<om_obj_set_t>(&om_type_set);
    om_set_init(&o->set, n_args);
    for (size_t i = 0; i < n_args; i++) {
        om_set_lookup(&o->set, items[i], OM_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    return o;
}

void om_obj_set_store(om_obj_t self_in, om_obj_t item) {
    om_set_lookup(&om_obj_to_ptr<om_obj_set_t>(self_in)->set, item, OM_MAP_LOOKUP_ADD_IF_NOT_FOUND);
}

static void set_print(const om_print_t *print, om_obj_t self_in, om_print_kind_t kind) {
    om_set_t *set = &om_obj_to_ptr<om_obj_set_t>(self_in)->set;
    bool frozen = om_obj_is_type(self_in, &om_type_frozenset);
    if (set->used == 0) {
        om_print_str(print, frozen ? "frozenset()" : "set()");
        return;
    }
    if (frozen) {
        om_print_str(print, "frozenset(");
    }
    om_print_str(print, "{");
    bool first = true;
    for (size_t i = 0; i < set->alloc; i++) {
        if (om_set_slot_is_filled(set, i)) {
            if (!first) {
                om_print_str(print, ", ");
            }
            first = false;
            om_obj_print_helper(print, set->table[i], kind == PRINT_STR ? PRINT_REPR : kind);
        }
    }
    om_print_str(print, "}");
    if (frozen) {
        om_print_str(print, ")");
    }
}

static om_obj_t set_unary_op(om_unary_op_t op, om_obj_t self_in) {
    om_set_t *set = &om_obj_to_ptr<om_obj_set_t>(self_in)->set;
    switch (op) {
        case OM_UNARY_OP_BOOL:
            return om_obj_new_bool(set->used != 0);
        case OM_UNARY_OP_LEN:
            return om_obj_new_small_int(static_cast<om_int_t>(set->used));
        default:
            return OM_NO_OBJ;
    }
}

static om_obj_t set_binary_op(om_binary_op_t op, om_obj_t lhs, om_obj_t rhs) {
    if (op == OM_BINARY_OP_CONTAINS) {
        return om_obj_new_bool(om_set_lookup(&om_obj_to_ptr<om_obj_set_t>(lhs)->set, rhs, OM_MAP_LOOKUP) != OM_NO_OBJ);
    }
    return OM_NO_OBJ;
}

struct set_it_t {
    om_obj_base_t base;
    om_iternext_fun_t iternext;
    om_obj_set_t *set;
    size_t cur;
};

static om_obj_t set_it_iternext(om_obj_t self_in) {
    auto *self = om_obj_to_ptr<set_it_t>(self_in);
    om_set_t *set = &self->set->set;
    while (self->cur < set->alloc) {
        size_t i = self->cur++;
        if (om_set_slot_is_filled(set, i)) {
            return set->table[i];
        }
    }
    return OM_NO_OBJ;
}

static om_obj_t set_getiter(om_obj_t self_in, om_obj_iter_buf_t *iter_buf) {
    static_assert(sizeof(set_it_t) <= sizeof(om_obj_iter_buf_t));
    auto *it = reinterpret_cast<set_it_t *>(iter_buf);
    it->base.type = &om_type_polymorph_iter;
    it->iternext = set_it_iternext;
    it->set = om_obj_to_ptr<om_obj_set_t>(self_in);
    it->cur = 0;
    return it;
}

OM_DEFINE_TYPE(om_type_set, OM_QSTR_set, 0, om_slot_print(set_print), om_slot_unary_op(set_unary_op),
               om_slot_binary_op(set_binary_op), om_slot_getiter(set_getiter));
OM_DEFINE_TYPE(om_type_frozenset, OM_QSTR_frozenset, OM_TYPE_FLAG_EQ_ANY_TYPE, om_slot_print(set_print),
               om_slot_unary_op(set_unary_op), om_slot_binary_op(set_binary_op), om_slot_getiter(set_getiter));
