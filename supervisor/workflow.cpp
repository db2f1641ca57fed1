// supervisor/workflow.cpp: the host-facing services and the board hooks of
// the run sequence. USB (the drive and the CDC console as a USB device,
// ports/zephyr/usb.cpp) and the board's display are brought up by their own
// layers; this board has no pins to reset between runs.
#include "supervisor/workflow.h"

#include "ports/zephyr/common-hal/zephyr_display/Display.h"
#include "supervisor/serial.h"

void supervisor_workflow_start() {
    usb_init();
    serial_init();
}

void supervisor_workflow_reset() {}

void board_init() { zephyr_display_board_init(); }
void reset_board() {}
void reset_all_pins() {}

// No e-paper display kind is built into this firmware: nothing is ever owed.
uint32_t maybe_refresh_epaperdisplay() { return 0; }
