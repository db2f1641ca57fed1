// supervisor/workflow.cpp: the host-facing services and the board hooks of
// the run sequence. USB (the drive and the CDC console as a USB device,
// ports/zephyr/usb.cpp) and the board's display are brought up by their own
// layers; this board has no pins to reset between runs.
#include "supervisor/workflow.h"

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
