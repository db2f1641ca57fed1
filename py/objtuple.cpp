// py/objtuple.cpp: tuple (the basic operations; the full method set comes
// with the other containers).
#include <cstring>

#include "py/misc.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"

om_obj_t om_obj_new_tuple(size_t n, const om_obj_t *items) {
    if (n == 0) {
        return OM_CONST_EMPTY_TUPLE;
    }
    auto *o = static_cast<om_obj_tuple_t *>(
        om_obj_malloc_helper(m_size_add(sizeof(om_obj_tuple_t), m_size_mul(n, sizeof(om_obj_t))), &om_type_tuple));
    o->len = n;
    if (items != nullptr) {
        memcpy(o->items, items, n * sizeof(om_obj_t));
    }
    return o;
}

void om_obj_tuple_get(om_obj_t self_in, size_t *len, om_obj_t **items) {
    auto *self = om_obj_to_ptr<om_obj_tuple_t>(self_in);
    *len = self->len;
    *items = self->items;
}

static void tuple_print(const om_print_t *print, om_obj_t self_in, om_print_kind_t kind) {
    auto *self = om_obj_to_ptr<om_obj_tuple_t>(self_in);
    bool json = kind == PRINT_JSON;
    om_print_str(print, json ? "[" : "(");
    for (size_t i = 0; i < self->len; i++) {
        if (i > 0) {
            om_print_str(print, ", ");
        }
        om_obj_print_helper(print, self->items[i], kind == PRINT_STR ? PRINT_REPR : kind);
    }
    if (!json && self->len == 1) {
        om_print_str(print, ",");
    }
    om_print_str(print, json ? "]" : ")");
}

static om_obj_t tuple_unary_op(om_unary_op_t op, om_obj_t self_in) {
    auto *self = om_obj_to_ptr<om_obj_tuple_t>(self_in);
    switch (op) {
        case OM_UNARY_OP_BOOL:
            return om_obj_new_bool(self->len != 0);
        case OM_UNARY_OP_LEN:
            return om_obj_new_small_int(static_cast<om_int_t>(self->len));
        case OM_UNARY_OP_HASH: {
            om_int_t hash = static_cast<om_int_t>(self->len);
            for (size_t i = 0; i < self->len; i++) {
                hash += om_obj_small_int_value(om_unary_op(OM_UNARY_OP_HASH, self->items[i]));
            }
            return om_obj_new_small_int(hash);
        }
        default:
            return OM_NO_OBJ;
    }
}

static om_obj_t tuple_binary_op(om_binary_op_t op, om_obj_t lhs_in, om_obj_t rhs_in) {
    if (op != OM_BINARY_OP_EQUAL || !om_obj_is_type(rhs_in, &om_type_tuple)) {
        return OM_NO_OBJ;
    }
    auto *lhs = om_obj_to_ptr<om_obj_tuple_t>(lhs_in);
    auto *rhs = om_obj_to_ptr<om_obj_tuple_t>(rhs_in);
    if (lhs->len != rhs->len) {
        return OM_FALSE;
    }
    for (size_t i = 0; i < lhs->len; i++) {
        if (!om_obj_equal(lhs->items[i], rhs->items[i])) {
            return OM_FALSE;
        }
    }
    return OM_TRUE;
}

static om_obj_t tuple_subscr(om_obj_t self_in, om_obj_t index, om_obj_t value) {
    if (value != OM_MARKER_OBJ) {
        return OM_NO_OBJ;
    }
    auto *self = om_obj_to_ptr<om_obj_tuple_t>(self_in);
    return self->items[om_get_index(&om_type_tuple, self->len, index, false)];
}

struct tuple_it_t {
    om_obj_base_t base;
    om_iternext_fun_t iternext;
    om_obj_tuple_t *tuple;
    size_t cur;
};

static om_obj_t tuple_it_iternext(om_obj_t self_in) {
    auto *self = om_obj_to_ptr<tuple_it_t>(self_in);
    if (self->cur < self->tuple->len) {
        return self->tuple->items[self->cur++];
    }
    return OM_NO_OBJ;
}

static om_obj_t tuple_getiter(om_obj_t self_in, om_obj_iter_buf_t *iter_buf) {
    static_assert(sizeof(tuple_it_t) <= sizeof(om_obj_iter_buf_t));
    auto *it = reinterpret_cast<tuple_it_t *>(iter_buf);
    it->base.type = &om_type_polymorph_iter;
    it->iternext = tuple_it_iternext;
    it->tuple = om_obj_to_ptr<om_obj_tuple_t>(self_in);
    it->cur = 0;
    return it;
}

OM_DEFINE_TYPE(om_type_tuple, OM_QSTR_tuple, OM_TYPE_FLAG_JSON, om_slot_print(tuple_print),
               om_slot_unary_op(tuple_unary_op), om_slot_binary_op(tuple_binary_op), om_slot_subscr(tuple_subscr),
               om_slot_getiter(tuple_getiter));

extern constinit const om_rom_obj_tuple_t<0> om_const_empty_tuple_def __asm__("om_const_empty_tuple_obj");
constinit const om_rom_obj_tuple_t<0> om_const_empty_tuple_def = {{&om_type_tuple}, 0, {}};
