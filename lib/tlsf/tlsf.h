// lib/tlsf/tlsf.h: a two-level segregated-fit allocator over caller-provided
// memory pools. malloc, free and realloc run in constant time; free blocks are
// coalesced with their physical neighbours at once.
//
// Built for a 32-bit target: block headers are 4-byte words and every pointer
// handed out is 8-byte aligned. All state lives in the caller's memory (the
// control structure at the start of the first pool's memory, and the block
// headers inside each pool); nothing is static and nothing comes from libc.
// Not thread-safe: the caller serialises calls on one structure.
#pragma once

#include <cstddef>

typedef void *tlsf_t;
typedef void *pool_t;

// Creates the control structure at the start of `mem` and adds the rest as
// the first pool. `max_bytes` is the largest pool the structure must serve:
// it fixes the number of size classes, hence the structure's own size (about
// 2.6 KiB for 64 MiB); a larger pool is refused. Null when `bytes` cannot hold
// the structure and a pool of one block, or that pool exceeds `max_bytes`.
tlsf_t tlsf_create_with_pool(void *mem, size_t bytes, size_t max_bytes);
// The pool made by tlsf_create_with_pool.
pool_t tlsf_get_pool(tlsf_t tlsf);
// Adds `bytes` at `mem` as one more pool, which must not overlap another.
// `mem` need not be aligned: a pool gives up at most 7 bytes at its start and
// 7 at its end to alignment, and costs 8 more (the first block's header and
// the end marker); with `mem` 8-aligned and `bytes` a multiple of 8 the pool's
// one free block has exactly `bytes` - 12 usable bytes. Null when the pool is
// too small for one block or larger than the structure's `max_bytes`.
pool_t tlsf_add_pool(tlsf_t tlsf, void *mem, size_t bytes);

// An 8-byte aligned block of at least `bytes` usable bytes, or null. A
// zero-byte request gets a minimum block (a distinct pointer to free later).
void *tlsf_malloc(tlsf_t tlsf, size_t bytes);
// Null is ignored.
void tlsf_free(tlsf_t tlsf, void *ptr);
// Resizes in place when it can (shrinking, or growing into a free physical
// successor), else moves the block. A null `ptr` is tlsf_malloc; size 0
// shrinks to a minimum block and keeps it. Null on failure; the old block is
// then left in place with its contents.
void *tlsf_realloc(tlsf_t tlsf, void *ptr, size_t size);
// Usable size of an allocated block (at least the size asked for); 0 for null.
size_t tlsf_block_size(void *ptr);

// Visits every block of `pool` in address order, the end marker excluded,
// with its payload pointer, usable size and whether it is in use.
typedef void (*tlsf_walker)(void *ptr, size_t size, int used, void *user);
void tlsf_walk_pool(pool_t pool, tlsf_walker walker, void *user);
// The largest request that a free block of `size` usable bytes (as the walk
// reports it) can satisfy; 0 when none. Exact: when that block is the only
// free one, tlsf_malloc of the result succeeds and of anything larger fails.
// For a block under 508 bytes it is `size` itself; above, it is short by less
// than 1/32 of the largest power of two not above `size` + 4, the price of
// constant-time search. It never decreases as `size` grows, so the largest
// free block gives the largest request the heap can serve.
size_t tlsf_fit_size(tlsf_t tlsf, size_t size);

// Consistency walk for tests and stress runs: checks every free list, both
// bitmaps and the boundary tags of each listed block. Returns the number of
// free blocks on the lists (the walks of all pools must show as many), or -1
// at the first inconsistency.
int tlsf_check(tlsf_t tlsf);
