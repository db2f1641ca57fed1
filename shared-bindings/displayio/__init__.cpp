// shared-bindings/displayio/__init__.cpp: the displayio module: the scene
// types, the Colorspace enumeration, release_displays() and the built-in
// root group TAVELO_TERMINAL.
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/__init__.h"
#include "shared-module/displayio/__init__.h"
#include "supervisor/display.h"

namespace {

// Hands the work to the shared module and gives Python None; it takes no arguments.
om_obj_t release_displays() {
    common_hal_displayio_release_displays();
    return OM_NONE;
}
constinit const om_obj_fun_builtin_fixed_t release_displays_obj = om_fun_0(release_displays);

// Everything reachable as displayio.name is listed here, so a new type has to be added to this
// table to be visible from Python. The types are defined elsewhere and entered by address.
// tavelo_splash is an object rather than a type, so all users of the module get the same group.
constinit const om_rom_map_elem_t displayio_module_globals_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_displayio)},
    {om_rom_qstr(OM_QSTR_Bitmap), om_rom_ptr(&displayio_bitmap_type)},
    {om_rom_qstr(OM_QSTR_ColorConverter), om_rom_ptr(&displayio_colorconverter_type)},
    {om_rom_qstr(OM_QSTR_Colorspace), om_rom_ptr(&displayio_colorspace_type)},
    {om_rom_qstr(OM_QSTR_Group), om_rom_ptr(&displayio_group_type)},
    {om_rom_qstr(OM_QSTR_Palette), om_rom_ptr(&displayio_palette_type)},
    {om_rom_qstr(OM_QSTR_TileGrid), om_rom_ptr(&displayio_tilegrid_type)},
    {om_rom_qstr(OM_QSTR_release_displays), om_rom_ptr(&release_displays_obj)},
    {om_rom_qstr(OM_QSTR_TAVELO_TERMINAL), om_rom_ptr(&tavelo_splash)},
};
constinit const om_obj_dict_t displayio_module_globals = om_rom_dict(displayio_module_globals_table);

}  // namespace

// Ties the table above to the module object that the header declares.
constinit const om_obj_module_t displayio_module = om_rom_module(&displayio_module_globals);
