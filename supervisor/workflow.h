// supervisor/workflow.h: bringing up the host-facing services (USB, then the
// serial console), and the board-level hooks of the run sequence.
#pragma once

#include <cstdint>

#include "py/obj.h"

void supervisor_workflow_start();
void supervisor_workflow_reset();
void usb_init();
void usb_set_defaults();
void usb_setup_with_vm();
void usb_disconnect();
// Always false on this board: the host's connection is not observed.
bool usb_connected();
void board_init();
void reset_board();
void reset_all_pins();

void reset_displays();
void common_hal_displayio_auto_primary_display();
uint32_t maybe_refresh_epaperdisplay();
void displayio_gc_collect();
void displayio_background();

// The display terminal and the primary display. The board's display is not
// part of this firmware yet: the terminal never starts and there is never a
// primary display (setting one accepts only None).
void supervisor_stop_terminal();
void supervisor_start_terminal(uint16_t width_px, uint16_t height_px);
bool supervisor_terminal_started();
om_obj_t common_hal_displayio_get_primary_display();
void common_hal_displayio_set_primary_display(om_obj_t display);
