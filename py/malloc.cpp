// py/malloc.cpp: the m_malloc family over the collected heap, and overflow-
// checked size arithmetic for allocation requests.
#include "py/gc.h"
#include "py/misc.h"
#include "py/runtime.h"

// Both flags must be asked for: without M_MALLOC_COLLECT the heap is told not to collect, and
// without M_MALLOC_RAISE_ERROR a failure comes back as null.
void *m_malloc_helper(size_t num_bytes, unsigned flags) {
    unsigned gc_flags = 0;
    if (!(flags & M_MALLOC_COLLECT)) {
        gc_flags |= GC_ALLOC_FLAG_DO_NOT_COLLECT;
    }
    if (flags & M_MALLOC_WITH_FINALISER) {
        gc_flags |= GC_ALLOC_FLAG_HAS_FINALISER;
    }
    void *p = gc_alloc(num_bytes, gc_flags);
    // Null for a zero-byte request is not a failure, so it is returned as is.
    if (p == nullptr && num_bytes != 0 && (flags & M_MALLOC_RAISE_ERROR)) {
        m_malloc_fail(num_bytes);
    }
    return p;
}

void *m_realloc(void *ptr, size_t new_num_bytes) {
    void *p = gc_realloc(ptr, new_num_bytes, true);
    if (p == nullptr && new_num_bytes != 0) {
        m_malloc_fail(new_num_bytes);
    }
    return p;
}

// Unlike m_realloc, hands a null result back, so the caller must check it.
void *m_realloc_maybe(void *ptr, size_t new_num_bytes, bool allow_move) {
    return gc_realloc(ptr, new_num_bytes, allow_move);
}

void m_free(void *ptr) { gc_free(ptr); }

// Both paths raise, so callers rely on it not returning.
void m_malloc_fail(size_t num_bytes) {
    if (gc_is_locked()) {
        om_raise_msg(&om_type_MemoryError, OM_ERROR_TEXT("memory allocation failed, heap is locked"));
    }
    om_raise_msg_varg(&om_type_MemoryError, OM_ERROR_TEXT("memory allocation failed, allocating %u bytes"),
                      static_cast<unsigned>(num_bytes));
}

// Without the check SIZE_MAX + 1 would wrap to 0 and a tiny block would be allocated; SIZE_MAX
// stands in for the size that does not fit.
size_t m_size_add(size_t a, size_t b) {
    size_t r;
    if (__builtin_add_overflow(a, b, &r)) {
        m_malloc_fail(SIZE_MAX);
    }
    return r;
}

size_t m_size_mul(size_t a, size_t b) {
    size_t r;
    if (__builtin_mul_overflow(a, b, &r)) {
        m_malloc_fail(SIZE_MAX);
    }
    return r;
}

// Fills in only the type; num_bytes must cover at least om_obj_base_t.
om_obj_t om_obj_malloc_helper(size_t num_bytes, const om_obj_type_t *type) {
    om_obj_base_t *base = static_cast<om_obj_base_t *>(m_malloc(num_bytes));
    base->type = type;
    return base;
}

om_obj_t om_obj_malloc_with_finaliser_helper(size_t num_bytes, const om_obj_type_t *type) {
    om_obj_base_t *base = static_cast<om_obj_base_t *>(m_malloc_with_finaliser(num_bytes));
    base->type = type;
    return base;
}
