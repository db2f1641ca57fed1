// py/objobject.cpp: `object`, the root of every class.
#include "py/objtype.h"
#include "py/runtime.h"

// Supplies the constructor of `object` and the two methods that classes find at the root. Calling
// `object` itself takes no arguments and allocates a bare header, while `__new__` builds instances
// of user classes through om_obj_new_instance. `__init__` does nothing, so a chain of inherited
// initialisers can end here.
static om_obj_t object_make_new(const om_obj_type_t *type, size_t n_args, size_t n_kw, const om_obj_t *) {
    om_arg_check_num(n_args, n_kw, 0, 0, false);
    return om_obj_malloc<om_obj_base_t>(type);
}

static om_obj_t object___init__(om_obj_t) { return OM_NONE; }
static constinit const om_obj_fun_builtin_fixed_t object___init___obj = om_fun_1(object___init__);

// object.__new__(cls): a bare instance of a user class (its __init__ is not
// called). Stored as a static method, as every __new__ is.
static om_obj_t object___new__(om_obj_t cls) {
    // The first test must come first: only a type object may be read as a type record by the
    // second. Built-in types are refused.
    if (!om_obj_is_type(cls, &om_type_type) || !om_type_is_user_class(om_obj_to_ptr<om_obj_type_t>(cls))) {
        om_raise_TypeError(OM_ERROR_TEXT("__new__ arg must be a user-type"));
    }
    // The call needs somewhere to report the native base, which is not used here.
    const om_obj_type_t *native_base;
    return om_obj_new_instance(om_obj_to_ptr<om_obj_type_t>(cls), &native_base);
}
static constinit const om_obj_fun_builtin_fixed_t object___new___fun_obj = om_fun_1(object___new__);
static constinit const om_obj_static_class_method_t object___new___obj = {
    {&om_type_staticmethod}, const_cast<om_obj_fun_builtin_fixed_t *>(&object___new___fun_obj)};

static constinit const om_rom_map_elem_t object_locals_table[] = {
    {om_rom_qstr(OM_QSTR___init__), om_rom_ptr(&object___init___obj)},
    {om_rom_qstr(OM_QSTR___new__), om_rom_ptr(&object___new___obj)},
};
static constinit const om_obj_dict_t object_locals = om_rom_dict(object_locals_table);

OM_DEFINE_TYPE(om_type_object, OM_QSTR_object, 0, om_slot_make_new(object_make_new),
               om_slot_locals_dict(&object_locals));
