// shared-bindings/jpegio/__init__.cpp: the jpegio module: JpegDecoder.
#include "shared-bindings/jpegio/__init__.h"

namespace {

// Fixes the module's contents as constants: a table with its name and the decoder type, wrapped in
// the dictionary that serves as the module's globals.
constinit const om_rom_map_elem_t jpegio_module_globals_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_jpegio)},
    {om_rom_qstr(OM_QSTR_JpegDecoder), om_rom_ptr(&jpegio_jpegdecoder_type)},
};
constinit const om_obj_dict_t jpegio_module_globals = om_rom_dict(jpegio_module_globals_table);

}  // namespace

constinit const om_obj_module_t jpegio_module = om_rom_module(&jpegio_module_globals);
