// lib/zephyr/kernel_wait.h: the kernel stand-in's one lock and its waiting.
// Every kernel object (timers, mutexes, events, message queues, poll signals)
// is changed only under the kernel lock; a thread that must wait for an
// object sleeps on the kernel's condition variable and re-checks its own
// condition when woken, so any change wakes every waiter (few threads wait).
// Lock order: the interrupt lock (kernel_irq.cpp) may be held when the kernel
// lock is taken, never the reverse.
#pragma once

#include <cstdint>
#include <ctime>

#include <zephyr/kernel.h>

// An absolute point on CLOCK_MONOTONIC, or one of the two ends.
struct z_deadline {
    enum kind_t : uint8_t { now, at, never } kind;
    timespec when;
};

z_deadline z_deadline_from_timeout(k_timeout_t timeout);
timespec z_monotonic_of_ticks(int64_t uptime_ticks);
int64_t z_monotonic_ns();

void z_kernel_lock();
void z_kernel_unlock();
// With the kernel lock held: sleeps until notified or the deadline passes;
// false once the deadline has passed (at once for z_deadline::now).
bool z_kernel_wait(const z_deadline &deadline);
// With the kernel lock held: wakes every waiter.
void z_kernel_notify_all();

// Uptime in ticks from the real clock, whatever a test froze.
int64_t z_uptime_ticks_real();
// The same in nanoseconds.
int64_t z_uptime_ns_real();

// Re-bases uptime 0 at the current instant (the simulated board's power-up).
void z_clock_reset_boot();
