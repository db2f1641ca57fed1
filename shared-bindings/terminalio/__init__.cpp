// shared-bindings/terminalio/__init__.cpp: the terminalio module: Terminal and
// FONT, the console's built-in font.
#include "shared-bindings/terminalio/__init__.h"
#include "supervisor/display.h"

namespace {

// Lists the Terminal type and the font for Python in the module's constant table. FONT refers to
// the supervisor's own font object, so scripts and the console share one instance.
constinit const om_rom_map_elem_t terminalio_module_globals_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_terminalio)},
    {om_rom_qstr(OM_QSTR_FONT), om_rom_ptr(&supervisor_terminal_font)},
    {om_rom_qstr(OM_QSTR_Terminal), om_rom_ptr(&terminalio_terminal_type)},
};
constinit const om_obj_dict_t terminalio_module_globals = om_rom_dict(terminalio_module_globals_table);

}  // namespace

constinit const om_obj_module_t terminalio_module = om_rom_module(&terminalio_module_globals);
