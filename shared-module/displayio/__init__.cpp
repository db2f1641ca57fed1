// shared-module/displayio/__init__.cpp: the display and bus slots, the
// primary display, release and end-of-run reset, the background refresh and
// the collection hook (see __init__.h).
#include "shared-module/displayio/__init__.h"

#include <cstring>

#include "py/gc.h"
#include "py/runtime.h"
#include "supervisor/background_callback.h"
#include "supervisor/display.h"
#include "supervisor/reload.h"
#include "supervisor/tick.h"

// Free from the start: board.DISPLAY is always an object (None-like when free).
constinit primary_display_t displays[1] = {{{&om_type_NoneType}}};
// The initialiser sets the union's first member, so the type word is NoneType and slot_is_free()
// holds before any code has run. constinit makes this a compile-time value, so it does not depend
// on the order of static constructors.
constinit primary_display_bus_t display_buses[1] = {{{&om_type_NoneType}}};

namespace {

// Which display counts as primary is kept apart from the slot's own type word, so a display can
// sit in the slot without being primary. The getter therefore checks both.
struct displayio_state_t {
    int primary_display_number;  // -1: none; 0: the slot
};
displayio_state_t state = {-1};

bool slot_is_free(const om_obj_base_t &base) {
    return base.type == nullptr || base.type == &om_type_NoneType;
}

// Compares the exact type word. The union carries no other tag, so this test has to come before
// any access to zephyr_display or framebuffer_display.
bool holds(const primary_display_t &slot, const om_obj_type_t *type) { return slot.base.type == type; }

}  // namespace

// Hands out the slot without claiming it: the type word goes back to NoneType after the clearing,
// so the slot still counts as free until the caller stores a display type in it. A second call
// before that returns the same slot and clears it again.
primary_display_t *allocate_display() {
    if (!slot_is_free(displays[0].base)) {
        return nullptr;
    }
    memset(&displays[0], 0, sizeof displays[0]);
    displays[0].base.type = &om_type_NoneType;
    return &displays[0];
}

primary_display_t *allocate_display_or_raise() {
    primary_display_t *slot = allocate_display();
    if (slot == nullptr) {
        om_raise_RuntimeError(OM_ERROR_TEXT("Too many displays"));
    }
    return slot;
}

primary_display_bus_t *allocate_display_bus() {
    if (!slot_is_free(display_buses[0].base)) {
        return nullptr;
    }
    memset(&display_buses[0], 0, sizeof display_buses[0]);
    display_buses[0].base.type = &om_type_NoneType;
    return &display_buses[0];
}

primary_display_bus_t *allocate_display_bus_or_raise() {
    primary_display_bus_t *slot = allocate_display_bus();
    if (slot == nullptr) {
        om_raise_RuntimeError(OM_ERROR_TEXT("Too many display busses; forgot displayio.release_displays() ?"));
    }
    return slot;
}

// The type word decides which union member is live. A slot that is allocated but not yet given a
// display type also yields null, which the primary-display functions use as their test for a
// usable display.
displayio_display_core_t *displayio_slot_core(primary_display_t *slot) {
    if (holds(*slot, &zephyr_display_display_type)) {
        return &slot->zephyr_display.core;
    }
    if (holds(*slot, &framebufferio_framebufferdisplay_type)) {
        return &slot->framebuffer_display.core;
    }
    return nullptr;
}

// The primary number is dropped first, so the getter answers None from then on. The type word is
// changed only after the kind's release function has run on the object. The bytes are not cleared
// here; allocate_display() does that on the next use.
void common_hal_displayio_release_displays() {
    state.primary_display_number = -1;
    primary_display_t &slot = displays[0];
    if (holds(slot, &zephyr_display_display_type)) {
        release_zephyr_display(&slot.zephyr_display);
    } else if (holds(slot, &framebufferio_framebufferdisplay_type)) {
        release_framebufferdisplay(&slot.framebuffer_display);
    }
    slot.base.type = &om_type_NoneType;
    // No bus kind is built into this firmware yet: the bus slot only ever
    // holds nothing.
    display_buses[0].base.type = &om_type_NoneType;
    supervisor_stop_terminal();
}

void reset_displays() {
    // Turns a null type word into NoneType, the form the bus slot has after a release.
    if (slot_is_free(display_buses[0].base)) {
        display_buses[0].base.type = &om_type_NoneType;
    }
    primary_display_t &slot = displays[0];
    if (holds(slot, &zephyr_display_display_type)) {
        zephyr_display_display_reset(&slot.zephyr_display);
    } else if (holds(slot, &framebufferio_framebufferdisplay_type)) {
        framebufferio_framebufferdisplay_reset(&slot.framebuffer_display);
    }
}

void displayio_background() {
    // Drawing is skipped while an exception waits to be raised or a reload is pending, so neither
    // is held up by a refresh.
    if (OM_STATE_THREAD(om_pending_exception) != OM_NO_OBJ || autoreload_pending()) {
        return;
    }
    primary_display_t &slot = displays[0];
    if (holds(slot, &zephyr_display_display_type)) {
        zephyr_display_display_background(&slot.zephyr_display);
    } else if (holds(slot, &framebufferio_framebufferdisplay_type)) {
        framebufferio_framebufferdisplay_background(&slot.framebuffer_display);
    }
}

// The slots lie outside the collected heap, so what a live display refers to has to be reported
// here, or the collector could free objects still in use, such as its root group.
void displayio_gc_collect() {
    primary_display_t &slot = displays[0];
    if (holds(slot, &zephyr_display_display_type)) {
        zephyr_display_display_collect_ptrs(&slot.zephyr_display);
    } else if (holds(slot, &framebufferio_framebufferdisplay_type)) {
        framebufferio_framebufferdisplay_collect_ptrs(&slot.framebuffer_display);
    }
}

om_obj_t common_hal_displayio_get_primary_display() {
    if (state.primary_display_number != 0 || displayio_slot_core(&displays[0]) == nullptr) {
        return OM_NONE;
    }
    return om_obj_from_ptr(&displays[0]);
}

// Accepts None or the very object in the slot, compared by address, and only while a display is
// live there. None just clears the number: the display stays in its slot and can be made primary
// again.
void common_hal_displayio_set_primary_display(om_obj_t display) {
    if (display == OM_NONE) {
        state.primary_display_number = -1;
        return;
    }
    if (display != om_obj_from_ptr(&displays[0]) || displayio_slot_core(&displays[0]) == nullptr) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("%q must be of type %q or %q, not %q"), OM_QSTR_display,
                                OM_QSTR_AnyDisplay, OM_QSTR_None, om_obj_get_type_qstr(display));
    }
    state.primary_display_number = 0;
}

// Fills in a primary display only when none is set, so repeated calls change nothing.
void common_hal_displayio_auto_primary_display() {
    if (state.primary_display_number == -1 && displayio_slot_core(&displays[0]) != nullptr) {
        state.primary_display_number = 0;
    }
}

bool displayio_manual_refresh_allowed(displayio_display_core_t *core, uint64_t *last_refresh_call,
                                      bool *first_manual_refresh, bool auto_refresh, uint32_t target_ms_per_frame,
                                      uint32_t maximum_ms_per_real_frame) {
    // The frame-rate rule is passed over with auto-refresh on, on the first manual refresh, and
    // with a target of 0, which would otherwise be a divisor below.
    if (!auto_refresh && !*first_manual_refresh && target_ms_per_frame != 0) {
        uint64_t now = supervisor_ticks_ms64();
        uint64_t since_real = now - core->last_refresh;
        if (maximum_ms_per_real_frame != 0 && since_real > maximum_ms_per_real_frame) {
            om_raise_RuntimeError(OM_ERROR_TEXT("Below minimum frame rate"));
        }
        uint64_t since_call = now - *last_refresh_call;
        *last_refresh_call = now;
        // The caller is already slower than the target rate, so this frame is dropped. The call
        // time was stored just above, so the next call is measured from this one.
        if (since_call > target_ms_per_frame) {
            return false;
        }
        // Waits for the next multiple of the target since the last real refresh: with a target of
        // 50 and 120 ms elapsed, 120 % 50 is 20 and the wait is 30 ms. Exactly on a multiple, the
        // wait is a whole period.
        uint64_t wait = target_ms_per_frame - since_real % target_ms_per_frame;
        // Background work runs during the wait, and a pending exception cuts the wait short.
        while (supervisor_ticks_ms64() - *last_refresh_call < wait &&
               OM_STATE_THREAD(om_pending_exception) == OM_NO_OBJ) {
            background_callback_run_all();
        }
    }
    *first_manual_refresh = false;
    return true;
}
