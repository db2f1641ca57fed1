// zephyr/sim/test_hooks.h: observation and control points of the kernel
// stand-in, for the unit tests. Never used by firmware code.
#pragma once

#include <cstddef>
#include <cstdint>

#include <zephyr/kernel.h>

// Makes k_uptime_ticks() report `ticks` until sim_clock_thaw(). Waits and
// timers keep using the real clock.
void sim_clock_freeze(int64_t ticks);
void sim_clock_thaw();

// Sends the RTOS console (printk, logging) to `fd`; returns the previous one.
int sim_rtos_console_set_fd(int fd);

// A running timer, as the kernel sees it.
struct sim_timer_info {
    k_timer *timer;
    k_timer_expiry_t expiry_fn;
    k_ticks_t period;
};
// Fills up to `max` records and returns how many timers are running.
size_t sim_timers_running(sim_timer_info *out, size_t max);
