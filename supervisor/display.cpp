// supervisor/display.cpp: the built-in root group and the terminal's life
// cycle hooks. The group's member list is static storage (three slots: the
// text area, the logo and the status line, bottom first), never on the
// collected heap, so that it outlives every run.
//
// The console terminal itself (its tile grids, font and tile storage) is not
// part of this build yet: the group holds no layers, starting records the
// display size it is laid out for, and the terminal reports itself stopped.
#include "supervisor/display.h"

#include "shared-bindings/displayio/__init__.h"

namespace {

om_obj_t splash_slots[4];
om_obj_list_t splash_members = {{&om_type_list}, 4, 0, splash_slots};

struct terminal_size_t {
    uint16_t width_px;
    uint16_t height_px;
    bool laid_out;
};
terminal_size_t terminal_size;

}  // namespace

displayio_group_t tavelo_splash = {
    {&displayio_group_type},
    &splash_members,
    {0, 0, 2, 2, 2, 0, 0, false, false, false},
    {0, 0, 0, 0, nullptr},
    0,
    0,
    2,
    false,
    false,
    false,
    false,
    true,
};

void supervisor_start_terminal(uint16_t width_px, uint16_t height_px) {
    if (terminal_size.laid_out) {
        return;
    }
    terminal_size = {width_px, height_px, true};
}

void supervisor_stop_terminal() { terminal_size.laid_out = false; }

bool supervisor_terminal_started() { return false; }
