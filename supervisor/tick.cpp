// supervisor/tick.cpp: the supervisor tick, run by the port's 1 ms timer only
// while some part of the system needs it, the millisecond clock derived from
// the raw tick counter, and the interpreter's delay.
#include "supervisor/tick.h"

#include "ports/zephyr/common_hal_mcu.h"
#include "ports/zephyr/port.h"
#include "py/runtime.h"
#include "supervisor/background_callback.h"
#include "supervisor/filesystem.h"
#include "supervisor/serial.h"
#include "supervisor/workflow.h"

namespace {
struct tick_state_t {
    int enable_count;
    background_callback_t callback;
    uint64_t last_finished_tick;
};
tick_state_t ticks;
}  // namespace

static void background_tick(void *) { supervisor_background_tick(); }

void supervisor_tick() {
    filesystem_tick();
    background_callback_add(&ticks.callback, background_tick, nullptr);
}

void supervisor_background_tick() {
    displayio_background();
    filesystem_background();
    port_background_tick();
    ticks.last_finished_tick = port_get_raw_ticks(nullptr);
}

void supervisor_enable_tick() {
    common_hal_mcu_disable_interrupts();
    if (ticks.enable_count++ == 0) {
        port_enable_tick();
    }
    common_hal_mcu_enable_interrupts();
}

void supervisor_disable_tick() {
    common_hal_mcu_disable_interrupts();
    if (ticks.enable_count > 0) {
        ticks.enable_count--;
    }
    if (ticks.enable_count == 0) {
        port_disable_tick();
    }
    common_hal_mcu_enable_interrupts();
}

uint64_t supervisor_ticks_ms64() { return port_get_raw_ticks(nullptr) * 1000 / 1024; }

uint32_t supervisor_ticks_ms32() { return static_cast<uint32_t>(supervisor_ticks_ms64()); }

// Subticks (1/32768 s) since start-up.
static uint64_t subticks_now() {
    uint8_t subticks;
    uint64_t raw = port_get_raw_ticks(&subticks);
    return raw * 32 + subticks;
}

void om_hal_delay_ms(uint32_t ms) {
    uint64_t end = subticks_now() + static_cast<uint64_t>(ms) * 32768 / 1000;
    for (uint64_t now = subticks_now(); now < end && !om_hal_is_interrupted(); now = subticks_now()) {
        background_callback_run_all();
        if (OM_STATE_THREAD(om_pending_exception) != OM_NO_OBJ) {
            break;
        }
        uint64_t remaining = end - now;
        if (remaining >= 32) {
            // Sleep the whole raw ticks; the last fraction is spent polling.
            port_interrupt_after_ticks(static_cast<uint32_t>(remaining / 32));
            port_idle_until_interrupt();
        }
    }
}

