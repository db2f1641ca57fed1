// py/gc.cpp: the collected heap: areas of 16-byte blocks described by an
// allocation table (2 bits a block: free, head, tail, marked head), a finaliser
// table and a scan table (1 bit a block each). Allocation is first fit from a
// hint; collection marks from the roots with a fixed explicit stack (falling
// back to rescanning the heap when it overflows), runs the finalisers of the
// unreachable, then sweeps and gives empty secondary areas back.
// Invariants: see py/gc.h. Only one-block allocations advance an area's hint,
// so no free block ever lies before it; every free and shrink pulls it back.
#include "py/gc.h"

#include <cstring>

#include "ports/zephyr/port.h"
#include "py/misc.h"
#include "py/print.h"
#include "py/runtime.h"

enum : unsigned { AT_FREE = 0, AT_HEAD = 1, AT_TAIL = 2, AT_MARK = 3 };

typedef om_state_mem_area_t area_t;

#define MEM OM_STATE_MEM
#define LOCK_DEPTH OM_STATE_THREAD(gc_lock_depth)

// ---- Table access -----------------------------------------------------------

static inline size_t area_blocks(const area_t *a) { return a->gc_alloc_table_byte_len * 4; }

static inline unsigned atb_get(const area_t *a, size_t b) {
    return (a->gc_alloc_table_start[b / 4] >> (2 * (b % 4))) & 3;
}
static inline void atb_set(area_t *a, size_t b, unsigned kind) {
    uint8_t *p = &a->gc_alloc_table_start[b / 4];
    unsigned shift = 2 * (b % 4);
    *p = static_cast<uint8_t>((*p & ~(3u << shift)) | (kind << shift));
}
// Sets blocks [from, to) to one kind, whole table bytes at a time in the middle.
static void atb_set_range(area_t *a, size_t from, size_t to, unsigned kind) {
    while (from < to && from % 4 != 0) {
        atb_set(a, from++, kind);
    }
    if (to - from >= 4) {
        size_t n_bytes = (to - from) / 4;
        memset(&a->gc_alloc_table_start[from / 4], static_cast<int>(kind * 0x55), n_bytes);
        from += n_bytes * 4;
    }
    while (from < to) {
        atb_set(a, from++, kind);
    }
}

static inline bool bit_get(const uint8_t *table, size_t b) { return (table[b / 8] >> (b % 8)) & 1; }
static inline void bit_set(uint8_t *table, size_t b) { table[b / 8] |= static_cast<uint8_t>(1u << (b % 8)); }
static inline void bit_clear(uint8_t *table, size_t b) { table[b / 8] &= static_cast<uint8_t>(~(1u << (b % 8))); }

static inline uint8_t *block_ptr(const area_t *a, size_t b) { return a->gc_pool_start + b * BYTES_PER_BLOCK; }
static inline size_t block_of(const area_t *a, const void *p) {
    return (static_cast<const uint8_t *>(p) - a->gc_pool_start) / BYTES_PER_BLOCK;
}

// The span from the lowest pool start to the highest pool end of all areas,
// so that most words that point nowhere near the heap are refused at once.
static const uint8_t *heap_span_lo;
static const uint8_t *heap_span_hi;

// The area the last lookup by address found; pointers met together (by a
// scan, or an object and its parts) mostly lie in one area.
static area_t *last_found_area;

static void heap_span_update() {
    heap_span_lo = nullptr;
    heap_span_hi = nullptr;
    last_found_area = nullptr;
    for (area_t *a = &MEM(area); a != nullptr; a = a->next) {
        if (a->gc_pool_start == a->gc_pool_end) {
            continue;
        }
        if (heap_span_lo == nullptr || a->gc_pool_start < heap_span_lo) {
            heap_span_lo = a->gc_pool_start;
        }
        if (a->gc_pool_end > heap_span_hi) {
            heap_span_hi = a->gc_pool_end;
        }
    }
}

static inline area_t *area_of(const void *ptr) {
    const uint8_t *p = static_cast<const uint8_t *>(ptr);
    if (p < heap_span_lo || p >= heap_span_hi) {
        return nullptr;
    }
    area_t *last = last_found_area;
    if (last != nullptr && p >= last->gc_pool_start && p < last->gc_pool_end) {
        return last;
    }
    for (area_t *a = &MEM(area); a != nullptr; a = a->next) {
        if (p >= a->gc_pool_start && p < a->gc_pool_end) {
            last_found_area = a;
            return a;
        }
    }
    return nullptr;
}

// The area and block of a pointer that designates a head (marked or not), or null.
static inline area_t *head_of(const void *ptr, size_t *block) {
    if ((reinterpret_cast<uintptr_t>(ptr) & (BYTES_PER_BLOCK - 1)) != 0) {
        return nullptr;
    }
    area_t *a = area_of(ptr);
    if (a == nullptr) {
        return nullptr;
    }
    size_t b = block_of(a, ptr);
    unsigned kind = atb_get(a, b);
    if (kind != AT_HEAD && kind != AT_MARK) {
        return nullptr;
    }
    *block = b;
    return a;
}

// Blocks in the allocation that starts at head block b.
static size_t run_length(const area_t *a, size_t b) {
    size_t end = b + 1;
    size_t limit = area_blocks(a);
    while (end < limit && atb_get(a, end) == AT_TAIL) {
        end++;
        // Whole table bytes of tails at a time.
        while (end % 4 == 0 && end + 4 <= limit && a->gc_alloc_table_start[end / 4] == 0xaa) {
            end += 4;
        }
    }
    return end - b;
}

// ---- Run hints ----------------------------------------------------------------
// Multi-block allocations do not move an area's hint, so without help each one
// would scan every used block from that hint. Beside the areas we keep, for a
// few allocation sizes n per area, a block before which no free run of n or
// more blocks lies wholly (and whose preceding block is in use). A search for
// m blocks may start at the latest such block with n <= m. This only skips
// table entries that cannot hold the run: first-fit results are unchanged.

constexpr size_t RUN_HINT_AREAS = 8;
constexpr size_t RUN_HINTS = 8;

struct run_hint_t {
    size_t n;      // 0: unused
    size_t start;  // block
};

struct area_run_hints_t {
    const area_t *area;  // null: unused
    run_hint_t hints[RUN_HINTS];
    size_t next_victim;
};

static area_run_hints_t run_hints[RUN_HINT_AREAS];

static void run_hints_reset() { memset(run_hints, 0, sizeof(run_hints)); }

static area_run_hints_t *run_hints_of(const area_t *a, bool create) {
    area_run_hints_t *free_slot = nullptr;
    for (area_run_hints_t &h : run_hints) {
        if (h.area == a) {
            return &h;
        }
        if (h.area == nullptr && free_slot == nullptr) {
            free_slot = &h;
        }
    }
    if (create && free_slot != nullptr) {
        free_slot->area = a;
    }
    return create ? free_slot : nullptr;
}

// The first table byte a search for n blocks in the area needs to look at.
static size_t run_search_start(const area_t *a, size_t n) {
    size_t start = a->gc_last_free_atb_index * 4;
    if (n > 1) {
        if (const area_run_hints_t *h = run_hints_of(a, false)) {
            for (const run_hint_t &e : h->hints) {
                if (e.n != 0 && e.n <= n && e.start > start) {
                    start = e.start;
                }
            }
        }
    }
    return start / 4;
}

// After a first-fit search for n blocks ended at `end` (the run's last block,
// or the area's end when nothing fitted): no run of n blocks lies before it.
static void run_hint_learn(const area_t *a, size_t n, size_t end) {
    if (n < 2) {
        return;
    }
    area_run_hints_t *h = run_hints_of(a, true);
    if (h == nullptr) {
        return;
    }
    for (run_hint_t &e : h->hints) {
        if (e.n == n) {
            e.start = end > e.start ? end : e.start;
            return;
        }
    }
    run_hint_t &victim = h->hints[h->next_victim];
    h->next_victim = (h->next_victim + 1) % RUN_HINTS;
    victim.n = n;
    victim.start = end;
}

// Blocks were freed at or after the area's (already lowered) one-block hint.
static void run_hints_lower(const area_t *a) {
    if (area_run_hints_t *h = run_hints_of(a, false)) {
        size_t floor = a->gc_last_free_atb_index * 4;
        for (run_hint_t &e : h->hints) {
            if (e.start > floor) {
                e.start = floor;
            }
        }
    }
}

// ---- Areas ------------------------------------------------------------------

// Lays out an area over [start, end): tables at start (an ATB byte covers 4
// blocks: 1 ATB byte + half an FTB byte + half a CTB byte + 64 pool bytes =
// 528 bits), pool at the end.
static void area_init(area_t *a, uint8_t *start, uint8_t *end) {
    memset(a, 0, sizeof(*a));
    end = reinterpret_cast<uint8_t *>(reinterpret_cast<uintptr_t>(end) & ~(BYTES_PER_BLOCK - 1));
    size_t range = end > start ? static_cast<size_t>(end - start) : 0;
    // A range too small for one ATB byte and its tables gives an empty area.
    size_t atb_len = range > 1 ? ((range - 1) * 8) / 528 : 0;
    size_t side_len = (atb_len * 4 + 7) / 8;
    while (atb_len > 0 && atb_len + 1 + 2 * side_len > range - 64 * atb_len) {
        atb_len--;
        side_len = (atb_len * 4 + 7) / 8;
    }
    a->gc_alloc_table_start = start;
    a->gc_alloc_table_byte_len = atb_len;
    a->gc_finaliser_table_start = start + atb_len + 1;
    a->gc_collect_table_start = a->gc_finaliser_table_start + side_len;
    a->gc_pool_end = end;
    a->gc_pool_start = end - 64 * atb_len;
    om_assert(a->gc_collect_table_start + side_len <= a->gc_pool_start || atb_len == 0);
    memset(start, 0, a->gc_pool_start - start);
}

void gc_init(void *start, void *end) {
    area_init(&MEM(area), static_cast<uint8_t *>(start), static_cast<uint8_t *>(end));
    LOCK_DEPTH = 0;
    MEM(gc_last_free_area) = &MEM(area);
    MEM(gc_auto_collect_enabled) = 1;
    MEM(gc_stack_overflow) = 0;
    run_hints_reset();
    heap_span_update();
}

void gc_add(void *start, void *end) {
    area_t *a = static_cast<area_t *>(start);
    area_init(a, static_cast<uint8_t *>(start) + sizeof(area_t), static_cast<uint8_t *>(end));
    area_t *last = &MEM(area);
    while (last->next != nullptr) {
        last = last->next;
    }
    last->next = a;
    heap_span_update();
}

size_t gc_area_size_for_blocks(size_t n_blocks) {
    size_t b = (n_blocks + 3) & ~static_cast<size_t>(3);
    size_t bytes = b * BYTES_PER_BLOCK + b / 4 + 2 * ((b + 7) / 8) + sizeof(area_t) + 32;
    return bytes & ~(BYTES_PER_BLOCK - 1);
}

void gc_deinit() {
    gc_sweep_all();
    memset(&MEM(area), 0, sizeof(MEM(area)));
    MEM(gc_last_free_area) = nullptr;
    heap_span_update();
}

bool gc_alloc_possible() { return MEM(area).gc_pool_start != nullptr; }

bool gc_ptr_on_heap(const void *ptr) { return area_of(ptr) != nullptr; }

void gc_lock() { LOCK_DEPTH += 2; }
void gc_unlock() { LOCK_DEPTH -= 2; }
bool gc_is_locked() { return LOCK_DEPTH != 0; }

size_t gc_get_max_new_split() { return port_heap_get_largest_free_size(); }

// ---- Allocation ---------------------------------------------------------------

static inline bool atb_byte_all_used(uint8_t v) { return ((v | (v >> 1)) & 0x55) == 0x55; }
static inline bool atb_word_all_used(uint32_t w) { return ((w | (w >> 1)) & 0x55555555u) == 0x55555555u; }

// First fit of n blocks in the area from its hint; the last block of the run,
// or -1. Runs of four table bytes that are wholly used, or wholly free inside a
// run still too short, are stepped over a word at a time.
static ptrdiff_t find_run(const area_t *a, size_t n) {
    size_t n_free = 0;
    const uint8_t *atb = a->gc_alloc_table_start;
    size_t len = a->gc_alloc_table_byte_len;
    for (size_t i = run_search_start(a, n); i < len; i++) {
        if (i + 4 <= len) {
            uint32_t w;
            memcpy(&w, atb + i, sizeof(w));
            if (atb_word_all_used(w)) {
                n_free = 0;
                i += 3;
                continue;
            }
            if (w == 0 && n_free + 16 < n) {
                n_free += 16;
                i += 3;
                continue;
            }
        }
        uint8_t v = atb[i];
        if (v == 0 && n_free + 4 < n) {
            n_free += 4;
            continue;
        }
        if (atb_byte_all_used(v)) {
            n_free = 0;
            continue;
        }
        for (unsigned j = 0; j < 4; j++) {
            if (((v >> (2 * j)) & 3) == AT_FREE) {
                if (++n_free >= n) {
                    return static_cast<ptrdiff_t>(i * 4 + j);
                }
            } else {
                n_free = 0;
            }
        }
    }
    return -1;
}

// First fit of one block from the area's hint (no free block lies before it):
// the first free table entry, found sixteen blocks (a table word) at a time.
// A pair of bits is free when both are clear; the table is little-endian, so
// bit 2k of a word read at byte i is block 4i + k.
static ptrdiff_t find_one(const area_t *a) {
    const uint8_t *atb = a->gc_alloc_table_start;
    size_t len = a->gc_alloc_table_byte_len;
    size_t i = a->gc_last_free_atb_index;
    for (; i + 4 <= len; i += 4) {
        uint32_t w;
        memcpy(&w, atb + i, sizeof(w));
        uint32_t free_pairs = ~(w | (w >> 1)) & 0x55555555u;
        if (free_pairs != 0) {
            return static_cast<ptrdiff_t>(i * 4 + static_cast<size_t>(__builtin_ctz(free_pairs)) / 2);
        }
    }
    for (; i < len; i++) {
        unsigned free_pairs = ~(atb[i] | (atb[i] >> 1)) & 0x55u;
        if (free_pairs != 0) {
            return static_cast<ptrdiff_t>(i * 4 + static_cast<size_t>(__builtin_ctz(free_pairs)) / 2);
        }
    }
    return -1;
}

static void *take_run(area_t *a, size_t end_block, size_t n, unsigned flags) {
    size_t start = end_block + 1 - n;
    if (n == 1) {
        MEM(gc_last_free_area) = a;
        a->gc_last_free_atb_index = (end_block + 1) / 4;
    }
    if (end_block > a->gc_last_used_block) {
        a->gc_last_used_block = end_block;
    }
    atb_set(a, start, AT_HEAD);
    uint8_t *p = block_ptr(a, start);
    if (n == 1) {
        memset(p, 0, BYTES_PER_BLOCK);
    } else {
        atb_set_range(a, start + 1, end_block + 1, AT_TAIL);
        memset(p, 0, n * BYTES_PER_BLOCK);
    }
    if (flags & GC_ALLOC_FLAG_HAS_FINALISER) {
        // The type word stays null until the constructor sets it, so a finaliser
        // never runs on a half-built object.
        *reinterpret_cast<uintptr_t *>(p) = 0;
        bit_set(a->gc_finaliser_table_start, start);
    }
    if (flags & GC_ALLOC_FLAG_DO_NOT_COLLECT) {
        bit_clear(a->gc_collect_table_start, start);
    } else {
        bit_set(a->gc_collect_table_start, start);
    }
    return p;
}

static size_t total_blocks() {
    size_t total = 0;
    for (area_t *a = &MEM(area); a != nullptr; a = a->next) {
        total += area_blocks(a);
    }
    return total;
}

// Adds an area big enough for n blocks, roughly doubling the heap.
static bool grow_heap(size_t n) {
    size_t need = gc_area_size_for_blocks(n);
    size_t avail = gc_get_max_new_split();
    if (need > avail) {
        return false;
    }
    size_t size = gc_area_size_for_blocks(total_blocks());
    size = size < need ? need : size;
    size = size > avail ? avail : size;
    void *mem = port_malloc(size, false);
    if (mem == nullptr) {
        return false;
    }
    gc_add(mem, static_cast<uint8_t *>(mem) + size);
    return true;
}

static bool gc_stress = OM_GC_STRESS;

void gc_set_stress(bool on) { gc_stress = on; }

void *gc_alloc(size_t n_bytes, unsigned alloc_flags) {
    size_t n = n_bytes / BYTES_PER_BLOCK + (n_bytes % BYTES_PER_BLOCK != 0);
    if (n == 0 || LOCK_DEPTH != 0) {
        return nullptr;
    }
    if (MEM(gc_last_free_area) == nullptr) {
        reset_into_safe_mode(SAFE_MODE_GC_ALLOC_OUTSIDE_VM);
    }
    if (gc_stress && MEM(gc_auto_collect_enabled)) {
        gc_collect();
    }
    bool collected = !MEM(gc_auto_collect_enabled);
    bool added = false;
    for (;;) {
        for (area_t *a = MEM(gc_last_free_area); a != nullptr; a = a->next) {
            ptrdiff_t end = n == 1 ? find_one(a) : find_run(a, n);
            if (end >= 0) {
                run_hint_learn(a, n, static_cast<size_t>(end) + 1);
                return take_run(a, static_cast<size_t>(end), n, alloc_flags);
            }
            run_hint_learn(a, n, area_blocks(a));
            if (n == 1) {
                a->gc_last_free_atb_index = a->gc_alloc_table_byte_len;
            }
        }
        if (!collected) {
            gc_collect();
            collected = true;
        } else if (!added && grow_heap(n)) {
            added = true;
        } else {
            return nullptr;
        }
    }
}

// Pulls the search start and the area's hint back for blocks freed from `block`.
// Areas before the search start had no free block when it moved past them, so
// a block freed in any area but the search start's own sends it back to the
// first area; one freed in that area only lowers the area's hint.
static void note_freed(area_t *a, size_t block) {
    if (a != MEM(gc_last_free_area)) {
        MEM(gc_last_free_area) = &MEM(area);
    }
    if (block / 4 < a->gc_last_free_atb_index) {
        a->gc_last_free_atb_index = block / 4;
    }
    run_hints_lower(a);
}

void gc_free(void *ptr) {
    if (ptr == nullptr || LOCK_DEPTH >= 2) {
        return;
    }
    size_t b;
    area_t *a = head_of(ptr, &b);
    om_assert(a != nullptr);
    if (a == nullptr) {
        return;
    }
    bit_clear(a->gc_finaliser_table_start, b);
    note_freed(a, b);
    size_t len = run_length(a, b);
    atb_set_range(a, b, b + len, AT_FREE);
}

size_t gc_nbytes(const void *ptr) {
    size_t b;
    area_t *a = head_of(ptr, &b);
    return a ? run_length(a, b) * BYTES_PER_BLOCK : 0;
}

void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move) {
    if (ptr == nullptr) {
        return gc_alloc(n_bytes, 0);
    }
    if (n_bytes == 0) {
        gc_free(ptr);
        return nullptr;
    }
    if (LOCK_DEPTH != 0) {
        return nullptr;
    }
    size_t b;
    area_t *a = head_of(ptr, &b);
    om_assert(a != nullptr);
    if (a == nullptr) {
        return nullptr;
    }
    size_t new_blocks = n_bytes / BYTES_PER_BLOCK + (n_bytes % BYTES_PER_BLOCK != 0);
    size_t limit = area_blocks(a);
    size_t n_blocks = run_length(a, b);
    size_t n_free = 0;
    for (size_t i = b + n_blocks; i < limit && n_blocks + n_free < new_blocks; i++) {
        if (atb_get(a, i) != AT_FREE) {
            break;
        }
        n_free++;
    }
    if (new_blocks == n_blocks) {
        return ptr;
    }
    if (new_blocks < n_blocks) {
        atb_set_range(a, b + new_blocks, b + n_blocks, AT_FREE);
        note_freed(a, b + new_blocks);
        return ptr;
    }
    if (n_blocks + n_free >= new_blocks) {
        atb_set_range(a, b + n_blocks, b + new_blocks, AT_TAIL);
        if (b + new_blocks - 1 > a->gc_last_used_block) {
            a->gc_last_used_block = b + new_blocks - 1;
        }
        memset(block_ptr(a, b + n_blocks), 0, (new_blocks - n_blocks) * BYTES_PER_BLOCK);
        return ptr;
    }
    if (!allow_move) {
        return nullptr;
    }
    unsigned flags = 0;
    if (bit_get(a->gc_finaliser_table_start, b)) {
        flags |= GC_ALLOC_FLAG_HAS_FINALISER;
    }
    if (!bit_get(a->gc_collect_table_start, b)) {
        flags |= GC_ALLOC_FLAG_DO_NOT_COLLECT;
    }
    void *fresh = gc_alloc(n_bytes, flags);
    if (fresh == nullptr) {
        return nullptr;
    }
    memcpy(fresh, ptr, n_blocks * BYTES_PER_BLOCK);
    gc_free(ptr);
    return fresh;
}

// ---- Marking --------------------------------------------------------------------

// True when a word could designate a block: aligned and inside the span of
// the pools. Most words a scan meets fail this, so it is tested inline before
// the full lookup.
static inline bool may_be_block(const void *word) {
    const uint8_t *p = static_cast<const uint8_t *>(word);
    return (reinterpret_cast<uintptr_t>(p) & (BYTES_PER_BLOCK - 1)) == 0 && p >= heap_span_lo && p < heap_span_hi;
}

// Marks the unmarked head a word designates; false when the word designates none.
static bool mark_if_head(void *word, area_t **area_out, size_t *block_out) {
    size_t b;
    area_t *a = head_of(word, &b);
    if (a == nullptr || atb_get(a, b) != AT_HEAD) {
        return false;
    }
    atb_set(a, b, AT_MARK);
    *area_out = a;
    *block_out = b;
    return true;
}

// The lowest address of a block marked while the mark stack was full (and so
// left unexpanded): the rescan after an overflow need not look below it.
static const uint8_t *overflow_lo;

static void note_overflow(const area_t *a, size_t b) {
    MEM(gc_stack_overflow) = 1;
    const uint8_t *p = block_ptr(a, b);
    if (p < overflow_lo) {
        overflow_lo = p;
    }
}

// Expands block b of area a and everything reachable from it.
static void mark_subtree(area_t *a, size_t b) {
    size_t sp = 0;
    for (;;) {
        size_t len = run_length(a, b);
        om_assert(block_ptr(a, b + len) <= a->gc_pool_end);
        if (bit_get(a->gc_collect_table_start, b)) {
            void **words = reinterpret_cast<void **>(block_ptr(a, b));
            size_t n_words = len * BYTES_PER_BLOCK / sizeof(void *);
            for (size_t i = 0; i < n_words; i++) {
                area_t *ca;
                size_t cb;
                if (may_be_block(words[i]) && mark_if_head(words[i], &ca, &cb)) {
                    if (sp < OM_GC_STACK_SIZE) {
                        MEM(gc_block_stack)[sp] = cb;
                        MEM(gc_area_stack)[sp] = ca;
                        sp++;
                    } else {
                        note_overflow(ca, cb);
                    }
                }
            }
        }
        if (sp == 0) {
            return;
        }
        sp--;
        b = MEM(gc_block_stack)[sp];
        a = MEM(gc_area_stack)[sp];
    }
}

// Stack words and redzones are read on purpose: the scan is conservative.
__attribute__((no_sanitize("address"))) void gc_collect_root(void **ptrs, size_t len) {
    for (size_t i = 0; i < len; i++) {
        area_t *a;
        size_t b;
        if (may_be_block(ptrs[i]) && mark_if_head(ptrs[i], &a, &b)) {
            mark_subtree(a, b);
        }
    }
}

void gc_collect_ptr(void *ptr) { gc_collect_root(&ptr, 1); }

void gc_collect_start() {
    om_assert((LOCK_DEPTH & 1) == 0);
    LOCK_DEPTH |= 1;
    MEM(gc_stack_overflow) = 0;
    overflow_lo = reinterpret_cast<const uint8_t *>(UINTPTR_MAX);
    void **first = reinterpret_cast<void **>(&OM_STATE_THREAD(dict_locals));
    void **last = reinterpret_cast<void **>(&OM_STATE_VM(qstr_last_chunk));
    gc_collect_root(first, last - first);
    void **py_start = reinterpret_cast<void **>(OM_STATE_THREAD(pystack_start));
    void **py_cur = reinterpret_cast<void **>(OM_STATE_THREAD(pystack_cur));
    if (py_start != nullptr && py_cur > py_start) {
        gc_collect_root(py_start, py_cur - py_start);
    }
}

// Captures the callee-saved registers (unmangled, unlike a jmp_buf) in this
// frame and scans from here to the top of the interpreter's native stack.
__attribute__((noinline, no_sanitize("address"))) void gc_collect_regs_and_stack() {
    uintptr_t regs[10] = {};
#if defined(__i386__)
    __asm__ volatile("movl %%ebx, 0(%0)\n\tmovl %%esi, 4(%0)\n\tmovl %%edi, 8(%0)\n\t"
                     "movl %%ebp, 12(%0)\n\tmovl %%esp, 16(%0)\n\tmovl %%ecx, 20(%0)"
                     :
                     : "r"(regs)
                     : "memory");
#elif defined(__arm__)
    __asm__ volatile("stmia %0, {r4-r11, r13}\n\tstr r12, [%0, #36]" : : "r"(regs) : "memory");
#else
    __builtin_unwind_init();
#endif
    void **from = reinterpret_cast<void **>(regs);
    void **top = reinterpret_cast<void **>(OM_STATE_THREAD(stack_top));
    if (top > from) {
        gc_collect_root(from, top - from);
    }
}

static void run_finaliser(uint8_t *obj_ptr) {
    om_obj_t obj = obj_ptr;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        om_obj_t dest[2];
        om_load_method_maybe(obj, OM_QSTR___del__, dest);
        if (dest[0] != OM_NO_OBJ) {
            om_call_function_1_protected(dest[0], dest[1] != OM_NO_OBJ ? dest[1] : obj);
        }
        nlr_pop();
    } else {
        // A failing lookup must not leave the collection half done.
        om_obj_print_exception(&om_plat_print, static_cast<om_obj_t>(nlr.ret_val));
    }
}

// Runs __del__ of every unmarked head with a finaliser bit, in every area,
// before anything is swept, so finalisers may still read other garbage.
static void run_finalisers() {
    for (area_t *a = &MEM(area); a != nullptr; a = a->next) {
        if (a->gc_alloc_table_byte_len == 0) {
            continue;
        }
        const uint8_t *ftb = a->gc_finaliser_table_start;
        for (size_t b = 0; b <= a->gc_last_used_block; b++) {
            if (b % 32 == 0 && b + 32 <= a->gc_last_used_block + 1) {
                uint32_t w;
                memcpy(&w, ftb + b / 8, sizeof(w));
                if (w == 0) {
                    b += 31;  // no finaliser among these 32 blocks
                    continue;
                }
            }
            if (b % 8 == 0 && ftb[b / 8] == 0) {
                b += 7;  // no finaliser among these eight blocks
                continue;
            }
            if (!bit_get(ftb, b) || atb_get(a, b) != AT_HEAD) {
                continue;
            }
            uint8_t *p = block_ptr(a, b);
            if (*reinterpret_cast<uintptr_t *>(p) != 0) {
                run_finaliser(p);
            }
            bit_clear(a->gc_finaliser_table_start, b);
        }
    }
}

// Sweeping one block: a marked head is kept (unmarked again), an unmarked head
// starts a garbage run, a tail goes with the run it belongs to. Answers the
// new kind; `used` tells whether the block is still allocated.
static constexpr unsigned sweep_block(unsigned kind, bool *in_garbage, bool *used) {
    *used = false;
    switch (kind) {
        case AT_MARK:
            *in_garbage = false;
            *used = true;
            return AT_HEAD;
        case AT_HEAD:
            *in_garbage = true;
            return AT_FREE;
        case AT_TAIL:
            if (*in_garbage) {
                return AT_FREE;
            }
            *used = true;
            return AT_TAIL;
        default:
            *in_garbage = false;
            return AT_FREE;
    }
}

// The sweep of a whole table byte (four blocks) for each byte value and each
// state of the garbage run coming into it, so that the sweep costs one table
// load per four blocks.
struct sweep_step_t {
    uint8_t atb;        // the byte after the sweep
    bool in_garbage;    // a garbage run continues into the next byte
    int8_t last_used;   // the highest of the four blocks still allocated, or -1
};

struct sweep_table_t {
    sweep_step_t steps[2][256];
};

static constexpr sweep_table_t make_sweep_table() {
    sweep_table_t t{};
    for (unsigned g = 0; g < 2; g++) {
        for (unsigned v = 0; v < 256; v++) {
            sweep_step_t step{0, g != 0, -1};
            for (unsigned j = 0; j < 4; j++) {
                bool used = false;
                unsigned kind = sweep_block((v >> (2 * j)) & 3, &step.in_garbage, &used);
                step.atb = static_cast<uint8_t>(step.atb | (kind << (2 * j)));
                if (used) {
                    step.last_used = static_cast<int8_t>(j);
                }
            }
            t.steps[g][v] = step;
        }
    }
    return t;
}

static constexpr sweep_table_t SWEEP_TABLE = make_sweep_table();

static void sweep() {
    for (area_t *a = &MEM(area); a != nullptr; a = a->next) {
        if (a->gc_alloc_table_byte_len == 0) {
            continue;
        }
        size_t last_used = 0;
        bool in_garbage = false;
        uint8_t *atb = a->gc_alloc_table_start;
        // Whole table bytes up to gc_last_used_block, then its own byte block by block.
        size_t end_block = a->gc_last_used_block + 1;
        size_t whole = end_block / 4;
        for (size_t i = 0; i < whole; i++) {
            const sweep_step_t &step = SWEEP_TABLE.steps[in_garbage][atb[i]];
            atb[i] = step.atb;
            in_garbage = step.in_garbage;
            if (step.last_used >= 0) {
                last_used = i * 4 + static_cast<size_t>(step.last_used);
            }
        }
        for (size_t b = whole * 4; b < end_block; b++) {
            bool used = false;
            atb_set(a, b, sweep_block(atb_get(a, b), &in_garbage, &used));
            if (used) {
                last_used = b;
            }
        }
        a->gc_last_used_block = last_used;
    }
}

static bool area_is_empty(const area_t *a) {
    for (size_t i = 0; i < a->gc_alloc_table_byte_len; i++) {
        if (a->gc_alloc_table_start[i] != 0) {
            return false;
        }
    }
    return true;
}

static void release_empty_areas() {
    area_t *prev = &MEM(area);
    while (prev->next != nullptr) {
        area_t *a = prev->next;
        if (area_is_empty(a)) {
            prev->next = a->next;
            port_free(a);
        } else {
            prev = a;
        }
    }
    heap_span_update();
}

static void finish_collection() {
    release_empty_areas();
    MEM(gc_last_free_area) = &MEM(area);
    for (area_t *a = &MEM(area); a != nullptr; a = a->next) {
        a->gc_last_free_atb_index = 0;
    }
    run_hints_reset();
    LOCK_DEPTH &= ~1u;
}

// Expands every marked head of the area from block `from` (a multiple of 4) up
// to its last used block; table bytes without a marked head are passed over.
static void rescan_marked(area_t *a, size_t from) {
    const uint8_t *atb = a->gc_alloc_table_start;
    size_t end = a->gc_last_used_block + 1;
    for (size_t b = from; b < end; b += 4) {
        uint8_t v = atb[b / 4];
        if ((v & (v >> 1) & 0x55) == 0) {
            continue;  // no entry of these four is 3, a marked head
        }
        for (size_t j = b; j < b + 4 && j < end; j++) {
            if (atb_get(a, j) == AT_MARK) {
                mark_subtree(a, j);
            }
        }
    }
}

void gc_collect_end() {
    // Blocks left unexpanded by a full mark stack get expanded now, by
    // expanding again every marked head from the lowest of them on (in every
    // area, areas being contiguous address ranges); that may overflow again.
    while (MEM(gc_stack_overflow)) {
        MEM(gc_stack_overflow) = 0;
        const uint8_t *lo = overflow_lo;
        overflow_lo = reinterpret_cast<const uint8_t *>(UINTPTR_MAX);
        for (area_t *a = &MEM(area); a != nullptr; a = a->next) {
            if (a->gc_pool_end <= lo || a->gc_alloc_table_byte_len == 0) {
                continue;
            }
            size_t from = lo > a->gc_pool_start ? block_of(a, lo) : 0;
            rescan_marked(a, from & ~static_cast<size_t>(3));
        }
    }
    run_finalisers();
    sweep();
    finish_collection();
}

void gc_sweep_all() {
    LOCK_DEPTH |= 1;
    run_finalisers();
    sweep();
    finish_collection();
}

// ---- Statistics -------------------------------------------------------------------

void gc_info(gc_info_t *info) {
    memset(info, 0, sizeof(*info));
    for (area_t *a = &MEM(area); a != nullptr; a = a->next) {
        size_t n = area_blocks(a);
        info->total += a->gc_pool_end - a->gc_pool_start;
        size_t run_free = 0;
        size_t b = 0;
        while (b < n) {
            unsigned kind = atb_get(a, b);
            if (kind == AT_FREE) {
                info->free++;
                run_free++;
                if (run_free > info->max_free) {
                    info->max_free = run_free;
                }
                b++;
                continue;
            }
            run_free = 0;
            size_t len = kind == AT_TAIL ? 1 : run_length(a, b);
            info->used += len;
            if (kind != AT_TAIL) {
                info->num_1block += len == 1;
                info->num_2block += len == 2;
                if (len > info->max_block) {
                    info->max_block = len;
                }
            }
            b += len;
        }
    }
    info->used *= BYTES_PER_BLOCK;
    info->free *= BYTES_PER_BLOCK;
    info->max_new_split = gc_get_max_new_split();
}
