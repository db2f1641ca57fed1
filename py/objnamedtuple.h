// py/objnamedtuple.h: named tuple types, made at run time by
// collections.namedtuple, and attribute tuples (fixed field names attached to
// a tuple, for system functions). Instances of both are tuples: they share the
// tuple's operators, subscripts and iterator, and add field attributes and a
// `name(field=value, ...)` printed form.
#pragma once

#include "py/obj.h"
#include "py/objtuple.h"
#include "py/print.h"

// A type record with room for its eight slots, then the field names.
struct om_obj_namedtuple_type_t {
    om_obj_type_def_t<8> type;
    size_t n_fields;
    qstr fields[];
};

// The printer and attribute handler of named tuple types; also for constant
// named tuple types that modules lay out as om_obj_namedtuple_type_t.
void om_obj_namedtuple_print(const om_print_t *print, om_obj_t self_in, om_print_kind_t kind);
void om_obj_namedtuple_attr(om_obj_t self_in, qstr attr, om_obj_t *dest);

// A new named tuple type called `name` with the given field names.
om_obj_t om_obj_new_namedtuple_type(qstr name, size_t n_fields, const qstr *fields);

// The constructor of named tuple types, for types fixed at build time.
om_obj_t om_obj_namedtuple_make_new(const om_obj_type_t *type_in, size_t n_args, size_t n_kw, const om_obj_t *args);

// A named tuple type in read-only memory (the layout of om_obj_namedtuple_type_t
// with its fields counted), made by om_namedtuple_type_def.
template <size_t N> struct om_obj_namedtuple_rom_type_t {
    om_obj_type_def_t<8> type;
    size_t n_fields;
    qstr fields[N];
};

template <size_t N>
constexpr om_obj_namedtuple_rom_type_t<N> om_namedtuple_type_def(qstr name, const qstr (&fields)[N]) {
    om_obj_namedtuple_rom_type_t<N> t{};
    t.type = om_type_def(name, OM_TYPE_FLAG_EQ_ANY_TYPE, om_slot_make_new(om_obj_namedtuple_make_new),
                         om_slot_print(om_obj_namedtuple_print), om_slot_unary_op(om_obj_tuple_unary_op),
                         om_slot_binary_op(om_obj_tuple_binary_op), om_slot_attr(om_obj_namedtuple_attr),
                         om_slot_subscr(om_obj_tuple_subscr), om_slot_getiter(om_obj_tuple_getiter),
                         om_slot_parent(&om_type_tuple));
    t.n_fields = N;
    for (size_t i = 0; i < N; i++) {
        t.fields[i] = fields[i];
    }
    return t;
}
// collections.namedtuple(name, fields): fields a string of names separated by
// spaces or commas, or an iterable of strings.
extern const om_obj_fun_builtin_fixed_t om_collections_namedtuple_obj;

// A tuple of n items whose elements are also attributes named by `fields`
// (a table that must outlive the tuple, normally in read-only memory).
om_obj_t om_obj_new_attrtuple(const qstr *fields, size_t n, const om_obj_t *items);
extern const om_obj_type_t om_type_attrtuple;
