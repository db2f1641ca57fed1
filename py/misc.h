// py/misc.h: the allocation helpers over the collected heap (the m_malloc
// family: raising or _maybe, scanned or not, with finaliser) and the growable
// byte buffer vstr_t, which both collects text and serves as a print sink.
// Memory from these helpers is always zeroed.
#pragma once

#include "py/config.h"

struct om_print_t;

// ---- Collected-heap helpers -------------------------------------------------
// Flags of m_malloc_helper.
constexpr unsigned M_MALLOC_RAISE_ERROR = 2;    // raise MemoryError on failure
constexpr unsigned M_MALLOC_COLLECT = 4;        // contents hold pointers: scan them
constexpr unsigned M_MALLOC_WITH_FINALISER = 8; // __del__ runs when swept

void *m_malloc_helper(size_t num_bytes, unsigned flags);
inline void *m_malloc(size_t n) { return m_malloc_helper(n, M_MALLOC_RAISE_ERROR | M_MALLOC_COLLECT); }
inline void *m_malloc0(size_t n) { return m_malloc(n); }
inline void *m_malloc_maybe(size_t n) { return m_malloc_helper(n, M_MALLOC_COLLECT); }
inline void *m_malloc_without_collect(size_t n) { return m_malloc_helper(n, M_MALLOC_RAISE_ERROR); }
inline void *m_malloc_maybe_without_collect(size_t n) { return m_malloc_helper(n, 0); }
inline void *m_malloc_with_finaliser(size_t n) {
    return m_malloc_helper(n, M_MALLOC_RAISE_ERROR | M_MALLOC_COLLECT | M_MALLOC_WITH_FINALISER);
}
void *m_realloc(void *ptr, size_t new_num_bytes);
void *m_realloc_maybe(void *ptr, size_t new_num_bytes, bool allow_move);
void m_free(void *ptr);
OM_NORETURN void m_malloc_fail(size_t num_bytes);

// Overflow-checked size arithmetic for allocation requests: raises
// MemoryError when the result does not fit a size_t.
size_t m_size_add(size_t a, size_t b);
size_t m_size_mul(size_t a, size_t b);

template <typename T> inline T *m_new(size_t n) { return static_cast<T *>(m_malloc(m_size_mul(sizeof(T), n))); }
template <typename T> inline T *m_new_maybe(size_t n) {
    size_t bytes;
    return __builtin_mul_overflow(sizeof(T), n, &bytes) ? nullptr : static_cast<T *>(m_malloc_maybe(bytes));
}
template <typename T> inline T *m_renew(T *p, size_t n) { return static_cast<T *>(m_realloc(p, m_size_mul(sizeof(T), n))); }

// ---- vstr_t -----------------------------------------------------------------

struct vstr_t {
    size_t alloc;
    size_t len;
    char *buf;
    bool fixed_buf;
};

void vstr_init(vstr_t *vstr, size_t alloc);
void vstr_init_len(vstr_t *vstr, size_t len);
void vstr_init_fixed_buf(vstr_t *vstr, size_t alloc, char *buf);
void vstr_init_print(vstr_t *vstr, size_t alloc, om_print_t *print);
void vstr_clear(vstr_t *vstr);
vstr_t *vstr_new(size_t alloc);
void vstr_free(vstr_t *vstr);
inline void vstr_reset(vstr_t *vstr) { vstr->len = 0; }
inline char *vstr_str(vstr_t *vstr) { return vstr->buf; }
inline size_t vstr_len(vstr_t *vstr) { return vstr->len; }
void vstr_ensure_extra(vstr_t *vstr, size_t size);
char *vstr_extend(vstr_t *vstr, size_t size);
char *vstr_add_len(vstr_t *vstr, size_t len);
char *vstr_null_terminated_str(vstr_t *vstr);
void vstr_add_byte(vstr_t *vstr, uint8_t v);
void vstr_add_char(vstr_t *vstr, uint32_t chr);
void vstr_add_str(vstr_t *vstr, const char *str);
void vstr_add_strn(vstr_t *vstr, const char *str, size_t len);
void vstr_ins_byte(vstr_t *vstr, size_t byte_pos, uint8_t b);
void vstr_ins_char(vstr_t *vstr, size_t char_pos, uint32_t chr);
void vstr_cut_tail_bytes(vstr_t *vstr, size_t bytes_to_cut);
void vstr_cut_out_bytes(vstr_t *vstr, size_t byte_pos, size_t bytes_to_cut);
void vstr_printf(vstr_t *vstr, const char *fmt, ...);
