// supervisor/status_bar.cpp: the run state, written as the terminal's window
// title: ESC ] 0 ; snake emoji, run state, " | ", version, ESC \.
#include "supervisor/status_bar.h"

#include "gen/version.h"
#include "supervisor/background_callback.h"
#include "supervisor/display.h"
#include "supervisor/next_code.h"
#include "supervisor/serial.h"

namespace {
// Writes the run state as one title sequence to the serial multiplexer, muting each switched-off
// channel for the length of the write. A single static record holds both switches, the suspend
// flag and the pending flag. A forced request sets the pending flag and queues a background
// callback, which writes only if that flag is set and the bar is not suspended. Init has to come
// before the first request, because it supplies the callback's function.
struct status_bar_state_t {
    bool console;
    bool display;
    bool updated;
    bool suspended;
    bool forced_dirty;
    background_callback_t callback;
};
status_bar_state_t bar;
}  // namespace

static void status_bar_background(void *) {
    if (!bar.suspended && bar.forced_dirty) {
        supervisor_status_bar_update();
    }
}

void supervisor_status_bar_init() {
    bar.callback.fun = status_bar_background;
    bar.callback.data = nullptr;
    bar.console = true;
    bar.display = true;
    bar.updated = false;
}

void supervisor_status_bar_request_update(bool force_dirty) {
    if (force_dirty) {
        // An unforced request leaves the flag as it is, so it cannot cancel a pending write; an
        // update that goes through clears it.
        bar.forced_dirty = true;
    }
    background_callback_add_core(&bar.callback);
}

void supervisor_status_bar_update() {
    if (bar.suspended) {
        supervisor_status_bar_request_update(true);
        return;
    }
    bar.forced_dirty = false;
    bar.updated = true;
    bool mute_console = !(bar.console && serial_connected());
    bool mute_display = !bar.display;
    // For a channel that stays on, && skips the call and the matching if below skips the restore,
    // so its switch is left untouched.
    bool console_was = mute_console && serial_console_write_disable(true);
    bool display_was = mute_display && serial_display_write_disable(true);
    serial_write("\x1b]0;\xf0\x9f\x90\x8d");
    supervisor_execution_status();
    serial_write(" | " TAVELO_VERSION "\x1b\\");
    if (mute_console) {
        serial_console_write_disable(console_was);
    }
    if (mute_display) {
        serial_display_write_disable(display_was);
    }
}

void supervisor_status_bar_suspend() { bar.suspended = true; }

void supervisor_status_bar_resume() {
    bar.suspended = false;
    // False is enough: an update refused during suspension left forced_dirty set, and otherwise
    // the callback has nothing to write.
    supervisor_status_bar_request_update(false);
}

bool shared_module_supervisor_status_bar_get_console() { return bar.console; }

bool shared_module_supervisor_status_bar_get_display() { return bar.display; }

// The old status is taken off the serial terminal's title (display writes
// held back meanwhile) before the switch changes.
void shared_module_supervisor_status_bar_set_console(bool enabled) {
    if (enabled != bar.console && bar.updated && !bar.suspended) {
        bool display_was = serial_display_write_disable(true);
        serial_write("\x1b]0;\x1b\\");
        serial_display_write_disable(display_was);
    }
    bar.console = enabled;
    // While suspended this only marks the status dirty, and the new switch takes effect in the
    // write after resume.
    supervisor_status_bar_update();
}

// The old status is taken off the display terminal's status line first.
void shared_module_supervisor_status_bar_set_display(bool enabled) {
    if (enabled != bar.display && bar.updated) {
        supervisor_terminal_clear_status_bar();
    }
    bar.display = enabled;
    supervisor_status_bar_update();
}

void supervisor_status_bar_clear() {
    if (!bar.suspended) {
        serial_write("\x1b]0;\x1b\\");
    }
}
