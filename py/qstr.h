// py/qstr.h: interned strings. Each distinct byte string (at most 255 bytes) is
// stored once and named by a number, its qstr. Numbers 0..216 are the frozen
// static pool, then the sorted built-in pool, then pools made at run time on
// the collected heap, which qstr_reset() forgets between runs.
// Invariants: at most one entry of the whole pool chain holds a given string;
// a run-time qstr number is below 65536 (it must fit the 16-bit name fields).
#pragma once

#include "py/config.h"

typedef size_t qstr;
typedef uint16_t qstr_short_t;
typedef uint8_t qstr_hash_t;
typedef uint8_t qstr_len_t;

#include "gen/qstr_enum.h"

// Run-time qstr numbers stop here: beyond it the 16-bit name fields of type
// records and module constant tables would truncate.
constexpr qstr QSTR_LIMIT = 65536;

// A pool of interned strings. Run-time pools are one heap block holding this
// header, `alloc` text pointers, then `alloc` hash bytes and `alloc` lengths.
struct qstr_pool_t {
    const qstr_pool_t *prev;
    size_t total_prev_len : 31;
    size_t is_sorted : 1;
    size_t alloc;
    size_t len;
    qstr_hash_t *hashes;
    qstr_len_t *lengths;
    const char *qstrs[];
};

// The same layout with a fixed entry count, for the built-in pools.
template <size_t N> struct qstr_pool_fixed_t {
    const qstr_pool_t *prev;
    size_t total_prev_len : 31;
    size_t is_sorted : 1;
    size_t alloc;
    size_t len;
    qstr_hash_t *hashes;
    qstr_len_t *lengths;
    const char *qstrs[N];
};

extern const qstr_pool_t om_qstr_const_pool_static;
extern const qstr_pool_t om_qstr_const_pool;
// The built-in pools' entries grouped by hash byte (made at build time).
extern const uint16_t om_qstr_const_pool_static_buckets[257];
extern const uint16_t om_qstr_const_pool_static_bucket_entries[];
extern const uint16_t om_qstr_const_pool_buckets[257];
extern const uint16_t om_qstr_const_pool_bucket_entries[];
extern const qstr_hash_t om_qstr_const_hashes_static[];
extern const qstr_len_t om_qstr_const_lengths_static[];
extern const qstr_hash_t om_qstr_const_hashes[];
extern const qstr_len_t om_qstr_const_lengths[];

void qstr_init();
void qstr_reset();

qstr_hash_t qstr_compute_hash(const uint8_t *data, size_t len);
// The qstr of an interned string equal to the bytes, or 0 (OM_QSTRnull).
qstr qstr_find_strn(const char *str, size_t len);
// The same, given the bytes' qstr_compute_hash (for callers that need it too).
qstr qstr_find_strn_hashed(const char *str, size_t len, qstr_hash_t hash);
// Interns the bytes if needed; raises RuntimeError or MemoryError.
qstr qstr_from_strn(const char *str, size_t len);
qstr qstr_from_str(const char *str);

qstr_hash_t qstr_hash(qstr q);
size_t qstr_len(qstr q);
const char *qstr_str(qstr q);
const uint8_t *qstr_data(qstr q, size_t *len);

// Texts of qstrs are NUL-terminated but may contain NUL: use qstr_data/qstr_len.
