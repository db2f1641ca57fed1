// tests/unit/tlsf_fit_size.cpp: what requests a heap serves. tlsf_fit_size is
// exact for a lone free block of every size up to 2 KiB and around every
// class boundary up to 64 MiB (malloc of the fit succeeds, one byte more
// fails), and never more than a class step short; the port heap's
// largest-free figure can always be allocated; zero-byte requests get distinct
// minimum blocks; requests no pool can hold, including ones whose size
// arithmetic would wrap, fail and leave the heap as it was.
#include <memory>

#include "tlsf_heap.h"

using namespace tlsf_test;

namespace {

constexpr size_t kPortMax = 0x4000000;  // the port heap's 64 MiB

// One block of memory for the large pools, allocated once: only block
// headers are ever touched, so its size costs nothing.
uint8_t *big_memory() {
    static std::unique_ptr<uint64_t[]> mem(new uint64_t[kPortMax / 8 + 2]);
    return reinterpret_cast<uint8_t *>(mem.get());
}

size_t floor_pow2(size_t x) { return size_t(1) << (31 - __builtin_clz(x)); }

// Usable sizes of a lone free block: every one up to 2 KiB, then for each
// power of two p up to 64 MiB the spans (size + 4) either side of p, of the
// first step above it and of the last step below 2p.
std::vector<size_t> sizes_to_try() {
    std::vector<size_t> sizes;
    for (size_t s = 12; s <= 2060; s += 8) sizes.push_back(s);
    for (unsigned k = 11; k <= 25; ++k) {
        size_t p = size_t(1) << k, step = p / 32;
        for (size_t span : {p - 8, p, p + 8, p + step - 8, p + step, p + step + 8, 2 * p - step, 2 * p - 8})
            sizes.push_back(span - 4);
    }
    return sizes;
}

TEST(TlsfFitSize, ExactForLoneBlockAtAndAroundClassBoundaries) {
    PoolMem ctl(4096);
    for (size_t size : sizes_to_try()) {
        SCOPED_TRACE(testing::Message() << "block of " << size);
        // A fresh structure each time; its own pool is used up so the new
        // pool's one block is the only free block.
        tlsf_t t = tlsf_create_with_pool(ctl.base, ctl.bytes, kPortMax);
        ASSERT_NE(t, nullptr);
        ASSERT_NO_FATAL_FAILURE(take_all_free(t, {{tlsf_get_pool(t), ctl.base, ctl.bytes, ctl.bytes}}));
        pool_t pool = tlsf_add_pool(t, big_memory(), size + 12);
        ASSERT_NE(pool, nullptr);
        HeapView v;
        ASSERT_TRUE(audit(t, {{pool, big_memory(), size + 12}}, &v));
        ASSERT_EQ(v.blocks.size(), 1u);
        ASSERT_EQ(v.blocks[0].size, size);

        size_t fit = tlsf_fit_size(t, size);
        ASSERT_LE(fit, size);
        // Sizes below 512 sit in exact classes; above, a class step is 1/32
        // of the power of two.
        size_t step = size + 4 < 512 ? 1 : floor_pow2(size + 4) / 32;
        EXPECT_LT(size - fit, step);
        void *p = tlsf_malloc(t, fit);
        EXPECT_EQ(p, v.blocks[0].ptr);
        tlsf_free(t, p);
        EXPECT_EQ(tlsf_malloc(t, fit + 1), nullptr);
    }
}

// The port heap: one structure at the start of the 65,469,184-byte SDRAM
// region, sized for 64 MiB, then a second region added 4 bytes in. The
// largest free block found by walking the pools, passed through
// tlsf_fit_size, must always be allocatable.
size_t largest_free(const std::vector<pool_t> &pools) {
    size_t largest = 0;
    for (pool_t pool : pools)
        tlsf_walk_pool(
            pool,
            [](void *, size_t size, int used, void *user) {
                size_t &l = *static_cast<size_t *>(user);
                if (!used && size > l) l = size;
            },
            &largest);
    return largest;
}

TEST(TlsfFitSize, PortHeapLargestFreeIsAllocatable) {
    const size_t region = 65469184;
    tlsf_t t = tlsf_create_with_pool(big_memory(), region, kPortMax);
    ASSERT_NE(t, nullptr);
    std::vector<pool_t> pools = {tlsf_get_pool(t)};
    size_t fit = tlsf_fit_size(t, largest_free(pools));
    EXPECT_GT(fit, region - region / 32);
    EXPECT_EQ(tlsf_malloc(t, fit + 1), nullptr);
    void *whole = tlsf_malloc(t, fit);
    ASSERT_NE(whole, nullptr);
    tlsf_free(t, whole);

    // Fragment it, then check again with a second pool present.
    void *blocks[8];
    for (size_t i = 0; i < 8; ++i) blocks[i] = tlsf_malloc(t, (i + 1) * 3000000);
    for (size_t i = 0; i < 8; i += 2) tlsf_free(t, blocks[i]);
    PoolMem sram(256 * 1024);
    pool_t second = tlsf_add_pool(t, sram.base + 4, sram.bytes - 4);
    ASSERT_NE(second, nullptr);
    pools.push_back(second);
    ASSERT_TRUE(audit(t, {{pools[0], big_memory(), region, 4096}, {second, sram.base + 4, sram.bytes - 4}}));
    for (int round = 0; round < 3; ++round) {
        size_t f = tlsf_fit_size(t, largest_free(pools));
        ASSERT_GT(f, 0u);
        EXPECT_NE(tlsf_malloc(t, f), nullptr) << "round " << round;
    }
}

TEST(TlsfFitSize, SizesBelowTheSmallestBlockFitNothing) {
    SoloPool h(4096);
    ASSERT_NO_FATAL_FAILURE(h.open(64 * 1024));
    size_t smallest = tlsf_block_size(tlsf_malloc(h.t, 0));
    ASSERT_GT(smallest, 0u);
    for (size_t s = 0; s < smallest; ++s) EXPECT_EQ(tlsf_fit_size(h.t, s), 0u) << s;
    // No block of this structure can be larger than its largest pool.
    EXPECT_EQ(tlsf_fit_size(h.t, 64 * 1024 + 1), 0u);
    EXPECT_EQ(tlsf_fit_size(h.t, SIZE_MAX), 0u);
}

TEST(TlsfMalloc, ZeroBytesGetDistinctMinimumBlocks) {
    SoloPool h(4096);
    ASSERT_NO_FATAL_FAILURE(h.open());
    void *p = tlsf_malloc(h.t, 0), *q = tlsf_malloc(h.t, 0);
    ASSERT_TRUE(p && q);
    EXPECT_NE(p, q);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    EXPECT_EQ(tlsf_block_size(p), tlsf_block_size(q));
    EXPECT_EQ(tlsf_block_size(p), tlsf_block_size(tlsf_malloc(h.t, 1))) << "zero is served like one byte";
    tlsf_free(h.t, p);
    tlsf_free(h.t, q);
    // p and q merge; the one-byte block keeps them apart from the free rest.
    EXPECT_EQ(h.view().blocks.size(), 3u);
}

TEST(TlsfMalloc, RequestsNoPoolHoldsFailAndChangeNothing) {
    SoloPool h(4096);
    ASSERT_NO_FATAL_FAILURE(h.open(64 * 1024));
    void *a = tlsf_malloc(h.t, 100);
    ASSERT_NE(a, nullptr);
    HeapView before = h.view();
    const size_t pool_free = before.largest_free;
    for (size_t n : {pool_free + 1, size_t(64 * 1024), size_t(64 * 1024 + 1), size_t(0x80000000u),
                     SIZE_MAX - 7, SIZE_MAX - 3, SIZE_MAX}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(tlsf_malloc(h.t, n), nullptr);
        EXPECT_EQ(h.view().blocks, before.blocks);
    }
}

}  // namespace
