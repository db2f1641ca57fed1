// lib/zephyr/kernel_clock.cpp: uptime, timepoints, sleeping and the kernel
// lock's waiting. Uptime is CLOCK_MONOTONIC since the firmware started
// (z_clock_reset_boot, or the first use), counted at
// CONFIG_SYS_CLOCK_TICKS_PER_SEC ticks per second (one tick = 100 us).
#include <atomic>
#include <cerrno>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include "kernel_wait.h"
#include <zephyr/sim/test_hooks.h>

namespace {

// At 10,000 ticks per second this is 100,000 ns. The assertion below rejects a tick rate that does
// not divide a second exactly, since a truncated quotient would make uptime drift from the host
// clock.
constexpr int64_t NS_PER_TICK = 1000000000 / CONFIG_SYS_CLOCK_TICKS_PER_SEC;
static_assert(NS_PER_TICK * CONFIG_SYS_CLOCK_TICKS_PER_SEC == 1000000000);

// -1 means no boot time taken yet; boot_time_ns() replaces it on first use.
std::atomic<int64_t> boot_ns{-1};
std::atomic<bool> frozen{false};
std::atomic<int64_t> frozen_ticks{0};

pthread_mutex_t kernel_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t kernel_cond;
pthread_once_t kernel_cond_once = PTHREAD_ONCE_INIT;

void init_kernel_cond() {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // z_kernel_wait() passes absolute monotonic times. On the condition variable's default
    // real-time clock they would be taken for moments long past and every timed wait would end at
    // once.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&kernel_cond, &attr);
    pthread_condattr_destroy(&attr);
}

int64_t boot_time_ns() {
    int64_t b = boot_ns.load(std::memory_order_acquire);
    if (b >= 0) {
        return b;
    }
    int64_t expected = -1;
    // When several threads get here first, one exchange succeeds and the others leave its value
    // alone. Reloading gives all of them the same boot time.
    boot_ns.compare_exchange_strong(expected, z_monotonic_ns());
    return boot_ns.load(std::memory_order_acquire);
}

timespec ns_to_timespec(int64_t ns) {
    return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

bool timespec_passed(const timespec &t) {
    int64_t at = static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
    return z_monotonic_ns() >= at;
}

}  // namespace

int64_t z_monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void z_clock_reset_boot() { boot_ns.store(z_monotonic_ns(), std::memory_order_release); }

timespec z_monotonic_of_ticks(int64_t uptime_ticks) {
    return ns_to_timespec(boot_time_ns() + uptime_ticks * NS_PER_TICK);
}

z_deadline z_deadline_from_timeout(k_timeout_t timeout) {
    if (K_TIMEOUT_EQ(timeout, K_FOREVER)) {
        return {z_deadline::never, {}};
    }
    if (K_TIMEOUT_EQ(timeout, K_NO_WAIT)) {
        return {z_deadline::now, {}};
    }
    if (timeout.ticks > 0) {
        // A relative timeout is fixed to an absolute moment here, so a caller that waits
        // repeatedly on the same deadline does not extend it. Both branches use the real clock,
        // even while k_uptime_ticks() is frozen.
        return {z_deadline::at, ns_to_timespec(z_monotonic_ns() + timeout.ticks * NS_PER_TICK)};
    }
    // Negative tick counts other than K_FOREVER encode an absolute uptime. With K_TICKS_FOREVER at
    // -1, -502 decodes to -1 - 1 + 502 = tick 500.
    int64_t absolute = K_TICKS_FOREVER - 1 - timeout.ticks;
    return {z_deadline::at, z_monotonic_of_ticks(absolute)};
}

void z_kernel_lock() {
    pthread_once(&kernel_cond_once, init_kernel_cond);
    pthread_mutex_lock(&kernel_mutex);
}

void z_kernel_unlock() { pthread_mutex_unlock(&kernel_mutex); }

void z_kernel_notify_all() { pthread_cond_broadcast(&kernel_cond); }

// Call with the kernel lock held; it is released while blocked and held again on return. True
// means only that something may have changed, because one condition variable serves every waiter,
// so callers must recheck their own condition. False means the deadline has come, possibly
// together with a notification, so a last check is still needed.
bool z_kernel_wait(const z_deadline &deadline) {
    switch (deadline.kind) {
    case z_deadline::now:
        return false;
    case z_deadline::never:
        pthread_cond_wait(&kernel_cond, &kernel_mutex);
        return true;
    case z_deadline::at:
        if (timespec_passed(deadline.when)) {
            return false;
        }
        pthread_cond_timedwait(&kernel_cond, &kernel_mutex, &deadline.when);
        return !timespec_passed(deadline.when);
    }
    return false;
}

int64_t z_uptime_ns_real() {
    // The boot time first: on the first use it is taken now, and a clock
    // read before it would make the uptime negative.
    int64_t boot = boot_time_ns();
    return z_monotonic_ns() - boot;
}

int64_t z_uptime_ticks_real() { return z_uptime_ns_real() / NS_PER_TICK; }

int64_t k_uptime_ticks() {
    if (frozen.load(std::memory_order_acquire)) {
        return frozen_ticks.load(std::memory_order_relaxed);
    }
    return z_uptime_ticks_real();
}

// Multiplying first keeps the precision: 15 ticks give 15000 / 10000 = 1 ms, where dividing first
// would give 0.
int64_t k_uptime_get() { return k_uptime_ticks() * 1000 / CONFIG_SYS_CLOCK_TICKS_PER_SEC; }

// Wraps to 0 after 2^32 ms, about 49.7 days, so compare times by unsigned difference.
uint32_t k_uptime_get_32() { return static_cast<uint32_t>(k_uptime_get()); }

k_timepoint_t sys_timepoint_calc(k_timeout_t timeout) {
    if (K_TIMEOUT_EQ(timeout, K_FOREVER)) {
        return {UINT64_MAX};
    }
    if (K_TIMEOUT_EQ(timeout, K_NO_WAIT)) {
        return {0};
    }
    if (timeout.ticks > 0) {
        // Built on k_uptime_ticks(), so a frozen clock also holds timepoints still.
        return {static_cast<uint64_t>(k_uptime_ticks() + timeout.ticks)};
    }
    return {static_cast<uint64_t>(K_TICKS_FOREVER - 1 - timeout.ticks)};
}

k_timeout_t sys_timepoint_timeout(k_timepoint_t timepoint) {
    if (timepoint.tick == UINT64_MAX) {
        return K_FOREVER;
    }
    uint64_t now = static_cast<uint64_t>(k_uptime_ticks());
    // The comparison guards the unsigned subtraction, which would wrap for a past timepoint. Tick
    // 150 seen at tick 100 leaves 50; seen at 200 it leaves 0.
    return K_TICKS(timepoint.tick > now ? static_cast<k_ticks_t>(timepoint.tick - now) : 0);
}

int32_t k_sleep(k_timeout_t timeout) {
    z_deadline d = z_deadline_from_timeout(timeout);
    if (d.kind == z_deadline::now) {
        sched_yield();
        return 0;
    }
    if (d.kind == z_deadline::never) {
        // Nothing in this kernel wakes a sleeping thread early.
        for (;;) {
            pause();
        }
    }
    // The wake-up time is absolute, so resuming after a signal does not lengthen the sleep.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &d.when, nullptr) == EINTR) {
    }
    return 0;
}

int32_t k_msleep(int32_t ms) { return k_sleep(K_MSEC(ms)); }

int32_t k_usleep(int32_t us) { return k_sleep(K_USEC(us)); }

void k_busy_wait(uint32_t usec_to_wait) {
    int64_t end = z_monotonic_ns() + static_cast<int64_t>(usec_to_wait) * 1000;
    while (z_monotonic_ns() < end) {
    }
}

void k_yield() { sched_yield(); }

void sim_clock_freeze(int64_t ticks) {
    // The value goes in before the flag; the release store pairs with the acquire load in
    // k_uptime_ticks(), so a reader that sees the flag also sees these ticks.
    frozen_ticks.store(ticks, std::memory_order_relaxed);
    frozen.store(true, std::memory_order_release);
}

void sim_clock_thaw() { frozen.store(false, std::memory_order_release); }
