// py/qstr.cpp: interning. The chain of pools runs from the newest run-time
// pool back to the two built-in ones; texts of run-time qstrs share character
// chunks on the collected heap, grown in place where possible.
// Invariants: an interned text is never interned twice; run-time numbers stay
// below QSTR_LIMIT; qstr_last_chunk is either null or a live unscanned block of
// qstr_last_alloc bytes of which qstr_last_used are taken.
#include <cstring>

#include "py/gc.h"
#include "py/misc.h"
#include "py/runtime.h"

// Smallest character chunk; larger strings get a chunk of their own size.
constexpr size_t QSTR_CHUNK_MIN = 128;

void qstr_init() { qstr_reset(); }

void qstr_reset() {
    OM_STATE_VM(last_pool) = &om_qstr_const_pool;
    OM_STATE_VM(qstr_last_chunk) = nullptr;
    OM_STATE_VM(qstr_last_alloc) = 0;
    OM_STATE_VM(qstr_last_used) = 0;
}

qstr_hash_t qstr_compute_hash(const uint8_t *data, size_t len) {
    uint32_t hash = 5381;
    for (const uint8_t *top = data + len; data < top; data++) {
        hash = (hash * 33) ^ *data;
    }
    hash &= 0xff;
    return hash == 0 ? 1 : static_cast<qstr_hash_t>(hash);
}

static const qstr_pool_t *find_pool(qstr q) {
    // The built-in pools are found by number alone; run-time ones by walking.
    if (q < OM_QSTRnumber_of) {
        return q < OM_QSTRnumber_of_static ? &om_qstr_const_pool_static : &om_qstr_const_pool;
    }
    const qstr_pool_t *pool = OM_STATE_VM(last_pool);
    while (q < pool->total_prev_len) {
        pool = pool->prev;
    }
    om_assert(q - pool->total_prev_len < pool->len);
    return pool;
}

qstr_hash_t qstr_hash(qstr q) {
    const qstr_pool_t *pool = find_pool(q);
    return pool->hashes[q - pool->total_prev_len];
}

size_t qstr_len(qstr q) {
    const qstr_pool_t *pool = find_pool(q);
    return pool->lengths[q - pool->total_prev_len];
}

const char *qstr_str(qstr q) {
    const qstr_pool_t *pool = find_pool(q);
    return pool->qstrs[q - pool->total_prev_len];
}

const uint8_t *qstr_data(qstr q, size_t *len) {
    const qstr_pool_t *pool = find_pool(q);
    size_t i = q - pool->total_prev_len;
    *len = pool->lengths[i];
    return reinterpret_cast<const uint8_t *>(pool->qstrs[i]);
}

// The first bytes are compared before the rest: entries with the same hash
// byte and length are common, equal texts among them are not. len > 0.
static bool entry_matches(const qstr_pool_t *pool, size_t i, qstr_hash_t hash, const char *str, size_t len) {
    return pool->hashes[i] == hash && pool->lengths[i] == len && pool->qstrs[i][0] == str[0] &&
           memcmp(pool->qstrs[i], str, len) == 0;
}

qstr qstr_find_strn(const char *str, size_t len) {
    if (len == 0 || len > 255) {
        return qstr_find_strn_hashed(str, len, 0);
    }
    return qstr_find_strn_hashed(str, len, qstr_compute_hash(reinterpret_cast<const uint8_t *>(str), len));
}

qstr qstr_find_strn_hashed(const char *str, size_t len, qstr_hash_t hash) {
    if (len == 0) {
        return OM_QSTR_;
    }
    // No qstr is longer than 255 bytes; a longer key must not be compared as a
    // truncated length byte.
    if (len > 255) {
        return OM_QSTRnull;
    }
    for (const qstr_pool_t *pool = OM_STATE_VM(last_pool); pool != nullptr; pool = pool->prev) {
        // The built-in pools are looked up through their hash buckets.
        const uint16_t *buckets = nullptr;
        const uint16_t *bucket_entries = nullptr;
        if (pool == &om_qstr_const_pool) {
            buckets = om_qstr_const_pool_buckets;
            bucket_entries = om_qstr_const_pool_bucket_entries;
        } else if (pool == &om_qstr_const_pool_static) {
            buckets = om_qstr_const_pool_static_buckets;
            bucket_entries = om_qstr_const_pool_static_bucket_entries;
        }
        if (buckets != nullptr) {
            for (size_t k = buckets[hash]; k < buckets[hash + 1]; k++) {
                if (entry_matches(pool, bucket_entries[k], hash, str, len)) {
                    return pool->total_prev_len + bucket_entries[k];
                }
            }
            continue;
        }
        size_t lo = 0;
        size_t hi = pool->len;
        if (pool->is_sorted && pool->len > 0) {
            hi = pool->len - 1;
            while (hi - lo > 1) {
                size_t mid = (lo + hi) / 2;
                if (strncmp(str, pool->qstrs[mid], len) > 0) {
                    lo = mid;
                } else {
                    hi = mid;
                }
            }
            hi += 1;
        }
        // Candidates are the entries with the same hash byte, found with memchr.
        const qstr_hash_t *hashes = pool->hashes;
        for (size_t i = lo; i < hi;) {
            const void *hit = memchr(hashes + i, hash, hi - i);
            if (hit == nullptr) {
                break;
            }
            i = static_cast<size_t>(static_cast<const qstr_hash_t *>(hit) - hashes);
            if (entry_matches(pool, i, hash, str, len)) {
                return pool->total_prev_len + i;
            }
            i++;
        }
    }
    return OM_QSTRnull;
}

// Reserves len + 1 bytes in the character chunk and returns where they start.
static char *chunk_reserve(size_t n) {
    char *chunk = OM_STATE_VM(qstr_last_chunk);
    if (chunk != nullptr && OM_STATE_VM(qstr_last_used) + n > OM_STATE_VM(qstr_last_alloc)) {
        size_t grown = OM_STATE_VM(qstr_last_alloc) + n;
        if (m_realloc_maybe(chunk, grown, false) != nullptr) {
            OM_STATE_VM(qstr_last_alloc) = grown;
        } else {
            // Give the unused tail back and start a new chunk.
            m_realloc_maybe(chunk, OM_STATE_VM(qstr_last_used), false);
            OM_STATE_VM(qstr_last_chunk) = nullptr;
        }
    }
    if (OM_STATE_VM(qstr_last_chunk) == nullptr) {
        size_t alloc = n < QSTR_CHUNK_MIN ? QSTR_CHUNK_MIN : n;
        chunk = static_cast<char *>(m_malloc_maybe_without_collect(alloc));
        if (chunk == nullptr) {
            alloc = n;
            chunk = static_cast<char *>(m_malloc_maybe_without_collect(alloc));
            if (chunk == nullptr) {
                m_malloc_fail(n);
            }
        }
        OM_STATE_VM(qstr_last_chunk) = chunk;
        OM_STATE_VM(qstr_last_alloc) = alloc;
        OM_STATE_VM(qstr_last_used) = 0;
    }
    char *at = OM_STATE_VM(qstr_last_chunk) + OM_STATE_VM(qstr_last_used);
    OM_STATE_VM(qstr_last_used) += n;
    return at;
}

// A new pool twice the size of the full one: header, text pointers, hashes, lengths.
static qstr_pool_t *pool_new(const qstr_pool_t *full) {
    size_t alloc = full->alloc * 2;
    size_t bytes = sizeof(qstr_pool_t) + alloc * (sizeof(const char *) + sizeof(qstr_hash_t) + sizeof(qstr_len_t));
    qstr_pool_t *pool = static_cast<qstr_pool_t *>(m_malloc_maybe(bytes));
    if (pool == nullptr) {
        return nullptr;
    }
    pool->prev = full;
    pool->total_prev_len = full->total_prev_len + full->len;
    pool->is_sorted = 0;
    pool->alloc = alloc;
    pool->len = 0;
    pool->hashes = reinterpret_cast<qstr_hash_t *>(&pool->qstrs[alloc]);
    pool->lengths = pool->hashes + alloc;
    return pool;
}

qstr qstr_from_strn(const char *str, size_t len) {
    qstr q = qstr_find_strn(str, len);
    if (q != OM_QSTRnull) {
        return q;
    }
    if (len > 255) {
        om_raise_msg(&om_type_RuntimeError, OM_ERROR_TEXT("name too long"));
    }
    const qstr_pool_t *last = OM_STATE_VM(last_pool);
    if (last->total_prev_len + last->len >= QSTR_LIMIT) {
        // Beyond this the 16-bit name fields would truncate the number.
        m_malloc_fail(len + 1);
    }
    char *text = chunk_reserve(len + 1);
    memcpy(text, str, len);
    text[len] = '\0';
    qstr_hash_t hash = qstr_compute_hash(reinterpret_cast<const uint8_t *>(text), len);
    qstr_pool_t *pool = const_cast<qstr_pool_t *>(last);
    if (pool->len >= pool->alloc) {
        pool = pool_new(last);
        if (pool == nullptr) {
            // The copied text is abandoned with its chunk.
            OM_STATE_VM(qstr_last_chunk) = nullptr;
            m_malloc_fail(len + 1);
        }
        OM_STATE_VM(last_pool) = pool;
    }
    size_t i = pool->len++;
    pool->hashes[i] = hash;
    pool->lengths[i] = static_cast<qstr_len_t>(len);
    pool->qstrs[i] = text;
    return pool->total_prev_len + i;
}

qstr qstr_from_str(const char *str) { return qstr_from_strn(str, strlen(str)); }
