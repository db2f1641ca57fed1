// supervisor/background_callback.h: work queued from interrupts and other
// threads, run on the main thread whenever it waits or the interpreter polls.
// A record is owned by whoever queues it; queuing never allocates.
#pragma once

typedef void (*background_callback_fun)(void *data);

struct background_callback_t {
    background_callback_fun fun;
    void *data;
    background_callback_t *next;
    background_callback_t *prev;
};

void background_callback_add_core(background_callback_t *cb);
void background_callback_add(background_callback_t *cb, background_callback_fun fun, void *data);
void background_callback_run_all();
bool background_callback_pending();
void background_callback_begin_critical_section();
void background_callback_end_critical_section();
void background_callback_reset();
void background_callback_gc_collect();
