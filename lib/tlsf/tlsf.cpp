// lib/tlsf/tlsf.cpp: the two-level segregated-fit allocator.
//
// Blocks. A pool is a run of blocks closed by an end marker (a header with
// span 0, marked used). A block starts with one 32-bit header word: its span
// (the bytes from this header to the next block's header, a multiple of 8)
// with two flags in the low bits, FREE and PREV_FREE. The payload follows the
// header, so the usable size is span - 4. Headers sit at addresses that are
// 4 mod 8, so every payload is 8-byte aligned.
//
//   used block:  [span|flags][payload ...................................]
//   free block:  [span|flags][next_free][prev_free] ...        [back link]
//
// The last word of a free block points back at the block; the next block
// reads it, when its PREV_FREE flag says it may, to find its physical
// predecessor in O(1). A used block's last word is payload.
//
// Classes. A span s belongs to class (fl, sl):
//   s < 256:   fl = 0,      sl = s / 8
//   s >= 256:  fl = f - 7,  sl = (s >> (f - 5)) - 32,  where f = floor(log2 s)
// Level fl > 0 covers [2^(fl+7), 2^(fl+8)) in 32 equal steps of 2^(fl+2)
// bytes; levels 0 and 1 step by 8, the alignment, so their classes are exact.
// Each class has a doubly linked list of free blocks; bit sl of sl_bitmap[fl]
// marks a non-empty list and bit fl of fl_bitmap a level with any.
//
// Good fit. malloc rounds the span it needs up to the next class boundary
// before searching, so every block in that class or above is large enough and
// the head of the first non-empty list found by the bitmaps can be taken
// without a walk. The cost is that a block less than one step larger than the
// need can be passed over; tlsf_fit_size states exactly what a block serves.
//
// Invariants: no two free blocks are physical neighbours (free merges at
// once); a block's FREE flag equals its successor's PREV_FREE flag, and a free
// block's back link points at it; every free block is on exactly the list of
// its class; a bitmap bit is set exactly when its list or level is non-empty.
#include "lib/tlsf/tlsf.h"

#include <cassert>
#include <cstdint>
#include <cstring>

static_assert(sizeof(void *) == 4 && sizeof(size_t) == 4, "laid out for a 32-bit target");

namespace {

constexpr size_t kAlign = 8;                       // of every payload
constexpr unsigned kAlignLog = 3;
constexpr size_t kHeader = 4;                      // the span word before a payload
constexpr unsigned kSlLog = 5;
constexpr unsigned kSlCount = 1u << kSlLog;        // one bit each in a 32-bit map
constexpr unsigned kLinearLog = kSlLog + kAlignLog;
constexpr size_t kLinearSpan = size_t(1) << kLinearLog;  // spans below share level 0
// Header, two list links and the back link.
constexpr size_t kMinSpan = 16;
// The largest pool served: keeps span arithmetic clear of 32-bit overflow.
constexpr size_t kMaxPool = size_t(1) << 31;
// Levels needed for spans up to kMaxPool.
constexpr unsigned kFlMax = 31 - kLinearLog + 2;
static_assert(kFlMax <= 32, "first-level bitmap is one word");

constexpr size_t kFree = 1;
constexpr size_t kPrevFree = 2;
constexpr size_t kFlagMask = kAlign - 1;

struct Block {
    size_t word;        // span | flags
    Block *next_free;   // free blocks only: the payload's first words
    Block *prev_free;
};
static_assert(sizeof(Block) == kMinSpan - kHeader);

// The list heads follow this record: sl_bitmap[fl_count], then
// heads[fl_count][kSlCount], so a structure sized for a small pool is small.
struct Control {
    uint32_t fl_bitmap;
    uint32_t fl_count;
    size_t max_pool;
    Block *first_pool;
};

struct Class {
    unsigned fl, sl;
};

uintptr_t align_up(uintptr_t x, size_t a) { return (x + a - 1) & ~uintptr_t(a - 1); }
size_t align_down(size_t x, size_t a) { return x & ~(a - 1); }
unsigned log2_floor(size_t x) { return 31 - unsigned(__builtin_clz(x)); }

size_t span_of(const Block *b) { return b->word & ~kFlagMask; }
bool is_free(const Block *b) { return b->word & kFree; }
bool is_prev_free(const Block *b) { return b->word & kPrevFree; }
void set_span(Block *b, size_t span) { b->word = span | (b->word & kFlagMask); }

Block *block_at(uintptr_t addr) { return reinterpret_cast<Block *>(addr); }
Block *next_phys(const Block *b) { return block_at(reinterpret_cast<uintptr_t>(b) + span_of(b)); }
// The last word of b's physical predecessor.
Block *&back_link(Block *b) { return reinterpret_cast<Block **>(b)[-1]; }
Block *prev_phys(Block *b) {
    assert(is_prev_free(b));
    return back_link(b);
}
void *payload_of(Block *b) { return reinterpret_cast<char *>(b) + kHeader; }
Block *block_of(void *ptr) { return reinterpret_cast<Block *>(static_cast<char *>(ptr) - kHeader); }

// Flags b free and tells its successor, which may now find b through the back link.
void mark_free(Block *b) {
    b->word |= kFree;
    Block *next = next_phys(b);
    next->word |= kPrevFree;
    back_link(next) = b;
}

void mark_used(Block *b) {
    b->word &= ~kFree;
    next_phys(b)->word &= ~kPrevFree;
}

Control *control_of(tlsf_t tlsf) { return static_cast<Control *>(tlsf); }
uint32_t *sl_bitmaps(Control *c) { return reinterpret_cast<uint32_t *>(c + 1); }
Block *&head(Control *c, Class k) {
    Block **heads = reinterpret_cast<Block **>(sl_bitmaps(c) + c->fl_count);
    return heads[k.fl * kSlCount + k.sl];
}
size_t control_bytes(unsigned fl_count) {
    return sizeof(Control) + fl_count * (sizeof(uint32_t) + kSlCount * sizeof(Block *));
}

Class class_of(size_t span) {
    if (span < kLinearSpan) return {0, unsigned(span >> kAlignLog)};
    unsigned f = log2_floor(span);
    return {f - kLinearLog + 1, unsigned(span >> (f - kSlLog)) - kSlCount};
}

// The smallest span of class k.
size_t class_floor(Class k) {
    if (k.fl == 0) return size_t(k.sl) << kAlignLog;
    return size_t(kSlCount + k.sl) << (k.fl + kLinearLog - 1 - kSlLog);
}

// The class where the search for `span` bytes starts: the span rounded up to
// a class boundary, so that every block filed there or higher is big enough.
Class search_class(size_t span) {
    if (span >= kLinearSpan) span += (size_t(1) << (log2_floor(span) - kSlLog)) - 1;
    return class_of(span);
}

// The span a request of `bytes` needs; 0 when no pool of this structure holds it.
size_t request_span(const Control *c, size_t bytes) {
    if (bytes > c->max_pool) return 0;
    size_t span = align_up(bytes + kHeader, kAlign);
    return span < kMinSpan ? kMinSpan : span;
}

void insert_free(Control *c, Block *b) {
    Class k = class_of(span_of(b));
    assert(k.fl < c->fl_count && span_of(b) >= kMinSpan);
    Block *&h = head(c, k);
    b->next_free = h;
    b->prev_free = nullptr;
    if (h) h->prev_free = b;
    h = b;
    c->fl_bitmap |= 1u << k.fl;
    sl_bitmaps(c)[k.fl] |= 1u << k.sl;
}

void remove_free(Control *c, Block *b) {
    Class k = class_of(span_of(b));
    if (b->next_free) b->next_free->prev_free = b->prev_free;
    if (b->prev_free) {
        b->prev_free->next_free = b->next_free;
        return;
    }
    Block *&h = head(c, k);
    assert(h == b);
    h = b->next_free;
    if (h) return;
    uint32_t &sl_map = sl_bitmaps(c)[k.fl];
    sl_map &= ~(1u << k.sl);
    if (!sl_map) c->fl_bitmap &= ~(1u << k.fl);
}

// The head of the first non-empty list at or above class k, or null.
Block *find_free(Control *c, Class k) {
    if (k.fl >= c->fl_count) return nullptr;
    uint32_t sl_map = sl_bitmaps(c)[k.fl] & (~0u << k.sl);
    if (!sl_map) {
        uint32_t fl_map = c->fl_bitmap & (~0u << (k.fl + 1));
        if (!fl_map) return nullptr;
        k.fl = unsigned(__builtin_ctz(fl_map));
        sl_map = sl_bitmaps(c)[k.fl];
    }
    k.sl = unsigned(__builtin_ctz(sl_map));
    return head(c, k);
}

// Takes b's free successor into b, if it has one.
void absorb_free_next(Control *c, Block *b) {
    Block *next = next_phys(b);
    if (!is_free(next)) return;
    remove_free(c, next);
    set_span(b, span_of(b) + span_of(next));
}

// Cuts the used block b down to `span`, when the rest can stand as a free
// block; the rest merges with a free successor.
void shrink_used(Control *c, Block *b, size_t span) {
    assert(!is_free(b) && span_of(b) >= span);
    size_t rest = span_of(b) - span;
    if (rest < kMinSpan) return;
    set_span(b, span);
    Block *tail = next_phys(b);
    tail->word = rest;  // its predecessor b is used
    absorb_free_next(c, tail);
    mark_free(tail);
    insert_free(c, tail);
}

void *move_block(tlsf_t tlsf, void *ptr, size_t size) {
    void *moved = tlsf_malloc(tlsf, size);
    if (!moved) return nullptr;
    memcpy(moved, ptr, tlsf_block_size(ptr));  // the old block is the smaller
    tlsf_free(tlsf, ptr);
    return moved;
}

}  // namespace

tlsf_t tlsf_create_with_pool(void *mem, size_t bytes, size_t max_bytes) {
    if (!mem) return nullptr;
    uintptr_t begin = reinterpret_cast<uintptr_t>(mem);
    uintptr_t at = align_up(begin, alignof(Control));
    size_t max_pool = max_bytes < kMaxPool ? max_bytes : kMaxPool;
    unsigned fl_count = class_of(max_pool).fl + 1;
    size_t used = (at - begin) + control_bytes(fl_count);
    if (bytes < used) return nullptr;

    Control *c = reinterpret_cast<Control *>(at);
    c->fl_bitmap = 0;
    c->fl_count = fl_count;
    c->max_pool = max_pool;
    memset(sl_bitmaps(c), 0, control_bytes(fl_count) - sizeof(Control));
    c->first_pool = static_cast<Block *>(tlsf_add_pool(c, reinterpret_cast<void *>(begin + used), bytes - used));
    return c->first_pool ? c : nullptr;
}

pool_t tlsf_get_pool(tlsf_t tlsf) { return control_of(tlsf)->first_pool; }

pool_t tlsf_add_pool(tlsf_t tlsf, void *mem, size_t bytes) {
    Control *c = control_of(tlsf);
    uintptr_t begin = reinterpret_cast<uintptr_t>(mem);
    if (!mem || bytes > c->max_pool || bytes > UINTPTR_MAX - begin) return nullptr;
    // The first header goes at 4 mod 8 so that its payload is aligned.
    uintptr_t first = align_up(begin + kHeader, kAlign) - kHeader;
    size_t lead = first - begin;
    if (bytes < lead + kMinSpan + kHeader) return nullptr;
    size_t span = align_down(bytes - lead - kHeader, kAlign);

    Block *b = block_at(first);
    b->word = span;  // nothing before it: PREV_FREE stays clear
    next_phys(b)->word = 0;  // the end marker: span 0, used
    mark_free(b);
    insert_free(c, b);
    return b;
}

void *tlsf_malloc(tlsf_t tlsf, size_t bytes) {
    Control *c = control_of(tlsf);
    size_t span = request_span(c, bytes);
    if (!span) return nullptr;
    Block *b = find_free(c, search_class(span));
    if (!b) return nullptr;
    remove_free(c, b);
    mark_used(b);
    shrink_used(c, b, span);
    void *ptr = payload_of(b);
    assert(reinterpret_cast<uintptr_t>(ptr) % kAlign == 0);
    return ptr;
}

void tlsf_free(tlsf_t tlsf, void *ptr) {
    if (!ptr) return;
    Control *c = control_of(tlsf);
    Block *b = block_of(ptr);
    assert(!is_free(b));
    if (is_prev_free(b)) {
        Block *prev = prev_phys(b);
        remove_free(c, prev);
        set_span(prev, span_of(prev) + span_of(b));
        b = prev;
    }
    absorb_free_next(c, b);
    mark_free(b);
    insert_free(c, b);
}

void *tlsf_realloc(tlsf_t tlsf, void *ptr, size_t size) {
    if (!ptr) return tlsf_malloc(tlsf, size);
    Control *c = control_of(tlsf);
    size_t span = request_span(c, size);
    if (!span) return nullptr;
    Block *b = block_of(ptr);
    assert(!is_free(b));
    if (span > span_of(b)) {
        Block *next = next_phys(b);
        if (!is_free(next) || span_of(b) + span_of(next) < span) return move_block(tlsf, ptr, size);
        absorb_free_next(c, b);
        next_phys(b)->word &= ~kPrevFree;  // it followed the absorbed free block
    }
    shrink_used(c, b, span);
    return ptr;
}

size_t tlsf_block_size(void *ptr) { return ptr ? span_of(block_of(ptr)) - kHeader : 0; }

void tlsf_walk_pool(pool_t pool, tlsf_walker walker, void *user) {
    for (Block *b = static_cast<Block *>(pool); b && span_of(b) != 0; b = next_phys(b))
        walker(payload_of(b), span_of(b) - kHeader, !is_free(b), user);
}

size_t tlsf_fit_size(tlsf_t tlsf, size_t size) {
    Control *c = control_of(tlsf);
    if (size < kMinSpan - kHeader || size > c->max_pool) return 0;
    // A size no block has counts as the next smaller block size.
    Class k = class_of(align_down(size + kHeader, kAlign));
    if (k.fl >= c->fl_count) return 0;
    // A request fits exactly when its span, rounded up to a class boundary,
    // reaches no higher than this block's class floor.
    return class_floor(k) - kHeader;
}

int tlsf_check(tlsf_t tlsf) {
    Control *c = control_of(tlsf);
    if (c->fl_bitmap >> (c->fl_count - 1) >> 1) return -1;
    int count = 0;
    for (unsigned fl = 0; fl < c->fl_count; ++fl) {
        uint32_t sl_map = sl_bitmaps(c)[fl];
        if (!sl_map != !(c->fl_bitmap & (1u << fl))) return -1;
        for (unsigned sl = 0; sl < kSlCount; ++sl) {
            Block *b = head(c, {fl, sl});
            if (!b != !(sl_map & (1u << sl))) return -1;
            for (Block *prev = nullptr; b; prev = b, b = b->next_free) {
                Class k = class_of(span_of(b));
                Block *next = next_phys(b);
                if (b->prev_free != prev || !is_free(b) || is_prev_free(b) || k.fl != fl || k.sl != sl ||
                    span_of(b) < kMinSpan || is_free(next) || !is_prev_free(next) || back_link(next) != b)
                    return -1;
                ++count;
            }
        }
    }
    return count;
}
