// lib/zephyr/kernel_timer.cpp: kernel timers. Running timers sit on one list
// under the kernel lock; one host thread, the system timer, sleeps until the
// earliest deadline and delivers each expiry as an interrupt (sim_irq_run),
// so expiry functions run in interrupt context and never while another
// thread has interrupts masked.
// A periodic timer's next deadline is the previous one plus the period, so
// expiries delayed by a masked section catch up as on the board; after a long
// stall (the process was stopped) the schedule restarts from now instead.
// An expiry is delivered only if the timer was neither stopped nor restarted
// between its deadline and the moment the handler may run (`generation`).
#include <pthread.h>

#include "kernel_thread.h"
#include "kernel_wait.h"
#include <zephyr/sim/irq.h>
#include <zephyr/sim/test_hooks.h>

namespace {

constexpr int64_t MAX_CATCH_UP_PERIODS = 100;

k_timer *active_head = nullptr;
bool timer_thread_started = false;

void unlink(k_timer *timer) {
    for (k_timer **p = &active_head; *p != nullptr; p = &(*p)->next_active) {
        if (*p == timer) {
            *p = timer->next_active;
            break;
        }
    }
    timer->next_active = nullptr;
    timer->active = false;
}

k_timer *earliest() {
    k_timer *best = active_head;
    for (k_timer *t = active_head; t != nullptr; t = t->next_active) {
        if (t->deadline < best->deadline) {
            best = t;
        }
    }
    return best;
}

struct expiry {
    k_timer *timer;
    uint32_t generation;
};

void deliver(void *arg) {
    expiry *e = static_cast<expiry *>(arg);
    z_kernel_lock();
    bool current = e->timer->generation == e->generation;
    if (current) {
        e->timer->status++;
    }
    k_timer_expiry_t fn = e->timer->expiry_fn;
    z_kernel_unlock();
    if (current && fn != nullptr) {
        fn(e->timer);
    }
}

// Removes or reschedules a timer whose deadline has come; kernel lock held.
void advance(k_timer *t, int64_t now) {
    if (t->period <= 0) {
        unlink(t);
        return;
    }
    t->deadline += t->period;
    if (t->deadline <= now - MAX_CATCH_UP_PERIODS * t->period) {
        t->deadline = now + t->period;
    }
}

void *timer_thread(void *) {
    z_thread_register("sysclock", -16);
    z_kernel_lock();
    for (;;) {
        k_timer *t = earliest();
        if (t == nullptr) {
            z_kernel_wait({z_deadline::never, {}});
            continue;
        }
        int64_t now = z_uptime_ticks_real();
        if (t->deadline > now) {
            z_kernel_wait({z_deadline::at, z_monotonic_of_ticks(t->deadline)});
            continue;
        }
        expiry e{t, t->generation};
        advance(t, now);
        z_kernel_unlock();
        sim_irq_run(deliver, &e);
        z_kernel_lock();
    }
    return nullptr;
}

void ensure_timer_thread() {
    if (timer_thread_started) {
        return;
    }
    pthread_t thread;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (pthread_create(&thread, &attr, timer_thread, nullptr) == 0) {
        timer_thread_started = true;
    }
    pthread_attr_destroy(&attr);
}

int64_t deadline_of(k_timeout_t duration, int64_t now) {
    if (duration.ticks >= 0) {
        return now + duration.ticks;
    }
    return K_TICKS_FOREVER - 1 - duration.ticks;
}

}  // namespace

void k_timer_init(k_timer *timer, k_timer_expiry_t expiry_fn, k_timer_stop_t stop_fn) {
    *timer = k_timer{};
    timer->expiry_fn = expiry_fn;
    timer->stop_fn = stop_fn;
}

void k_timer_start(k_timer *timer, k_timeout_t duration, k_timeout_t period) {
    z_kernel_lock();
    if (timer->active) {
        unlink(timer);
    }
    timer->generation++;
    timer->status = 0;
    if (!K_TIMEOUT_EQ(duration, K_FOREVER)) {
        timer->deadline = deadline_of(duration, z_uptime_ticks_real());
        timer->period = period.ticks > 0 ? period.ticks : 0;
        timer->active = true;
        timer->next_active = active_head;
        active_head = timer;
        ensure_timer_thread();
        z_kernel_notify_all();
    }
    z_kernel_unlock();
}

void k_timer_stop(k_timer *timer) {
    z_kernel_lock();
    bool was_active = timer->active;
    if (was_active) {
        unlink(timer);
    }
    timer->generation++;
    z_kernel_unlock();
    if (was_active && timer->stop_fn != nullptr) {
        timer->stop_fn(timer);
    }
}

uint32_t k_timer_status_get(k_timer *timer) {
    z_kernel_lock();
    uint32_t status = timer->status;
    timer->status = 0;
    z_kernel_unlock();
    return status;
}

k_ticks_t k_timer_remaining_ticks(const k_timer *timer) {
    z_kernel_lock();
    k_ticks_t left = 0;
    if (timer->active) {
        left = timer->deadline - z_uptime_ticks_real();
        left = left > 0 ? left : 0;
    }
    z_kernel_unlock();
    return left;
}

size_t sim_timers_running(sim_timer_info *out, size_t max) {
    z_kernel_lock();
    size_t n = 0;
    for (k_timer *t = active_head; t != nullptr; t = t->next_active, n++) {
        if (n < max) {
            out[n] = {t, t->expiry_fn, t->period};
        }
    }
    z_kernel_unlock();
    return n;
}
