// supervisor/background_callback.cpp: the callback queue, a doubly linked
// list changed only with interrupts masked. A run takes the whole queue at
// once, so records queued while it runs wait for the next run.
// Invariant: a record is queued exactly when it is the head or has a prev.
#include "supervisor/background_callback.h"

#include "ports/zephyr/common_hal_mcu.h"
#include "ports/zephyr/port.h"
#include "py/gc.h"

namespace {
struct queue_state_t {
    background_callback_t *volatile head;
    background_callback_t *volatile tail;
    // While this is not zero, background_callback_run_all leaves the queue alone; records can
    // still be added.
    int prevention_count;  // changed only with interrupts masked
};
queue_state_t queue;
}  // namespace

static bool is_queued(const background_callback_t *cb) { return cb->prev != nullptr || queue.head == cb; }

// Adding a record that is already queued changes nothing in the list: it keeps its place and runs
// once. The main task is woken either way.
void background_callback_add_core(background_callback_t *cb) {
    common_hal_mcu_disable_interrupts();
    if (!is_queued(cb)) {
        cb->next = nullptr;
        cb->prev = queue.tail;
        if (queue.tail != nullptr) {
            queue.tail->next = cb;
        } else {
            queue.head = cb;
        }
        queue.tail = cb;
    }
    common_hal_mcu_enable_interrupts();
    port_wake_main_task();
}

// For a record that is still queued, this replaces the function and data its pending run will use.
void background_callback_add(background_callback_t *cb, background_callback_fun fun, void *data) {
    cb->fun = fun;
    cb->data = data;
    background_callback_add_core(cb);
}

bool background_callback_pending() { return queue.head != nullptr; }

void background_callback_run_all() {
    // Runs on every call, even when the queue is empty or callbacks are held off.
    port_background_task();
    if (queue.head == nullptr) {
        return;
    }
    common_hal_mcu_disable_interrupts();
    if (queue.prevention_count != 0) {
        common_hal_mcu_enable_interrupts();
        return;
    }
    // Makes a nested call from inside a callback return before it touches the queue.
    queue.prevention_count++;
    background_callback_t *cb = queue.head;
    // Records still waiting in the detached chain keep a non-null prev, so adding one again does
    // nothing and it still runs in this pass.
    queue.head = nullptr;
    queue.tail = nullptr;
    while (cb != nullptr) {
        background_callback_t *next = cb->next;
        // The links are cleared and fun and data copied before interrupts return, so a callback
        // can queue its own record again; the loop does not touch the record afterwards.
        cb->next = nullptr;
        cb->prev = nullptr;
        background_callback_fun fun = cb->fun;
        void *data = cb->data;
        common_hal_mcu_enable_interrupts();
        if (fun != nullptr) {
            fun(data);
        }
        common_hal_mcu_disable_interrupts();
        cb = next;
    }
    queue.prevention_count--;
    common_hal_mcu_enable_interrupts();
}

// Sections nest by counting, so each begin needs its own end.
void background_callback_begin_critical_section() {
    common_hal_mcu_disable_interrupts();
    queue.prevention_count++;
    common_hal_mcu_enable_interrupts();
}

void background_callback_end_critical_section() {
    common_hal_mcu_disable_interrupts();
    queue.prevention_count--;
    common_hal_mcu_enable_interrupts();
}

// Rebuilds the list in its old order, keeping only records that lie outside the collected heap and
// whose data does too.
void background_callback_reset() {
    common_hal_mcu_disable_interrupts();
    background_callback_t *cb = queue.head;
    background_callback_t *kept_tail = nullptr;
    queue.head = nullptr;
    while (cb != nullptr) {
        background_callback_t *next = cb->next;
        if (gc_ptr_on_heap(cb) || gc_ptr_on_heap(cb->data)) {
            // Owned by the interpreter that is ending.
            cb->next = nullptr;
            // With both links null and the head elsewhere, a dropped record counts as not queued.
            cb->prev = nullptr;
        } else {
            cb->prev = kept_tail;
            cb->next = nullptr;
            if (kept_tail != nullptr) {
                kept_tail->next = cb;
            } else {
                queue.head = cb;
            }
            kept_tail = cb;
        }
        cb = next;
    }
    queue.tail = kept_tail;
    // Cancels sections left open, which would otherwise block callbacks for good.
    queue.prevention_count = 0;
    common_hal_mcu_enable_interrupts();
}

void background_callback_gc_collect() {
    for (background_callback_t *cb = queue.head; cb != nullptr; cb = cb->next) {
        gc_collect_ptr(cb->data);
    }
}
