// shared-bindings/board/__init__.cpp: the `board` module object over the
// board's table.
#include "shared-bindings/board/__init__.h"

#include "py/objmodule.h"

extern const om_obj_module_t om_module_board;
constinit const om_obj_module_t om_module_board = om_rom_module(&board_module_globals);
