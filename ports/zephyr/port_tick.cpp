// ports/zephyr/port_tick.cpp: the port's time services: port_init, the 1 ms
// supervisor tick, the raw clock (1/1024 s ticks with 1/32 subticks, computed
// from the RTOS uptime on every call), and the main thread's idle wait with
// its deadline and wake-up.
// Invariants: `next_timepoint` is the timepoint of `next_timeout`, the
// earliest wake-up asked for since the last idle period; both start at zero
// (the first idle period returns at once) and are "forever" after each idle.
#include <zephyr/kernel.h>

#include "ports/zephyr/port.h"

#if defined(CONFIG_ARCH_POSIX)
#include <zephyr/sim/harness.h>
#endif

// supervisor/tick.h: the supervisor's tick, called in interrupt context.
void supervisor_tick();

namespace {

constexpr int MAIN_THREAD_PRIORITY = 14;
constexpr int64_t RTOS_TICKS_PER_SEC = CONFIG_SYS_CLOCK_TICKS_PER_SEC;
constexpr k_ticks_t TICK_PERIOD = RTOS_TICKS_PER_SEC / 1000;  // 1 ms
static_assert(RTOS_TICKS_PER_SEC == 10000, "the raw-tick arithmetic below is for 10 kHz");

constexpr uint32_t MAIN_NEEDED = 1u << 0;

struct port_tick_state {
    k_timer tick_timer;
    k_event main_needed;
    k_timeout_t next_timeout;
    k_timepoint_t next_timepoint;
};
port_tick_state port_tick;

void _tick_function(k_timer *) { supervisor_tick(); }

}  // namespace

safe_mode_t port_init() {
    k_thread_priority_set(k_current_get(), MAIN_THREAD_PRIORITY);
    k_timer_init(&port_tick.tick_timer, _tick_function, nullptr);
    k_event_init(&port_tick.main_needed);
#if defined(CONFIG_ARCH_POSIX)
    // The simulated board can be told it came up after a brownout or the like.
    return static_cast<safe_mode_t>(sim_power_on_safe_mode());
#else
    return SAFE_MODE_NONE;
#endif
}

void port_enable_tick() { k_timer_start(&port_tick.tick_timer, K_TICKS(TICK_PERIOD), K_TICKS(TICK_PERIOD)); }

void port_disable_tick() { k_timer_stop(&port_tick.tick_timer); }

uint64_t port_get_raw_ticks(uint8_t *subticks) {
    int64_t t = k_uptime_ticks();
    int64_t s = (t * 32768) / RTOS_TICKS_PER_SEC;
    if (subticks != nullptr) {
        *subticks = static_cast<uint8_t>(s % 32);
    }
    return static_cast<uint64_t>(s / 32);
}

void port_interrupt_after_ticks(uint32_t ticks) {
    // Widened to 64 bits: in 32 bits, ticks * 10000 wraps beyond ~419 s and
    // would end the idle period early.
    int64_t z = (static_cast<int64_t>(ticks) * RTOS_TICKS_PER_SEC) >> 10;
    int64_t target = k_uptime_ticks() + z;
    if (target < 0) {
        target = 0;
    } else if (target > K_TIMEOUT_ABS_TICKS_MAX) {
        target = K_TIMEOUT_ABS_TICKS_MAX;
    }
    k_timeout_t timeout = K_TIMEOUT_ABS_TICKS(target);
    k_timepoint_t timepoint = sys_timepoint_calc(timeout);
    if (timepoint.tick < port_tick.next_timepoint.tick) {
        port_tick.next_timepoint = timepoint;
        port_tick.next_timeout = timeout;
    }
}

void port_idle_until_interrupt() {
    // Wake-ups that came before the wait are kept and end it at once, then
    // cleared: resetting the bits before waiting would lose a wake-up sent
    // between the caller's last look at its work and this call.
    uint32_t woken = k_event_wait(&port_tick.main_needed, MAIN_NEEDED, false, port_tick.next_timeout);
    if (woken != 0) {
        k_event_clear(&port_tick.main_needed, woken);
    }
    port_tick.next_timeout = K_FOREVER;
    port_tick.next_timepoint = sys_timepoint_calc(K_FOREVER);
}

void port_wake_main_task() { k_event_post(&port_tick.main_needed, MAIN_NEEDED); }

void port_start_background_tick() {}
void port_finish_background_tick() {}
void port_background_tick() {}
void port_background_task() {}
