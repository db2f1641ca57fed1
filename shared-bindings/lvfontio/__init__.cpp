// shared-bindings/lvfontio/__init__.cpp: the lvfontio module: OnDiskFont.
#include "shared-bindings/lvfontio/__init__.h"

namespace {

// Fixes the module's contents as constants: a table with its name and the font type, wrapped in
// the dictionary that serves as the module's globals.
constinit const om_rom_map_elem_t lvfontio_module_globals_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_lvfontio)},
    {om_rom_qstr(OM_QSTR_OnDiskFont), om_rom_ptr(&lvfontio_ondiskfont_type)},
};
constinit const om_obj_dict_t lvfontio_module_globals = om_rom_dict(lvfontio_module_globals_table);

}  // namespace

constinit const om_obj_module_t lvfontio_module = om_rom_module(&lvfontio_module_globals);
