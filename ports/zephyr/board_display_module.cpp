// ports/zephyr/board_display_module.cpp: the board module as far as the
// display goes: `board_id` and `DISPLAY`, which is the display slot itself
// (the board display while the slot holds it; NoneType, printing as None,
// once released). The pins and buses of the board join this table with
// their own part of the firmware.
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-module/displayio/__init__.h"

namespace {

constinit const om_rom_map_elem_t board_module_globals_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_board)},
    {om_rom_qstr(OM_QSTR_board_id), om_rom_qstr(OM_QSTR_renesas_ek_ra8d1)},
    {om_rom_qstr(OM_QSTR_DISPLAY), om_rom_ptr(&displays[0])},
};
constinit const om_obj_dict_t board_module_globals = om_rom_dict(board_module_globals_table);

}  // namespace

extern const om_obj_module_t board_module;
constinit const om_obj_module_t board_module = om_rom_module(&board_module_globals);
