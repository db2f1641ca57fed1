// tests/unit/tlsf_coalesce.cpp: a pool filled to exhaustion with blocks of
// mixed sizes, then freed in various orders: after each free no two free
// blocks touch, and at the end the pool is one free block of its first size.
// Exhaustion itself: requests fail, the heap stays whole, and a freed block is
// handed out again.
#include <algorithm>
#include <numeric>
#include <random>

#include "tlsf_heap.h"

using namespace tlsf_test;

namespace {

constexpr size_t kPoolBytes = 16 * 1024;

struct FilledPool : SoloPool {
    FilledPool() : SoloPool(kPoolBytes) {}
    // Sizes cycle through a table that crosses several classes, then whatever
    // is left is taken whole, so the pool ends with no free block at all.
    void fill() {
        static const size_t kSizes[] = {24, 0, 300, 12, 1000, 60, 13, 520, 100, 2047, 8, 256};
        for (size_t i = 0;; ++i) {
            void *p = tlsf_malloc(t, kSizes[i % std::size(kSizes)]);
            if (!p) break;
            blocks.push_back(p);
        }
        for (;;) {
            HeapView view;
            ASSERT_TRUE(audit(t, pools, &view));
            if (!view.free_blocks) break;
            void *p = tlsf_malloc(t, tlsf_fit_size(t, view.largest_free));
            ASSERT_NE(p, nullptr);
            blocks.push_back(p);
        }
        std::sort(blocks.begin(), blocks.end());
    }
    std::vector<void *> blocks;  // in address order after fill()
};

using Order = std::vector<size_t> (*)(size_t n);

std::vector<size_t> iota_order(size_t n) {
    std::vector<size_t> v(n);
    std::iota(v.begin(), v.end(), 0);
    return v;
}
std::vector<size_t> ascending(size_t n) { return iota_order(n); }
std::vector<size_t> descending(size_t n) {
    auto v = iota_order(n);
    std::reverse(v.begin(), v.end());
    return v;
}
// Every other block first, so each later free joins two free neighbours.
std::vector<size_t> evens_then_odds(size_t n) {
    auto v = iota_order(n);
    std::stable_partition(v.begin(), v.end(), [](size_t i) { return i % 2 == 0; });
    return v;
}
std::vector<size_t> odds_then_evens(size_t n) {
    auto v = iota_order(n);
    std::stable_partition(v.begin(), v.end(), [](size_t i) { return i % 2 == 1; });
    return v;
}
// From the middle outwards, alternating sides.
std::vector<size_t> middle_out(size_t n) {
    std::vector<size_t> v;
    for (size_t d = 0; v.size() < n; ++d) {
        if (n / 2 + d < n) v.push_back(n / 2 + d);
        if (d && d <= n / 2) v.push_back(n / 2 - d);
    }
    return v;
}
template <unsigned Seed> std::vector<size_t> shuffled(size_t n) {
    auto v = iota_order(n);
    std::shuffle(v.begin(), v.end(), std::mt19937(Seed));
    return v;
}

struct OrderCase {
    const char *name;
    Order order;
};

TEST(TlsfCoalesce, FreeOrdersMergeBackToOneBlock) {
    const OrderCase cases[] = {{"ascending", ascending},         {"descending", descending},
                               {"evens then odds", evens_then_odds}, {"odds then evens", odds_then_evens},
                               {"middle out", middle_out},       {"shuffled 1", shuffled<1>},
                               {"shuffled 2", shuffled<2>},      {"shuffled 3", shuffled<3>}};
    for (const OrderCase &c : cases) {
        SCOPED_TRACE(c.name);
        FilledPool h;
        ASSERT_NO_FATAL_FAILURE(h.open());
        HeapView start;
        ASSERT_TRUE(audit(h.t, h.pools, &start));
        ASSERT_EQ(start.blocks.size(), 1u);
        ASSERT_NO_FATAL_FAILURE(h.fill());
        ASSERT_GT(h.blocks.size(), 20u);

        std::vector<size_t> order = c.order(h.blocks.size());
        ASSERT_EQ(order.size(), h.blocks.size());
        for (size_t i : order) {
            tlsf_free(h.t, h.blocks[i]);
            ASSERT_TRUE(audit(h.t, h.pools)) << "after freeing block " << i;
        }
        HeapView end;
        ASSERT_TRUE(audit(h.t, h.pools, &end));
        ASSERT_EQ(end.blocks.size(), 1u);
        EXPECT_FALSE(end.blocks[0].used);
        EXPECT_EQ(end.blocks[0].ptr, start.blocks[0].ptr);
        EXPECT_EQ(end.blocks[0].size, start.blocks[0].size);
        // The lists agree: the whole pool can be taken again in one request.
        EXPECT_EQ(tlsf_malloc(h.t, tlsf_fit_size(h.t, end.blocks[0].size)), end.blocks[0].ptr);
    }
}

TEST(TlsfCoalesce, ExhaustionFailsCleanlyAndRecovers) {
    FilledPool h;
    ASSERT_NO_FATAL_FAILURE(h.open());
    ASSERT_NO_FATAL_FAILURE(h.fill());
    HeapView full;
    ASSERT_TRUE(audit(h.t, h.pools, &full));
    EXPECT_EQ(full.free_blocks, 0u);
    for (size_t n : {size_t(0), size_t(1), size_t(64), size_t(4096)}) EXPECT_EQ(tlsf_malloc(h.t, n), nullptr) << n;
    HeapView after;
    ASSERT_TRUE(audit(h.t, h.pools, &after));
    EXPECT_EQ(after.blocks.size(), full.blocks.size());

    // A block freed between used ones stays alone; it is handed out again
    // for what it fits, and nothing larger is.
    void *mid = h.blocks[h.blocks.size() / 2];
    size_t fit = tlsf_fit_size(h.t, tlsf_block_size(mid));
    tlsf_free(h.t, mid);
    EXPECT_EQ(tlsf_malloc(h.t, fit + 1), nullptr);
    EXPECT_EQ(tlsf_malloc(h.t, fit), mid);
    ASSERT_TRUE(audit(h.t, h.pools));
}

}  // namespace
