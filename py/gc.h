// py/gc.h: the collected heap. Memory is handed out in runs of 16-byte blocks
// from one or more areas; a stop-the-world, non-moving mark-and-sweep collector
// finds pointers conservatively in the roots and in scanned blocks, runs
// finalisers of unreachable objects, and frees the rest.
// Invariants: a block is free, head, tail or (during a collection only) a
// marked head; no free block lies before an area's gc_last_free_atb_index; bit
// 0 of the lock word is set exactly while a collection runs.
#pragma once

#include "py/config.h"

constexpr size_t BYTES_PER_BLOCK = 16;

constexpr unsigned GC_ALLOC_FLAG_HAS_FINALISER = 1;
constexpr unsigned GC_ALLOC_FLAG_DO_NOT_COLLECT = 2;

struct gc_info_t {
    size_t total;          // pool bytes of all areas
    size_t used;           // bytes in head and tail blocks
    size_t free;           // bytes in free blocks
    size_t max_free;       // longest run of free blocks, in blocks
    size_t num_1block;     // allocations of one block
    size_t num_2block;     // allocations of two blocks
    size_t max_block;      // largest allocation, in blocks
    size_t max_new_split;  // largest block the port heap could give for a new area
};

void gc_init(void *start, void *end);
void gc_add(void *start, void *end);
void gc_deinit();
// Stress mode: every allocation first runs a full collection (while
// automatic collection is enabled), so a missing root shows up at once.
void gc_set_stress(bool on);

void *gc_alloc(size_t n_bytes, unsigned alloc_flags);
void gc_free(void *ptr);
void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move);
size_t gc_nbytes(const void *ptr);

// The full collection with the firmware's root set (defined with the run
// sequence), and the steps it is made of.
void gc_collect();
void gc_collect_start();
void gc_collect_root(void **ptrs, size_t len);
void gc_collect_ptr(void *ptr);
void gc_collect_regs_and_stack();
void gc_collect_end();
void gc_sweep_all();

void gc_lock();
void gc_unlock();
bool gc_is_locked();
bool gc_alloc_possible();
bool gc_ptr_on_heap(const void *ptr);
void gc_info(gc_info_t *info);
size_t gc_get_max_new_split();

// Bytes an area of `n_blocks` blocks takes from the port heap.
size_t gc_area_size_for_blocks(size_t n_blocks);
