// tests/unit/tlsf_realloc.cpp: resizing. Growth into a free successor and
// every shrink stay in place; growth past a used or too small successor
// moves the contents and frees the old block; a failed resize leaves the
// block, its contents and the rest of the heap exactly as they were.
#include <cstring>

#include "tlsf_heap.h"

using namespace tlsf_test;

namespace {

void fill(void *p, size_t n) {
    for (size_t i = 0; i < n; ++i) static_cast<uint8_t *>(p)[i] = uint8_t(i * 13 + 5);
}
bool intact(const void *p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (static_cast<const uint8_t *>(p)[i] != uint8_t(i * 13 + 5)) return false;
    return true;
}

// The walked block whose payload is at `ptr`, or null.
const Walked *find(const HeapView &v, const void *ptr) {
    for (const Walked &b : v.blocks)
        if (b.ptr == ptr) return &b;
    return nullptr;
}

// a, b, c side by side at the start of a fresh pool, b freed: a can grow
// into b's bytes (and the header between them) but not into c.
TEST(TlsfRealloc, GrowsIntoFreeSuccessorElseMoves) {
    enum Expect { kInPlace, kMoves };
    struct Case {
        const char *name;
        long extra;  // bytes beyond a's bytes and b's whole block
        Expect expect;
    };
    const Case cases[] = {{"a little", -196, kInPlace},
                          {"all but a remnant too small to stand alone", -12, kInPlace},
                          {"all of b", 0, kInPlace},
                          {"one byte more than a and b hold", 1, kMoves}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SoloPool h(4096);
        ASSERT_NO_FATAL_FAILURE(h.open());
        void *a = tlsf_malloc(h.t, 100), *b = tlsf_malloc(h.t, 200), *guard = tlsf_malloc(h.t, 50);
        ASSERT_TRUE(a && b && guard);
        ASSERT_LT(a, b);
        ASSERT_LT(b, guard);
        size_t a_size = tlsf_block_size(a);
        size_t joined = a_size + 4 + tlsf_block_size(b);
        fill(a, a_size);
        tlsf_free(h.t, b);

        size_t want = size_t(long(joined) + c.extra);
        void *p = tlsf_realloc(h.t, a, want);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(intact(p, a_size));
        EXPECT_GE(tlsf_block_size(p), want);
        HeapView v = h.view();
        if (c.expect == kInPlace) {
            EXPECT_EQ(p, a);
            // What is left of b is free right after a, or a reaches the guard.
            const Walked *next = find(v, static_cast<uint8_t *>(a) + tlsf_block_size(a) + 4);
            ASSERT_NE(next, nullptr);
            if (next->ptr != guard) {
                EXPECT_FALSE(next->used);
            }
        } else {
            EXPECT_NE(p, a);
            // a's old place merged with b's free block.
            const Walked *old = find(v, a);
            ASSERT_NE(old, nullptr);
            EXPECT_FALSE(old->used);
            EXPECT_EQ(old->size, joined);
        }
    }
}

TEST(TlsfRealloc, MovesPastUsedSuccessorAndFreesOldBlock) {
    SoloPool h(4096);
    ASSERT_NO_FATAL_FAILURE(h.open());
    void *a = tlsf_malloc(h.t, 64), *b = tlsf_malloc(h.t, 64);
    ASSERT_TRUE(a && b);
    size_t a_size = tlsf_block_size(a);
    fill(a, a_size);
    void *p = tlsf_realloc(h.t, a, a_size + 1);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p, a);
    EXPECT_TRUE(intact(p, a_size));
    HeapView v = h.view();
    const Walked *old = find(v, a);
    ASSERT_NE(old, nullptr);
    EXPECT_FALSE(old->used);
    EXPECT_TRUE(find(v, b)->used);
}

TEST(TlsfRealloc, ShrinksInPlace) {
    // New sizes from the block's size and the smallest block's (what a
    // zero-byte request gets); a cut-off tail also needs a header's 4 bytes.
    using To = size_t (*)(size_t before, size_t smallest);
    struct Case {
        const char *name;
        To to;
        bool successor_free;  // a 500-byte block after the shrunk one, freed first
    };
    const Case cases[] = {
        {"to 100, used successor", [](size_t, size_t) -> size_t { return 100; }, false},
        {"to 100, free successor", [](size_t, size_t) -> size_t { return 100; }, true},
        {"to zero", [](size_t, size_t) -> size_t { return 0; }, false},
        {"by exactly a smallest block", [](size_t b, size_t s) { return b - (s + 4); }, false},
        {"by a byte less than a smallest block", [](size_t b, size_t s) { return b - (s + 4) + 1; }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SoloPool h(4096);
        ASSERT_NO_FATAL_FAILURE(h.open());
        void *a = tlsf_malloc(h.t, 1000), *b = tlsf_malloc(h.t, 500), *guard = tlsf_malloc(h.t, 8);
        ASSERT_TRUE(a && b && guard);
        size_t before = tlsf_block_size(a);
        size_t smallest = tlsf_block_size(tlsf_malloc(h.t, 0));
        size_t to = c.to(before, smallest);
        fill(a, before);
        if (c.successor_free) tlsf_free(h.t, b);

        EXPECT_EQ(tlsf_realloc(h.t, a, to), a);
        EXPECT_TRUE(intact(a, to));
        size_t after = tlsf_block_size(a);
        EXPECT_GE(after, to);
        // Shrinking keeps nothing that could stand as a block of its own.
        EXPECT_LT(after - to, smallest + 4);
        HeapView v = h.view();
        const Walked *next = find(v, static_cast<uint8_t *>(a) + after + 4);
        ASSERT_NE(next, nullptr);
        if (after == before) {
            EXPECT_EQ(next->ptr, b) << "nothing cut off";
            continue;
        }
        // The cut-off tail is free; with a free successor the two are one
        // block reaching the guard.
        EXPECT_FALSE(next->used);
        EXPECT_EQ(next->ptr + next->size + 4, c.successor_free ? guard : b);
    }
}

TEST(TlsfRealloc, FailureLeavesBlockAndHeapUntouched) {
    SoloPool h(4096);
    ASSERT_NO_FATAL_FAILURE(h.open(64 * 1024));
    void *a = tlsf_malloc(h.t, 1000), *b = tlsf_malloc(h.t, 1000);
    ASSERT_TRUE(a && b);
    tlsf_free(h.t, b);  // a free successor, but not large enough
    size_t size = tlsf_block_size(a);
    fill(a, size);
    HeapView before = h.view();
    for (size_t n : {size_t(4096), size_t(64 * 1024 + 1), size_t(0x80000000u), SIZE_MAX - 3, SIZE_MAX}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(tlsf_realloc(h.t, a, n), nullptr);
        EXPECT_EQ(tlsf_block_size(a), size);
        EXPECT_TRUE(intact(a, size));
        EXPECT_EQ(h.view().blocks, before.blocks);
    }
}

TEST(TlsfRealloc, NullPointerAllocates) {
    SoloPool h(4096);
    ASSERT_NO_FATAL_FAILURE(h.open());
    void *p = tlsf_realloc(h.t, nullptr, 40);
    ASSERT_NE(p, nullptr);
    EXPECT_GE(tlsf_block_size(p), 40u);
    HeapView v = h.view();
    ASSERT_NE(find(v, p), nullptr);
    EXPECT_TRUE(find(v, p)->used);
    EXPECT_EQ(tlsf_realloc(h.t, nullptr, SIZE_MAX), nullptr);
}

}  // namespace
