// py/objproperty.cpp: property, staticmethod and classmethod objects.
// A property holds its getter, setter and deleter (None when absent) and is
// never changed: getter(), setter() and deleter() make a new one. What these
// objects do when found in a class is up to the attribute lookup.
#include "py/objtype.h"
#include "py/runtime.h"

// A property keeps its accessors in a three-slot array in the order getter, setter, deleter, and
// the argument table, the copying methods and om_obj_property_get all depend on that order. The
// copying methods let decorators build a property step by step. staticmethod and classmethod are
// one-field wrappers with a common constructor; only the type in the header tells them apart.
static om_obj_t property_make_new(const om_obj_type_t *type, size_t n_args, size_t n_kw, const om_obj_t *args) {
    static const om_arg_t allowed[] = {
        {OM_QSTR_fget, OM_ARG_OBJ, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_fset, OM_ARG_OBJ, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_fdel, OM_ARG_OBJ, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_doc, OM_ARG_OBJ, {.u_rom_obj = OM_ROM_NONE}},
    };
    om_arg_val_t vals[4];
    om_arg_parse_all_kw_array(n_args, n_kw, args, 4, allowed, vals);
    auto *o = om_obj_malloc<om_obj_property_t>(type);
    // `doc` is accepted as the fourth argument, but its value is not kept.
    for (int i = 0; i < 3; i++) {
        o->proxy[i] = vals[i].u_obj;
    }
    return o;
}

// A copy of the property with accessor i replaced.
static om_obj_t property_with(om_obj_t self_in, size_t i, om_obj_t accessor) {
    auto *o = om_obj_malloc<om_obj_property_t>(&om_type_property);
    *o = *om_obj_to_ptr<om_obj_property_t>(self_in);
    // Must follow the copy of the whole record, which would otherwise overwrite it. Calling
    // setter(g) on a property holding {f, None, None} answers {f, g, None} and leaves the original
    // as it was.
    o->proxy[i] = accessor;
    return o;
}

// The indices 0, 1 and 2 are the positions of fget, fset and fdel.
static om_obj_t property_getter(om_obj_t self_in, om_obj_t f) { return property_with(self_in, 0, f); }
static om_obj_t property_setter(om_obj_t self_in, om_obj_t f) { return property_with(self_in, 1, f); }
static om_obj_t property_deleter(om_obj_t self_in, om_obj_t f) { return property_with(self_in, 2, f); }

static constinit const om_obj_fun_builtin_fixed_t property_getter_obj = om_fun_2(property_getter);
static constinit const om_obj_fun_builtin_fixed_t property_setter_obj = om_fun_2(property_setter);
static constinit const om_obj_fun_builtin_fixed_t property_deleter_obj = om_fun_2(property_deleter);

static constinit const om_rom_map_elem_t property_locals_table[] = {
    {om_rom_qstr(OM_QSTR_getter), om_rom_ptr(&property_getter_obj)},
    {om_rom_qstr(OM_QSTR_setter), om_rom_ptr(&property_setter_obj)},
    {om_rom_qstr(OM_QSTR_deleter), om_rom_ptr(&property_deleter_obj)},
};
static constinit const om_obj_dict_t property_locals = om_rom_dict(property_locals_table);

OM_DEFINE_TYPE(om_type_property, OM_QSTR_property, 0, om_slot_make_new(property_make_new),
               om_slot_locals_dict(&property_locals));

const om_obj_t *om_obj_property_get(om_obj_t self_in, size_t *n) {
    *n = 3;
    // Points into the property itself rather than to a copy, so it is usable only as long as the
    // object lives. Absent accessors appear as None, not null.
    return om_obj_to_ptr<om_obj_property_t>(self_in)->proxy;
}

static om_obj_t static_class_method_make_new(const om_obj_type_t *type, size_t n_args, size_t n_kw,
                                             const om_obj_t *args) {
    // Exactly one positional argument and no keywords; it is stored without a check that it can be
    // called.
    om_arg_check_num(n_args, n_kw, 1, 1, false);
    auto *o = om_obj_malloc<om_obj_static_class_method_t>(type);
    o->fun = args[0];
    return o;
}

OM_DEFINE_TYPE(om_type_staticmethod, OM_QSTR_staticmethod, 0, om_slot_make_new(static_class_method_make_new));
OM_DEFINE_TYPE(om_type_classmethod, OM_QSTR_classmethod, 0, om_slot_make_new(static_class_method_make_new));
