// shared-module/displayio/__init__.h: the displayio module's state: the one
// display slot and the one display-bus slot, the primary display, and the
// hooks the supervisor calls (background refresh, end-of-run reset,
// collection, release). The slots are static storage outside the collected
// heap; a slot is free when its type word is null or NoneType.
#pragma once

#include "ports/zephyr/common-hal/zephyr_display/Display.h"
#include "shared-module/framebufferio/FramebufferDisplay.h"

union primary_display_t {
    om_obj_base_t base;
    zephyr_display_display_obj_t zephyr_display;
    framebufferio_framebufferdisplay_obj_t framebuffer_display;
};

// Large enough for the bus kinds that will live here (command buses and the
// memory-display framebuffer).
union primary_display_bus_t {
    om_obj_base_t base;
    uint32_t storage[64];
};

// The firmware has exactly one of each; board.DISPLAY is displays[0].
extern primary_display_t displays[1];
extern primary_display_bus_t display_buses[1];

// A free slot, cleared and marked NoneType, or null.
primary_display_t *allocate_display();
primary_display_t *allocate_display_or_raise();
primary_display_bus_t *allocate_display_bus();
primary_display_bus_t *allocate_display_bus_or_raise();

// The display core of the display in the slot, or null when it is free.
displayio_display_core_t *displayio_slot_core(primary_display_t *slot);

void common_hal_displayio_release_displays();
void reset_displays();
void displayio_background();
void displayio_gc_collect();
om_obj_t common_hal_displayio_get_primary_display();
void common_hal_displayio_set_primary_display(om_obj_t display);
void common_hal_displayio_auto_primary_display();

// The frame-rate rule of a manual refresh, shared by the display kinds:
// false when this refresh is to be skipped; raises RuntimeError "Below
// minimum frame rate". Times in ms, 0 for none.
bool displayio_manual_refresh_allowed(displayio_display_core_t *core, uint64_t *last_refresh_call,
                                      bool *first_manual_refresh, bool auto_refresh, uint32_t target_ms_per_frame,
                                      uint32_t maximum_ms_per_real_frame);
