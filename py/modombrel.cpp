// py/modombrel.cpp: the ombrel module: const(x), which returns x. The
// compiler replaces `NAME = const(value)` at compile time (the name needs no
// import); the function lets the same source also run where the call is
// evaluated, for example when const is reached through this module.
#include "py/builtin.h"
#include "py/objmodule.h"
#include "py/runtime.h"

namespace {

constinit const om_obj_fun_builtin_fixed_t ombrel_const_obj = om_fun_1(om_identity);

constinit const om_rom_map_elem_t ombrel_globals_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_ombrel)},
    {om_rom_qstr(OM_QSTR_const), om_rom_ptr(&ombrel_const_obj)},
};
constinit const om_obj_dict_t ombrel_globals = om_rom_dict(ombrel_globals_table);

}  // namespace

extern const om_obj_module_t om_module_ombrel;
constinit const om_obj_module_t om_module_ombrel = om_rom_module(&ombrel_globals);
