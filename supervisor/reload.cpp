// supervisor/reload.cpp: reload requests and the debounced auto-reload. A
// trigger makes the reload exception pending at once, so running code stops;
// the next run starts once 750 ms have passed since the latest trigger with
// nothing suspended.
// The suspend bits and the trigger time are changed from the USB
// mass-storage thread and the main thread: the bits by atomic fetch-or and
// fetch-and, so neither side's bit is lost; the pending exception is set with
// interrupts masked, as the interpreter clears it.
#include "supervisor/reload.h"

#include <atomic>

#include "ports/zephyr/common_hal_mcu.h"
#include "ports/zephyr/port.h"
#include "py/runtime.h"
#include "supervisor/tick.h"

namespace {
constexpr uint32_t AUTORELOAD_DELAY_MS = 750;

struct reload_state_t {
    std::atomic<supervisor_run_reason_t> run_reason;
    std::atomic<bool> enabled;
    std::atomic<uint32_t> suspended;
    std::atomic<uint32_t> last_trigger;  // ms; 0 = none pending
};
constinit reload_state_t reload{RUN_REASON_STARTUP, false, 0, 0};

// Milliseconds since `trigger`, one less when the 32-bit clock wrapped in between.
uint32_t elapsed_since(uint32_t trigger, uint32_t now) {
    uint32_t elapsed = now - trigger;
    return now < trigger ? elapsed - 1 : elapsed;
}

om_obj_t reload_exception() { return om_obj_from_ptr(&OM_STATE_VM(om_reload_exception)); }

}  // namespace

void supervisor_set_run_reason(supervisor_run_reason_t reason) { reload.run_reason = reason; }

supervisor_run_reason_t supervisor_get_run_reason() { return reload.run_reason; }

void reload_initiate(supervisor_run_reason_t run_reason) {
    supervisor_set_run_reason(run_reason);
    common_hal_mcu_disable_interrupts();
    OM_STATE_THREAD(om_pending_exception) = reload_exception();
    common_hal_mcu_enable_interrupts();
    port_wake_main_task();
}

void autoreload_trigger() {
    if (!reload.enabled || reload.suspended != 0) {
        return;
    }
    uint32_t now = supervisor_ticks_ms32();
    uint32_t before = reload.last_trigger.exchange(now == 0 ? 1 : now);
    // A program that caught the first reload exception and ran on is stopped
    // again by every later save, not only by the first. (Between runs the
    // exception made pending here is dropped when the next run starts.)
    if (before == 0 || OM_STATE_THREAD(om_pending_exception) != reload_exception()) {
        reload_initiate(RUN_REASON_AUTO_RELOAD);
    } else {
        // The wait phase sleeps until the debounce ends: it must see the new end.
        port_wake_main_task();
    }
}

bool autoreload_ready() {
    uint32_t trigger = reload.last_trigger;
    if (trigger == 0 || reload.suspended != 0) {
        return false;
    }
    return elapsed_since(trigger, supervisor_ticks_ms32()) > AUTORELOAD_DELAY_MS;
}

uint32_t autoreload_ms_until_ready() {
    uint32_t trigger = reload.last_trigger;
    if (trigger == 0 || reload.suspended != 0) {
        return UINT32_MAX;
    }
    uint32_t elapsed = elapsed_since(trigger, supervisor_ticks_ms32());
    return elapsed > AUTORELOAD_DELAY_MS ? 0 : AUTORELOAD_DELAY_MS + 1 - elapsed;
}

bool autoreload_pending() { return reload.last_trigger != 0; }

void autoreload_reset() { reload.last_trigger = 0; }

void autoreload_enable() {
    reload.enabled = true;
    reload.last_trigger = 0;
}

void autoreload_disable() { reload.enabled = false; }

bool autoreload_is_enabled() { return reload.enabled; }

void autoreload_suspend(uint32_t suspend_reason) { reload.suspended.fetch_or(suspend_reason); }

void autoreload_resume(uint32_t suspend_reason) {
    reload.suspended.fetch_and(~suspend_reason);
    // A debounce that was held up may be over now.
    port_wake_main_task();
}
