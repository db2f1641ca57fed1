// py/objproperty.cpp: property, staticmethod and classmethod objects.
#include "py/runtime.h"

struct om_obj_property_t {
    om_obj_base_t base;
    om_obj_t proxy[3];  // getter, setter, deleter; None when absent
};

struct om_obj_static_class_method_t {
    om_obj_base_t base;
    om_obj_t fun;
};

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
    for (int i = 0; i < 3; i++) {
        o->proxy[i] = vals[i].u_obj;
    }
    return o;
}

OM_DEFINE_TYPE(om_type_property, OM_QSTR_property, 0, om_slot_make_new(property_make_new));

static om_obj_t static_class_method_make_new(const om_obj_type_t *type, size_t n_args, size_t n_kw,
                                             const om_obj_t *args) {
    om_arg_check_num(n_args, n_kw, 1, 1, false);
    auto *o = om_obj_malloc<om_obj_static_class_method_t>(type);
    o->fun = args[0];
    return o;
}

OM_DEFINE_TYPE(om_type_staticmethod, OM_QSTR_staticmethod, 0, om_slot_make_new(static_class_method_make_new));
OM_DEFINE_TYPE(om_type_classmethod, OM_QSTR_classmethod, 0, om_slot_make_new(static_class_method_make_new));
