// lib/tlsf/tlsf.h: a two-level segregated-fit allocator over caller-provided
// memory pools. malloc, free and realloc run in constant time; free blocks are
// coalesced with their physical neighbours at once.
#pragma once

#include <cstddef>

typedef void *tlsf_t;
typedef void *pool_t;

// Creates the control structure at the start of `mem` and adds the rest as
// the first pool. `max_bytes` is the largest pool the structure must serve.
tlsf_t tlsf_create_with_pool(void *mem, size_t bytes, size_t max_bytes);
pool_t tlsf_get_pool(tlsf_t tlsf);
pool_t tlsf_add_pool(tlsf_t tlsf, void *mem, size_t bytes);

void *tlsf_malloc(tlsf_t tlsf, size_t bytes);
void tlsf_free(tlsf_t tlsf, void *ptr);
// Null on failure; the old block is then left in place.
void *tlsf_realloc(tlsf_t tlsf, void *ptr, size_t size);
// Usable size of an allocated block.
size_t tlsf_block_size(void *ptr);

typedef void (*tlsf_walker)(void *ptr, size_t size, int used, void *user);
void tlsf_walk_pool(pool_t pool, tlsf_walker walker, void *user);
// The largest request that a free block of `size` bytes can satisfy; 0 when none.
size_t tlsf_fit_size(tlsf_t tlsf, size_t size);
