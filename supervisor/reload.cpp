// supervisor/reload.cpp: reload requests and the debounced auto-reload. A
// trigger makes the reload exception pending at once, so running code stops;
// the next run starts once 750 ms have passed since the latest trigger with
// nothing suspended.
#include "supervisor/reload.h"

#include "ports/zephyr/port.h"
#include "py/runtime.h"
#include "supervisor/tick.h"

namespace {
constexpr uint32_t AUTORELOAD_DELAY_MS = 750;

struct reload_state_t {
    supervisor_run_reason_t run_reason;
    bool enabled;
    volatile uint32_t suspended;
    volatile uint32_t last_trigger;  // ms; 0 = none pending
};
reload_state_t reload = {RUN_REASON_STARTUP, false, 0, 0};
}  // namespace

void supervisor_set_run_reason(supervisor_run_reason_t reason) { reload.run_reason = reason; }

supervisor_run_reason_t supervisor_get_run_reason() { return reload.run_reason; }

void reload_initiate(supervisor_run_reason_t run_reason) {
    supervisor_set_run_reason(run_reason);
    OM_STATE_THREAD(om_pending_exception) = om_obj_from_ptr(&OM_STATE_VM(om_reload_exception));
    port_wake_main_task();
}

void autoreload_trigger() {
    if (!reload.enabled || reload.suspended != 0) {
        return;
    }
    uint32_t now = supervisor_ticks_ms32();
    bool was_pending = reload.last_trigger != 0;
    reload.last_trigger = now == 0 ? 1 : now;
    if (!was_pending) {
        reload_initiate(RUN_REASON_AUTO_RELOAD);
    }
}

bool autoreload_ready() {
    uint32_t trigger = reload.last_trigger;
    if (trigger == 0 || reload.suspended != 0) {
        return false;
    }
    uint32_t now = supervisor_ticks_ms32();
    uint32_t elapsed = now - trigger;
    if (now < trigger) {
        // The 32-bit clock wrapped in between.
        elapsed -= 1;
    }
    return elapsed > AUTORELOAD_DELAY_MS;
}

bool autoreload_pending() { return reload.last_trigger != 0; }

void autoreload_reset() { reload.last_trigger = 0; }

void autoreload_enable() {
    reload.enabled = true;
    reload.last_trigger = 0;
}

void autoreload_disable() { reload.enabled = false; }

bool autoreload_is_enabled() { return reload.enabled; }

void autoreload_suspend(uint32_t suspend_reason) { reload.suspended = reload.suspended | suspend_reason; }

void autoreload_resume(uint32_t suspend_reason) { reload.suspended = reload.suspended & ~suspend_reason; }
