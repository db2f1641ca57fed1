// py/objtype.h: the type `type`, user classes, their instances, super(),
// properties and the subclass tests.
//
// A user class is a heap type record with OM_TYPE_FLAG_USER_CLASS and the
// slots make_new, print, call, unary_op, binary_op, attr, subscr, iter,
// buffer, locals_dict, then parent (one base, or the tuple of bases) when it
// has bases, then protocol when its first base has one.
// An instance holds its class, its own attributes (a qstr-keyed map) and,
// when the class derives from a native type, one native sub-object: the
// placeholder om_native_base_init_wrapper_obj until the native part is made.
#pragma once

#include "py/map.h"

struct om_obj_instance_t {
    om_obj_base_t base;
    om_map_t members;
    om_obj_t subobj[];  // present only when the class has a native base
};

struct om_obj_super_t {
    om_obj_base_t base;
    const om_obj_type_t *type;
    om_obj_t obj;
};

struct om_obj_property_t {
    om_obj_base_t base;
    om_obj_t proxy[3];  // getter, setter, deleter; None when absent
};

struct om_obj_static_class_method_t {
    om_obj_base_t base;
    om_obj_t fun;
};

extern const om_obj_type_t om_type_super;
// super().__init__ of a native base; also the placeholder sub-object.
extern const om_obj_fun_builtin_var_t om_native_base_init_wrapper_obj;
extern const om_obj_fun_builtin_fixed_t om_builtin_isinstance_obj;
extern const om_obj_fun_builtin_fixed_t om_builtin_issubclass_obj;
// Methods native types share in their dictionaries: d.__getitem__(k) and
// the others go through the subscript, __contains__ through `in`.
extern const om_obj_fun_builtin_fixed_t om_op_getitem_obj;
extern const om_obj_fun_builtin_fixed_t om_op_setitem_obj;
extern const om_obj_fun_builtin_fixed_t om_op_delitem_obj;
extern const om_obj_fun_builtin_fixed_t om_op_contains_obj;

// ---- Class lookup ---------------------------------------------------------------

// No slot asked about in a class lookup.
constexpr uint8_t OM_CLASS_LOOKUP_NO_SLOT = OM_SLOT_NUM;

// A search through a class and its bases. dest[0] ends as OM_NO_OBJ (not
// found), OM_MARKER_OBJ (a native base implements the slot asked about) or the
// member as an attribute load yields it (dest[1] set for a bound method).
struct om_class_lookup_t {
    om_obj_t obj;         // the instance (or class, for super on a class), or OM_NO_OBJ
    qstr attr;
    uint8_t slot;         // an om_type_slot_kind_t, or OM_CLASS_LOOKUP_NO_SLOT
    bool is_type;         // the lookup is on a class, not an instance
    om_obj_t *dest;
};
void om_obj_class_lookup(om_class_lookup_t *lookup, const om_obj_type_t *type);
// Forgets every remembered lookup: after any change to a class dictionary
// and when a class is made (its record may reuse a freed one's address).
void om_class_cache_invalidate();
// The member named attr in type or its bases, as stored (no binding), and
// the type it was found in; OM_NO_OBJ when there is none.
om_obj_t om_obj_class_find(const om_obj_type_t *type, qstr attr, const om_obj_type_t **found_in);

// A method of obj's type (__get__, __set_name__, ...): looked up on the
// class for a user instance, never on a class itself, and through the usual
// lookup for other objects. dest as for om_load_method_maybe.
void om_obj_load_type_method(om_obj_t obj, qstr attr, om_obj_t *dest);

// ---- Classes ----------------------------------------------------------------------

inline bool om_type_is_user_class(const om_obj_type_t *t) { return (t->flags & OM_TYPE_FLAG_USER_CLASS) != 0; }
// True for a type not made at run time.
inline bool om_type_is_native(const om_obj_type_t *t) { return !om_type_is_user_class(t); }

// A new class from its name (str), bases (tuple) and dictionary.
om_obj_t om_obj_new_type(om_obj_t name, om_obj_t bases, om_obj_t dict);
// How many native bases a type has, through all its bases (object counts 0);
// the last one found goes to *last.
size_t om_type_count_native_bases(const om_obj_type_t *type, const om_obj_type_t **last);

// Whether `object` is `classinfo` or derives from it (both types).
bool om_obj_is_subclass_fast(om_const_obj_t object, om_const_obj_t classinfo);
// The same with classinfo a type or a tuple of types (raises otherwise);
// everything derives from object.
bool om_obj_is_subclass(om_obj_t object, om_obj_t classinfo);

// ---- Instances --------------------------------------------------------------------

om_obj_instance_t *om_obj_new_instance(const om_obj_type_t *cls, const om_obj_type_t **native_base);
om_obj_t om_obj_instance_make_new(const om_obj_type_t *cls, size_t n_args, size_t n_kw, const om_obj_t *args);
void om_obj_instance_attr(om_obj_t self_in, qstr attr, om_obj_t *dest);
void om_obj_instance_print(const om_print_t *print, om_obj_t self_in, om_print_kind_t kind);
bool om_obj_instance_is_callable(om_obj_t self_in);
// The native object inside obj for native_type: obj itself, its sub-object,
// or null when obj is neither.
om_obj_t om_obj_cast_to_native_base(om_obj_t obj, const om_obj_type_t *native_type);
// Raises when a native sub-object has not been made yet.
void om_obj_assert_native_inited(om_obj_t native_obj);
inline bool om_obj_is_native_placeholder(om_const_obj_t o) { return o == &om_native_base_init_wrapper_obj; }

// The special-method slots of user classes (py/opmethods.cpp).
om_obj_t om_obj_instance_call(om_obj_t self_in, size_t n_args, size_t n_kw, const om_obj_t *args);
om_obj_t om_obj_instance_unary_op(om_unary_op_t op, om_obj_t self_in);
om_obj_t om_obj_instance_binary_op(om_binary_op_t op, om_obj_t lhs_in, om_obj_t rhs_in);
om_obj_t om_obj_instance_subscr(om_obj_t self_in, om_obj_t index, om_obj_t value);
om_obj_t om_obj_instance_getiter(om_obj_t self_in, om_obj_iter_buf_t *iter_buf);
int om_obj_instance_get_buffer(om_obj_t self_in, om_buffer_info_t *bufinfo, unsigned flags);

// ---- super, properties ----------------------------------------------------------------

// LOAD_SUPER_METHOD: dest holds [super, class, self] and gets [method, self].
void om_load_super_method(qstr attr, om_obj_t *dest);
// The getter, setter and deleter of a property (always 3).
const om_obj_t *om_obj_property_get(om_obj_t self_in, size_t *n);
// Whether o is a property or has __get__, __set__ or __delete__.
bool om_obj_is_accessor(om_obj_t o);
