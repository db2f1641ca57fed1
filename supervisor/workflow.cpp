// supervisor/workflow.cpp: the host-facing services and the board hooks of
// the run sequence. USB (the drive and the CDC console as a USB device,
// ports/zephyr/usb.cpp) and the board's display are brought up by their own
// layers; this board has no pins to reset between runs.
#include "supervisor/workflow.h"

#include "py/runtime.h"
#include "supervisor/serial.h"

void supervisor_workflow_start() {
    usb_init();
    serial_init();
}

void supervisor_workflow_reset() {}

void board_init() {}
void reset_board() {}
void reset_all_pins() {}

// No display is configured yet.
void reset_displays() {}
void common_hal_displayio_auto_primary_display() {}
uint32_t maybe_refresh_epaperdisplay() { return 0; }
void displayio_gc_collect() {}
void displayio_background() {}

void supervisor_stop_terminal() {}
void supervisor_start_terminal(uint16_t, uint16_t) {}
bool supervisor_terminal_started() { return false; }

om_obj_t common_hal_displayio_get_primary_display() { return OM_NONE; }

// The display slot is never occupied, so only None is a display that may be made primary.
void common_hal_displayio_set_primary_display(om_obj_t display) {
    if (display != OM_NONE) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("%q must be of type %q or %q, not %q"), OM_QSTR_display,
                                OM_QSTR_AnyDisplay, OM_QSTR_None, om_obj_get_type_qstr(display));
    }
}
