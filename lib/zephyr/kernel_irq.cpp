// lib/zephyr/kernel_irq.cpp: interrupt masking and interrupt context.
// One recursive host mutex stands for the CPU's interrupt mask: irq_lock()
// takes it (nesting on the same thread), and every simulated interrupt
// handler runs holding it (sim_irq_run), so a masked section and a handler
// never overlap, whichever threads they run on. The key returned by irq_lock
// says whether the calling thread already had interrupts masked (1) or not
// (0), as the board's saved priority mask does; irq_unlock undoes one level.
// As on the board, an interrupt that became pending while interrupts were
// masked runs before thread code can mask them again: a thread taking the
// outermost lock first lets the pending handlers through (host mutexes are
// not fair, and a thread masking in a tight loop would starve them).
#include <atomic>
#include <cassert>
#include <pthread.h>
#include <sched.h>

#include <zephyr/kernel.h>
#include <zephyr/sim/irq.h>

namespace {

pthread_mutex_t irq_mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
// Levels of the interrupt lock held by this thread.
thread_local int irq_depth = 0;
thread_local bool in_isr = false;
// Handlers waiting for the lock.
std::atomic<int> pending_isrs{0};

}  // namespace

unsigned int irq_lock() {
    if (irq_depth == 0) {
        while (pending_isrs.load(std::memory_order_acquire) > 0) {
            sched_yield();
        }
    }
    pthread_mutex_lock(&irq_mutex);
    unsigned int key = irq_depth > 0 ? 1 : 0;
    irq_depth++;
    return key;
}

void irq_unlock(unsigned int key) {
    assert(irq_depth > 0 && "irq_unlock without irq_lock");
    irq_depth--;
    assert((key == 0) == (irq_depth == 0) && "irq_unlock keys out of order");
    (void)key;
    pthread_mutex_unlock(&irq_mutex);
}

bool k_is_in_isr() { return in_isr; }

void sim_irq_run(sim_isr_t isr, void *arg) {
    bool nested = irq_depth > 0;
    if (!nested) {
        pending_isrs.fetch_add(1, std::memory_order_acq_rel);
    }
    pthread_mutex_lock(&irq_mutex);
    if (!nested) {
        pending_isrs.fetch_sub(1, std::memory_order_acq_rel);
    }
    irq_depth++;
    bool was_in_isr = in_isr;
    in_isr = true;
    isr(arg);
    in_isr = was_in_isr;
    irq_depth--;
    pthread_mutex_unlock(&irq_mutex);
}

// The scheduler lock only counts: in the simulator other RTOS threads are
// kept out of shared state by the interrupt lock and the kernel objects.
void k_sched_lock() {
    if (!in_isr) {
        k_current_get()->sched_locked++;
    }
}

void k_sched_unlock() {
    if (!in_isr) {
        k_thread *t = k_current_get();
        assert(t->sched_locked > 0 && "k_sched_unlock without k_sched_lock");
        t->sched_locked--;
    }
}
