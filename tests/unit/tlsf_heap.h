// tests/unit/tlsf_heap.h: scaffolding for the allocator tests: pool memory at
// a chosen alignment, and an audit of the whole heap through the public walk
// and the consistency check. The audit holds in every state: each pool's blocks
// tile it (each block's payload starts 4 bytes past the end of the previous
// one, at most 7 bytes lost at each end to alignment), payloads are 8-aligned,
// no two free blocks touch, a used block's walked size is its block size, and
// the free lists hold exactly the free blocks the walks see.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "lib/tlsf/tlsf.h"

namespace tlsf_test {

// `bytes` of memory starting `offset` bytes past an 8-aligned address.
struct PoolMem {
    PoolMem(size_t bytes_, size_t offset = 0)
        : store(new uint64_t[(bytes_ + offset) / 8 + 1]),
          base(reinterpret_cast<uint8_t *>(store.get()) + offset), bytes(bytes_) {}
    std::unique_ptr<uint64_t[]> store;
    uint8_t *base;
    size_t bytes;
};

struct PoolRef {
    pool_t pool;
    const uint8_t *mem;
    size_t bytes;
    // Bytes allowed before the first block: alignment only, unless the pool
    // shares its memory with the control structure.
    size_t max_lead = 7;
};

struct Walked {
    uint8_t *ptr;
    size_t size;
    bool used;
    size_t pool;  // index into the audited pool list
};

struct HeapView {
    std::vector<Walked> blocks;        // pool by pool, in address order
    std::vector<size_t> footprint;     // per pool: sum of size + header
    size_t free_blocks = 0;
    size_t largest_free = 0;
};

inline void collect(void *ptr, size_t size, int used, void *user) {
    static_cast<std::vector<Walked> *>(user)->push_back({static_cast<uint8_t *>(ptr), size, used != 0, 0});
}

inline testing::AssertionResult audit_pool(const PoolRef &p, size_t index, HeapView &view) {
    std::vector<Walked> blocks;
    tlsf_walk_pool(p.pool, collect, &blocks);
    if (blocks.empty()) return testing::AssertionFailure() << "pool " << index << " has no block";
    const uint8_t *end = p.mem + p.bytes;
    if (blocks.front().ptr - 4 < p.mem || size_t(blocks.front().ptr - 4 - p.mem) > p.max_lead)
        return testing::AssertionFailure() << "pool " << index << ": first header outside or too far in";
    size_t footprint = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const Walked &b = blocks[i];
        if (reinterpret_cast<uintptr_t>(b.ptr) % 8)
            return testing::AssertionFailure() << "unaligned payload " << static_cast<void *>(b.ptr);
        const uint8_t *next_header = b.ptr + b.size;
        if (next_header + 4 > end) return testing::AssertionFailure() << "block runs past its pool";
        if (i + 1 < blocks.size() && blocks[i + 1].ptr != next_header + 4)
            return testing::AssertionFailure() << "blocks do not tile at " << i;
        if (i + 1 < blocks.size() && !b.used && !blocks[i + 1].used)
            return testing::AssertionFailure() << "free neighbours not merged at " << i;
        if (b.used && tlsf_block_size(b.ptr) != b.size)
            return testing::AssertionFailure() << "block size differs from walk";
        footprint += b.size + 4;
        if (!b.used) {
            ++view.free_blocks;
            if (b.size > view.largest_free) view.largest_free = b.size;
        }
        view.blocks.push_back({b.ptr, b.size, b.used, index});
    }
    // The end marker's header follows the last block and must fit the pool.
    if (end - (blocks.back().ptr + blocks.back().size + 4) > 7)
        return testing::AssertionFailure() << "pool " << index << " loses more than 7 bytes at its end";
    view.footprint.push_back(footprint);
    return testing::AssertionSuccess();
}

inline testing::AssertionResult audit(tlsf_t t, const std::vector<PoolRef> &pools, HeapView *out = nullptr) {
    HeapView view;
    for (size_t i = 0; i < pools.size(); ++i) {
        testing::AssertionResult r = audit_pool(pools[i], i, view);
        if (!r) return r;
    }
    int listed = tlsf_check(t);
    if (listed < 0) return testing::AssertionFailure() << "tlsf_check found an inconsistency";
    if (size_t(listed) != view.free_blocks)
        return testing::AssertionFailure() << listed << " free blocks listed, " << view.free_blocks << " walked";
    if (out) *out = std::move(view);
    return testing::AssertionSuccess();
}

// Allocates every free block of the heap whole, so that later pools start alone.
inline void take_all_free(tlsf_t t, const std::vector<PoolRef> &pools) {
    for (;;) {
        HeapView view;
        ASSERT_TRUE(audit(t, pools, &view));
        if (!view.free_blocks) return;
        ASSERT_NE(tlsf_malloc(t, tlsf_fit_size(t, view.largest_free)), nullptr);
    }
}

// A structure whose own first pool is used up, plus one fresh pool of `bytes`
// at `offset` past 8-alignment, whose blocks are then the only free ones.
struct SoloPool {
    explicit SoloPool(size_t bytes, size_t offset = 0) : ctl(4096), mem(bytes, offset) {}
    void open(size_t max_bytes = size_t(1) << 20) {
        t = tlsf_create_with_pool(ctl.base, ctl.bytes, max_bytes);
        ASSERT_NE(t, nullptr);
        ASSERT_NO_FATAL_FAILURE(take_all_free(t, {{tlsf_get_pool(t), ctl.base, ctl.bytes, ctl.bytes}}));
        pool = tlsf_add_pool(t, mem.base, mem.bytes);
        ASSERT_NE(pool, nullptr);
        pools = {{pool, mem.base, mem.bytes}};
    }
    HeapView view() {
        HeapView v;
        EXPECT_TRUE(audit(t, pools, &v));
        return v;
    }
    PoolMem ctl, mem;
    tlsf_t t = nullptr;
    pool_t pool = nullptr;
    std::vector<PoolRef> pools;
};

inline bool operator==(const Walked &a, const Walked &b) {
    return a.ptr == b.ptr && a.size == b.size && a.used == b.used && a.pool == b.pool;
}

}  // namespace tlsf_test
