// lib/zephyr/kernel_event.cpp: event objects, a 32-bit set of flags that
// threads wait on. Posting and setting are safe from any context; waiting
// from interrupt context never blocks.
#include "kernel_wait.h"

namespace {

uint32_t change(k_event *event, uint32_t keep_mask, uint32_t add) {
    z_kernel_lock();
    uint32_t old = event->events;
    event->events = (old & keep_mask) | add;
    z_kernel_notify_all();
    z_kernel_unlock();
    return old;
}

uint32_t wait(k_event *event, uint32_t events, bool reset, k_timeout_t timeout, bool all) {
    z_deadline deadline = k_is_in_isr() ? z_deadline{z_deadline::now, {}}
                                        : z_deadline_from_timeout(timeout);
    z_kernel_lock();
    if (reset) {
        event->events = 0;
    }
    uint32_t matched = 0;
    for (;;) {
        uint32_t m = event->events & events;
        if (all ? m == events : m != 0) {
            matched = m;
            break;
        }
        if (!z_kernel_wait(deadline)) {
            // One last look: a post may have come with the deadline.
            m = event->events & events;
            matched = (all ? m == events : m != 0) ? m : 0;
            break;
        }
    }
    z_kernel_unlock();
    return matched;
}

}  // namespace

void k_event_init(k_event *event) { change(event, 0, 0); }

uint32_t k_event_post(k_event *event, uint32_t events) { return change(event, ~0u, events); }

uint32_t k_event_set(k_event *event, uint32_t events) { return change(event, 0, events); }

uint32_t k_event_clear(k_event *event, uint32_t events) { return change(event, ~events, 0); }

uint32_t k_event_wait(k_event *event, uint32_t events, bool reset, k_timeout_t timeout) {
    return wait(event, events, reset, timeout, false);
}

uint32_t k_event_wait_all(k_event *event, uint32_t events, bool reset, k_timeout_t timeout) {
    return wait(event, events, reset, timeout, true);
}
