// supervisor/workflow.h: bringing up the host-facing services (USB, then the
// serial console), and the board-level hooks of the run sequence.
#pragma once

#include <cstdint>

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
