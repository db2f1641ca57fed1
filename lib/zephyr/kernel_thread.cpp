// lib/zephyr/kernel_thread.cpp: thread records. Each host thread that acts
// as an RTOS thread has one k_thread record for its life (records are never
// freed: a thread's id stays valid). Stack information is honest: it lies
// inside the host thread's real stack.
#include <pthread.h>

#include "kernel_thread.h"

namespace {

thread_local k_thread *current = nullptr;

// The host stack of the calling thread: [lo, hi).
void host_stack(uintptr_t *lo, uintptr_t *hi) {
    pthread_attr_t attr;
    void *addr = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstack(&attr, &addr, &size);
        pthread_attr_destroy(&attr);
    }
    *lo = reinterpret_cast<uintptr_t>(addr);
    *hi = *lo + size;
}

k_thread *new_record(const char *name, int prio) {
    k_thread *t = new k_thread{};
    t->name = name;
    t->prio = prio;
    uintptr_t lo, hi;
    host_stack(&lo, &hi);
    t->stack_info = {lo, hi - lo, 0};
    return t;
}

}  // namespace

void z_thread_adopt_main(uintptr_t start_sp, size_t stack_size) {
    k_thread *t = new_record("main", CONFIG_MAIN_THREAD_PRIORITY);
    uintptr_t top = t->stack_info.start + t->stack_info.size;
    uintptr_t start = (start_sp & ~uintptr_t{15}) - stack_size;
    if (start > t->stack_info.start) {
        t->stack_info.start = start;
        t->stack_info.size = top - start;
    }
    current = t;
}

void z_thread_register(const char *name, int prio) { current = new_record(name, prio); }

k_tid_t k_current_get() {
    if (current == nullptr) {
        current = new_record("host", 0);
    }
    return current;
}

void k_thread_priority_set(k_tid_t thread, int prio) { thread->prio = prio; }

int k_thread_priority_get(k_tid_t thread) { return thread->prio; }

const char *k_thread_name_get(k_tid_t thread) { return thread->name; }
