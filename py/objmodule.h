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
