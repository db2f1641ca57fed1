// shared-bindings/gifio/__init__.cpp: the gifio module: GifWriter and OnDiskGif.
#include "shared-bindings/gifio/__init__.h"

namespace {

// Maps the names that Python sees in the gifio module to its two types, which are defined in their
// own source files.
constinit const om_rom_map_elem_t gifio_module_globals_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_gifio)},
    {om_rom_qstr(OM_QSTR_GifWriter), om_rom_ptr(&gifio_gifwriter_type)},
    {om_rom_qstr(OM_QSTR_OnDiskGif), om_rom_ptr(&gifio_ondiskgif_type)},
};
constinit const om_obj_dict_t gifio_module_globals = om_rom_dict(gifio_module_globals_table);

}  // namespace

// Linkable from elsewhere because the header declares it extern.
constinit const om_obj_module_t gifio_module = om_rom_module(&gifio_module_globals);
