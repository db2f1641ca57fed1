// tests/unit/tlsf_pools.cpp: making pools. The first pool follows the
// control structure inside the caller's memory; a pool at any alignment stays
// inside its memory and loses at most 7 bytes to alignment at each end; pools
// too small or larger than the structure serves are refused without harm; two
// pools, even touching in memory, serve requests and never merge into each
// other.
#include <algorithm>
#include <random>

#include "tlsf_heap.h"

using namespace tlsf_test;

namespace {

TEST(TlsfPools, CreatePlacesFirstPoolAfterStructure) {
    for (size_t offset = 0; offset < 8; ++offset) {
        SCOPED_TRACE(testing::Message() << "offset " << offset);
        PoolMem mem(8192, offset);
        tlsf_t t = tlsf_create_with_pool(mem.base, mem.bytes, 64 * 1024);
        ASSERT_NE(t, nullptr);
        ASSERT_NE(tlsf_get_pool(t), nullptr);
        HeapView v;
        ASSERT_TRUE(audit(t, {{tlsf_get_pool(t), mem.base, mem.bytes, 4096}}, &v));
        ASSERT_EQ(v.blocks.size(), 1u);
        EXPECT_FALSE(v.blocks[0].used);
        EXPECT_GT(v.blocks[0].ptr, static_cast<uint8_t *>(t)) << "pool overlaps the structure";
        EXPECT_EQ(tlsf_malloc(t, tlsf_fit_size(t, v.blocks[0].size)), v.blocks[0].ptr);
    }
}

TEST(TlsfPools, AddedPoolStaysInsideItsMemoryAtAnyAlignment) {
    for (size_t offset = 0; offset < 8; ++offset) {
        for (size_t bytes : {size_t(4096), size_t(4099), size_t(4101)}) {
            SCOPED_TRACE(testing::Message() << "offset " << offset << ", " << bytes << " bytes");
            SoloPool h(bytes, offset);
            ASSERT_NO_FATAL_FAILURE(h.open());
            HeapView v = h.view();
            ASSERT_EQ(v.blocks.size(), 1u);
            if (offset == 0 && bytes % 8 == 0) {
                EXPECT_EQ(v.blocks[0].size, bytes - 12);
            }
            // Fill it with small blocks: every one lands inside (the audit checks).
            while (tlsf_malloc(h.t, 40)) {
            }
            h.view();
        }
    }
}

TEST(TlsfPools, TooSmallOrTooLargePoolsAreRefused) {
    // Not a power of two, so a pool of exactly this size reaches the top
    // size class the structure has.
    constexpr size_t kMax = 40 * 1024;
    struct Case {
        size_t offset, bytes;
        bool accepted;
    };
    // A header at 4 mod 8 starts at once; from an 8-aligned start 4 bytes go
    // first. One block needs a 16-byte span plus the end marker's 4 bytes.
    const Case cases[] = {{4, 20, true},  {4, 19, false},   {0, 24, true},        {0, 23, false},
                          {0, 0, false},  {0, kMax, true},  {0, kMax + 1, false}, {5, kMax + 8, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << ", " << c.bytes << " bytes");
        SoloPool h(4096);
        ASSERT_NO_FATAL_FAILURE(h.open(kMax));
        void *held = tlsf_malloc(h.t, 500);
        ASSERT_NE(held, nullptr);
        HeapView before = h.view();
        PoolMem mem(c.bytes, c.offset);
        pool_t pool = tlsf_add_pool(h.t, mem.base, mem.bytes);
        EXPECT_EQ(pool != nullptr, c.accepted);
        if (pool) h.pools.push_back({pool, mem.base, mem.bytes});
        HeapView after = h.view();
        after.blocks.resize(before.blocks.size());
        EXPECT_EQ(after.blocks, before.blocks) << "the existing pool changed";
    }
    SoloPool h(4096);
    ASSERT_NO_FATAL_FAILURE(h.open(kMax));
    EXPECT_EQ(tlsf_add_pool(h.t, nullptr, 4096), nullptr);
}

TEST(TlsfPools, CreateRefusesWhatItCannotServe) {
    PoolMem mem(16 * 1024);
    struct Case {
        const char *name;
        void *mem;
        size_t bytes, max_bytes;
    };
    const Case cases[] = {{"null memory", nullptr, 8192, 64 * 1024},
                          {"no room for the structure", mem.base, 64, 64 * 1024},
                          {"pool larger than max_bytes", mem.base, 16 * 1024, 4096},
                          {"max_bytes zero", mem.base, 8192, 0}};
    for (const Case &c : cases) EXPECT_EQ(tlsf_create_with_pool(c.mem, c.bytes, c.max_bytes), nullptr) << c.name;
}

// Two pools back to back in one buffer (the second added 4 bytes in, as the
// port adds its second region), so a missing end marker would let them merge.
TEST(TlsfPools, TwoTouchingPoolsServeAndMergeOnlyWithinThemselves) {
    constexpr size_t kHalf = 8192;
    PoolMem mem(2 * kHalf);
    tlsf_t t = tlsf_create_with_pool(mem.base, kHalf, 64 * 1024);
    ASSERT_NE(t, nullptr);
    pool_t second = tlsf_add_pool(t, mem.base + kHalf + 4, kHalf - 4);
    ASSERT_NE(second, nullptr);
    const std::vector<PoolRef> pools = {{tlsf_get_pool(t), mem.base, kHalf, 4096},
                                        {second, mem.base + kHalf + 4, kHalf - 4}};
    HeapView start;
    ASSERT_TRUE(audit(t, pools, &start));

    std::vector<void *> blocks;
    for (void *p; (p = tlsf_malloc(t, 200)) != nullptr;) blocks.push_back(p);
    HeapView full;
    ASSERT_TRUE(audit(t, pools, &full));
    size_t in_second = std::count_if(full.blocks.begin(), full.blocks.end(),
                                     [](const Walked &b) { return b.used && b.pool == 1; });
    EXPECT_GT(in_second, 10u) << "requests went to both pools";
    EXPECT_LT(in_second, blocks.size());

    std::shuffle(blocks.begin(), blocks.end(), std::mt19937(5));
    for (void *p : blocks) {
        tlsf_free(t, p);
        ASSERT_TRUE(audit(t, pools));
    }
    HeapView end;
    ASSERT_TRUE(audit(t, pools, &end));
    EXPECT_EQ(end.blocks, start.blocks) << "each pool is one free block again";
}

TEST(TlsfPools, PoolAddedLaterServesARequestThatFailed) {
    SoloPool h(2048);
    ASSERT_NO_FATAL_FAILURE(h.open());
    ASSERT_EQ(tlsf_malloc(h.t, 3000), nullptr);
    PoolMem more(4096);
    pool_t pool = tlsf_add_pool(h.t, more.base, more.bytes);
    ASSERT_NE(pool, nullptr);
    auto *p = static_cast<uint8_t *>(tlsf_malloc(h.t, 3000));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p >= more.base && p + 3000 <= more.base + more.bytes);
    h.pools.push_back({pool, more.base, more.bytes});
    h.view();
}

}  // namespace
