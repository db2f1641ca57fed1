// py/objmodule.cpp: module objects: attribute access goes to the globals.
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"

static void module_print(const om_print_t *print, om_obj_t self_in, om_print_kind_t) {
    auto *self = om_obj_to_ptr<om_obj_module_t>(self_in);
    om_map_elem_t *name = om_map_lookup(&self->globals->map, om_obj_new_qstr(OM_QSTR___name__), OM_MAP_LOOKUP);
    om_printf(print, "<module '%s'>", name != nullptr ? om_obj_str_get_str(name->value) : "?");
}

static void module_attr(om_obj_t self_in, qstr attr, om_obj_t *dest) {
    auto *self = om_obj_to_ptr<om_obj_module_t>(self_in);
    om_map_t *globals = &self->globals->map;
    if (dest[0] == OM_NO_OBJ) {
        om_map_elem_t *elem = om_map_lookup(globals, om_obj_new_qstr(attr), OM_MAP_LOOKUP);
        if (elem != nullptr) {
            dest[0] = elem->value;
        }
        return;
    }
    if (globals->is_fixed) {
        return;  // built-in modules cannot be changed
    }
    if (dest[1] == OM_NO_OBJ) {
        om_map_lookup(globals, om_obj_new_qstr(attr), OM_MAP_LOOKUP_REMOVE_IF_FOUND);
    } else {
        om_map_lookup(globals, om_obj_new_qstr(attr), OM_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = dest[1];
    }
    dest[0] = OM_NO_OBJ;
}

OM_DEFINE_TYPE(om_type_module, OM_QSTR_module, 0, om_slot_print(module_print), om_slot_attr(module_attr));
