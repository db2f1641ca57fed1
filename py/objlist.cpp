// py/objlist.cpp: list (the basic operations; the full method set comes with
// the other containers).
#include <cstring>

#include "py/misc.h"
#include "py/objdict.h"
#include "py/objlist.h"
#include "py/print.h"
#include "py/runtime.h"

constexpr size_t LIST_MIN_ALLOC = 4;

void om_obj_list_init(om_obj_list_t *o, size_t n) {
    o->base.type = &om_type_list;
    o->alloc = n < LIST_MIN_ALLOC ? LIST_MIN_ALLOC : n;
    o->len = n;
    o->items = m_new<om_obj_t>(o->alloc);
}

om_obj_t om_obj_new_list(size_t n, const om_obj_t *items) {
    om_obj_list_t *o = om_obj_malloc<om_obj_list_t>(&om_type_list);
    om_obj_list_init(o, n);
    if (items != nullptr) {
        memcpy(o->items, items, n * sizeof(om_obj_t));
    }
    return o;
}

void om_obj_list_get(om_obj_t self_in, size_t *len, om_obj_t **items) {
    auto *self = om_obj_to_ptr<om_obj_list_t>(self_in);
    *len = self->len;
    *items = self->items;
}

om_obj_t om_obj_list_append(om_obj_t self_in, om_obj_t arg) {
    auto *self = om_obj_to_ptr<om_obj_list_t>(self_in);
    if (self->len >= self->alloc) {
        size_t alloc = m_size_mul(self->alloc, 2);
        self->items = m_renew(self->items, alloc);
        memset(self->items + self->alloc, 0, (alloc - self->alloc) * sizeof(om_obj_t));
        self->alloc = alloc;
    }
    self->items[self->len++] = arg;
    return OM_NONE;
}

static void list_print(const om_print_t *print, om_obj_t self_in, om_print_kind_t kind) {
    auto *self = om_obj_to_ptr<om_obj_list_t>(self_in);
    om_print_str(print, "[");
    for (size_t i = 0; i < self->len; i++) {
        if (i > 0) {
            om_print_str(print, ", ");
        }
        om_obj_print_helper(print, self->items[i], kind == PRINT_STR ? PRINT_REPR : kind);
    }
    om_print_str(print, "]");
}

static om_obj_t list_unary_op(om_unary_op_t op, om_obj_t self_in) {
    auto *self = om_obj_to_ptr<om_obj_list_t>(self_in);
    switch (op) {
        case OM_UNARY_OP_BOOL:
            return om_obj_new_bool(self->len != 0);
        case OM_UNARY_OP_LEN:
            return om_obj_new_small_int(static_cast<om_int_t>(self->len));
        default:
            return OM_NO_OBJ;
    }
}

static om_obj_t list_subscr(om_obj_t self_in, om_obj_t index, om_obj_t value) {
    auto *self = om_obj_to_ptr<om_obj_list_t>(self_in);
    if (value == OM_NO_OBJ) {
        return OM_NO_OBJ;
    }
    size_t i = om_get_index(&om_type_list, self->len, index, false);
    if (value == OM_MARKER_OBJ) {
        return self->items[i];
    }
    self->items[i] = value;
    return OM_NONE;
}

struct list_it_t {
    om_obj_base_t base;
    om_iternext_fun_t iternext;
    om_obj_list_t *list;
    size_t cur;
};

static om_obj_t list_it_iternext(om_obj_t self_in) {
    auto *self = om_obj_to_ptr<list_it_t>(self_in);
    if (self->cur < self->list->len) {
        return self->list->items[self->cur++];
    }
    return OM_NO_OBJ;
}

static om_obj_t list_getiter(om_obj_t self_in, om_obj_iter_buf_t *iter_buf) {
    static_assert(sizeof(list_it_t) <= sizeof(om_obj_iter_buf_t));
    auto *it = reinterpret_cast<list_it_t *>(iter_buf);
    it->base.type = &om_type_polymorph_iter;
    it->iternext = list_it_iternext;
    it->list = om_obj_to_ptr<om_obj_list_t>(self_in);
    it->cur = 0;
    return it;
}

static om_obj_t list_append_fn(om_obj_t self_in, om_obj_t arg) { return om_obj_list_append(self_in, arg); }
static constinit const om_obj_fun_builtin_fixed_t list_append_obj = om_fun_2(list_append_fn);

static constinit const om_rom_map_elem_t list_locals_table[] = {
    {om_rom_qstr(OM_QSTR_append), om_rom_ptr(&list_append_obj)},
};
static constinit const om_obj_dict_t list_locals = om_rom_dict(list_locals_table);

OM_DEFINE_TYPE(om_type_list, OM_QSTR_list, OM_TYPE_FLAG_JSON, om_slot_print(list_print),
               om_slot_unary_op(list_unary_op), om_slot_subscr(list_subscr), om_slot_getiter(list_getiter),
               om_slot_locals_dict(&list_locals));
