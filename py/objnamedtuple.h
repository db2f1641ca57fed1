// py/objnamedtuple.h: named tuple types, made at run time by
// collections.namedtuple, and attribute tuples (fixed field names attached to
// a tuple, for system functions). Instances of both are tuples: they share the
// tuple's operators, subscripts and iterator, and add field attributes and a
// `name(field=value, ...)` printed form.
#pragma once

#include "py/obj.h"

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
// collections.namedtuple(name, fields): fields a string of names separated by
// spaces or commas, or an iterable of strings.
extern const om_obj_fun_builtin_fixed_t om_collections_namedtuple_obj;

// A tuple of n items whose elements are also attributes named by `fields`
// (a table that must outlive the tuple, normally in read-only memory).
om_obj_t om_obj_new_attrtuple(const qstr *fields, size_t n, const om_obj_t *items);
extern const om_obj_type_t om_type_attrtuple;
