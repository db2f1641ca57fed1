// shared-bindings/digitalio/__init__.cpp: the digitalio module: DigitalInOut
// and its three enumerations.
#include "py/objdict.h"
#include "py/objmodule.h"
#include "shared-bindings/digitalio/DigitalInOut.h"

namespace {
// Collects the DigitalInOut type and its enumerations into the constant globals dictionary that
// backs the digitalio module.
constinit const om_rom_map_elem_t digitalio_module_globals_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_digitalio)},
    {om_rom_qstr(OM_QSTR_DigitalInOut), om_rom_ptr(&digitalio_digitalinout_type)},
    {om_rom_qstr(OM_QSTR_Direction), om_rom_ptr(&digitalio_direction_type)},
    {om_rom_qstr(OM_QSTR_DriveMode), om_rom_ptr(&digitalio_drive_mode_type)},
    {om_rom_qstr(OM_QSTR_Pull), om_rom_ptr(&digitalio_pull_type)},
};
constinit const om_obj_dict_t digitalio_module_globals = om_rom_dict(digitalio_module_globals_table);
}  // namespace

// A const object at namespace scope has internal linkage in C++ by default; this earlier extern
// declaration makes the definition below visible to other translation units.
extern const om_obj_module_t om_module_digitalio;
constinit const om_obj_module_t om_module_digitalio = om_rom_module(&digitalio_module_globals);
