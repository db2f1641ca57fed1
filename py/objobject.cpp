// py/objobject.cpp: `object`, the root of every class.
#include "py/runtime.h"

static om_obj_t object_make_new(const om_obj_type_t *type, size_t n_args, size_t n_kw, const om_obj_t *) {
    om_arg_check_num(n_args, n_kw, 0, 0, false);
    return om_obj_malloc<om_obj_base_t>(type);
}

static om_obj_t object___init__(om_obj_t) { return OM_NONE; }
static constinit const om_obj_fun_builtin_fixed_t object___init___obj = om_fun_1(object___init__);

static constinit const om_rom_map_elem_t object_locals_table[] = {
    {om_rom_qstr(OM_QSTR___init__), om_rom_ptr(&object___init___obj)},
};
static constinit const om_obj_dict_t object_locals = om_rom_dict(object_locals_table);

OM_DEFINE_TYPE(om_type_object, OM_QSTR_object, 0, om_slot_make_new(object_make_new),
               om_slot_locals_dict(&object_locals));
