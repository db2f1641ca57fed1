// py/objmodule.h: the module record: a header over the module's globals.
#pragma once

#include "py/objdict.h"

struct om_obj_module_t {
    om_obj_base_t base;
    om_obj_dict_t *globals;
};

// A built-in module: `const om_obj_module_t m = om_rom_module(&m_globals);`
constexpr om_obj_module_t om_rom_module(const om_obj_dict_t *globals) {
    return {{&om_type_module}, const_cast<om_obj_dict_t *>(globals)};
}

// The entry of sys.modules for `name`, or a new module holding __name__ that
// is entered there first.
om_obj_t om_obj_new_module(qstr name);
// A built-in module of the first table (extensible: of the table of modules
// that files may shadow), or OM_NO_OBJ. `usys` is `sys` in both.
om_obj_t om_module_get_builtin(qstr name, bool extensible);

// Built-in modules defined in their own files.
extern const om_obj_module_t om_module_collections;
extern const om_obj_module_t om_module_sys;

// Loads (dest[0] null) and stores (dest[1] the value) of the sys attributes
// that are not in its fixed table; a handled store clears dest[0].
void om_module_sys_attr(qstr attr, om_obj_t *dest);

// Appends the names of the built-in modules of both tables to `list`.
void om_module_builtin_names(om_obj_t list);
// True when either built-in module table has `name` (no __init__ runs).
bool om_module_builtin_exists(qstr name);
