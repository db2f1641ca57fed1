// zephyr/kernel.h: the kernel calls the port and the drivers make: uptime,
// timeouts and timepoints, sleeping, timers, mutexes, events, message queues,
// poll signals, scheduler locking, interrupt masking and the current thread.
// Declared with the RTOS's names and signatures; implemented on the host by
// lib/zephyr/kernel_*.cpp.
//
// Timeouts count RTOS ticks (CONFIG_SYS_CLOCK_TICKS_PER_SEC per second):
// ticks >= 0 is relative, -1 is forever, and ticks <= -2 encodes the absolute
// uptime -2 - ticks. A timepoint is an absolute tick count; UINT64_MAX means
// never, 0 means "already".
// Kernel objects are plain records owned by the caller; each must be
// initialised by its _init call before use.
#pragma once

#include <cstddef>
#include <cstdint>

#include <zephyr/autoconf.h>

typedef int64_t k_ticks_t;

struct k_timeout_t {
    k_ticks_t ticks;
};

constexpr k_ticks_t K_TICKS_FOREVER = -1;
inline constexpr k_timeout_t K_NO_WAIT{0};
inline constexpr k_timeout_t K_FOREVER{K_TICKS_FOREVER};

constexpr k_timeout_t K_TICKS(k_ticks_t t) { return k_timeout_t{t}; }
// Conversions round up to whole ticks, so a wait is never shorter than asked.
constexpr k_timeout_t K_USEC(int64_t us) {
    return k_timeout_t{(us * CONFIG_SYS_CLOCK_TICKS_PER_SEC + 999999) / 1000000};
}
constexpr k_timeout_t K_MSEC(int64_t ms) {
    return k_timeout_t{(ms * CONFIG_SYS_CLOCK_TICKS_PER_SEC + 999) / 1000};
}
constexpr k_timeout_t K_SECONDS(int64_t s) { return k_timeout_t{s * CONFIG_SYS_CLOCK_TICKS_PER_SEC}; }
// An absolute timeout at uptime `t` ticks; a negative `t` means uptime 0.
constexpr k_timeout_t K_TIMEOUT_ABS_TICKS(k_ticks_t t) {
    return k_timeout_t{K_TICKS_FOREVER - 1 - (t > 0 ? t : 0)};
}
// The largest uptime an absolute timeout can name.
constexpr k_ticks_t K_TIMEOUT_ABS_TICKS_MAX = INT64_MAX - 1;
constexpr bool K_TIMEOUT_EQ(k_timeout_t a, k_timeout_t b) { return a.ticks == b.ticks; }

struct k_timepoint_t {
    uint64_t tick;
};

// Uptime in ticks since boot (monotonic) and in milliseconds.
int64_t k_uptime_ticks();
int64_t k_uptime_get();
uint32_t k_uptime_get_32();

k_timepoint_t sys_timepoint_calc(k_timeout_t timeout);
k_timeout_t sys_timepoint_timeout(k_timepoint_t timepoint);
inline int sys_timepoint_cmp(k_timepoint_t a, k_timepoint_t b) {
    return a.tick == b.tick ? 0 : (a.tick < b.tick ? -1 : 1);
}
inline bool sys_timepoint_expired(k_timepoint_t timepoint) {
    return K_TIMEOUT_EQ(sys_timepoint_timeout(timepoint), K_NO_WAIT);
}

// Sleeping; the result is the time left (0: slept the whole time).
int32_t k_sleep(k_timeout_t timeout);
int32_t k_msleep(int32_t ms);
int32_t k_usleep(int32_t us);
void k_busy_wait(uint32_t usec_to_wait);
void k_yield();

// ---- Threads ---------------------------------------------------------------
struct _thread_stack_info {
    uintptr_t start;  // lowest address of the stack area
    size_t size;      // bytes from start
    size_t delta;     // bytes reserved at the top; the usable top is start + size - delta
};

struct k_thread {
    const char *name;
    int prio;
    int sched_locked;  // k_sched_lock nesting
    _thread_stack_info stack_info;
};
typedef k_thread *k_tid_t;

k_tid_t k_current_get();
void k_thread_priority_set(k_tid_t thread, int prio);
int k_thread_priority_get(k_tid_t thread);
const char *k_thread_name_get(k_tid_t thread);

void k_sched_lock();
void k_sched_unlock();
// True only while an interrupt handler runs on the calling context.
bool k_is_in_isr();

// Interrupt masking. The key tells irq_unlock what to restore: nested locks
// are allowed and each irq_lock is undone by one irq_unlock with its key, in
// reverse order.
unsigned int irq_lock();
void irq_unlock(unsigned int key);

// ---- Timers ----------------------------------------------------------------
struct k_timer;
typedef void (*k_timer_expiry_t)(k_timer *timer);
typedef void (*k_timer_stop_t)(k_timer *timer);

struct k_timer {
    k_timer_expiry_t expiry_fn;  // runs in interrupt context
    k_timer_stop_t stop_fn;      // runs in the context of k_timer_stop
    void *user_data;
    uint32_t status;             // expiries since the last status read
    // Kernel bookkeeping.
    bool active;
    uint32_t generation;         // bumped by start and stop: a late expiry is dropped
    int64_t deadline;            // uptime ticks of the next expiry
    k_ticks_t period;            // 0: one-shot
    k_timer *next_active;
};

void k_timer_init(k_timer *timer, k_timer_expiry_t expiry_fn, k_timer_stop_t stop_fn);
void k_timer_start(k_timer *timer, k_timeout_t duration, k_timeout_t period);
void k_timer_stop(k_timer *timer);
uint32_t k_timer_status_get(k_timer *timer);
k_ticks_t k_timer_remaining_ticks(const k_timer *timer);
inline void k_timer_user_data_set(k_timer *timer, void *user_data) { timer->user_data = user_data; }
inline void *k_timer_user_data_get(const k_timer *timer) { return timer->user_data; }

// ---- Mutexes (recursive: the owner may lock again) -------------------------
struct k_mutex {
    k_tid_t owner;
    uint32_t lock_count;
};

int k_mutex_init(k_mutex *mutex);
// 0; -EBUSY when not available with K_NO_WAIT; -EAGAIN when the timeout passed.
int k_mutex_lock(k_mutex *mutex, k_timeout_t timeout);
// 0; -EINVAL when not locked; -EPERM when the caller is not the owner.
int k_mutex_unlock(k_mutex *mutex);

// ---- Events ----------------------------------------------------------------
struct k_event {
    uint32_t events;
};

void k_event_init(k_event *event);
// Adds bits (post) or replaces the whole set (set); both return the old set.
uint32_t k_event_post(k_event *event, uint32_t events);
uint32_t k_event_set(k_event *event, uint32_t events);
uint32_t k_event_clear(k_event *event, uint32_t events);
// Waits until any (or all) of `events` is set and returns the matching bits,
// 0 when the timeout passed. With `reset` the set is cleared before waiting.
uint32_t k_event_wait(k_event *event, uint32_t events, bool reset, k_timeout_t timeout);
uint32_t k_event_wait_all(k_event *event, uint32_t events, bool reset, k_timeout_t timeout);

// ---- Message queues --------------------------------------------------------
struct k_msgq {
    char *buffer_start;
    size_t msg_size;
    uint32_t max_msgs;
    uint32_t read_index;
    uint32_t used_msgs;
};

void k_msgq_init(k_msgq *msgq, char *buffer, size_t msg_size, uint32_t max_msgs);
// 0; -ENOMSG when full (put) or empty (get) with K_NO_WAIT; -EAGAIN on timeout.
int k_msgq_put(k_msgq *msgq, const void *data, k_timeout_t timeout);
int k_msgq_get(k_msgq *msgq, void *data, k_timeout_t timeout);
int k_msgq_peek(k_msgq *msgq, void *data);
void k_msgq_purge(k_msgq *msgq);
uint32_t k_msgq_num_used_get(k_msgq *msgq);
uint32_t k_msgq_num_free_get(k_msgq *msgq);

// ---- Poll signals ----------------------------------------------------------
struct k_poll_signal {
    unsigned int signaled;
    int result;
};

void k_poll_signal_init(k_poll_signal *sig);
int k_poll_signal_raise(k_poll_signal *sig, int result);
void k_poll_signal_check(k_poll_signal *sig, unsigned int *signaled, int *result);
void k_poll_signal_reset(k_poll_signal *sig);
