// tests/unit/tlsf_random_model.cpp: seeded random malloc/free/realloc runs
// over two pools (one sharing memory with the control structure, one
// unaligned), checked after every step against a model of the live blocks.
// Live contents keep their pattern, the walks show exactly the live set with
// constant totals, a resize stays in place whenever it can, and every null
// result is one the good-fit rule forces (no free block fits the request).
#include <algorithm>
#include <map>
#include <random>

#include "tlsf_heap.h"

using namespace tlsf_test;

namespace {

// The model's entry for one live block, stored under its payload address. `asked` is the requested
// size, not the block's real one, which may be larger; only the first `asked` bytes carry the
// pattern.
struct Live {
    size_t asked;
    uint8_t seed;
};

// 167 is odd, so `i * 167` alone would repeat every 256 bytes. The `i >> 8` term shifts each page
// by one: with seed 0, byte 0 is 0 and byte 256 is 1, so contents displaced by 256 bytes are
// noticed.
uint8_t pattern(uint8_t seed, size_t i) { return uint8_t(seed + i * 167 + (i >> 8)); }

void fill(uint8_t *p, size_t n, uint8_t seed) {
    for (size_t i = 0; i < n; ++i) p[i] = pattern(seed, i);
}

bool intact(const uint8_t *p, size_t n, uint8_t seed) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != pattern(seed, i)) return false;
    return true;
}

// `view` must show the heap as it was when the request failed. A free block counts by its fit
// size, not its raw size, because a good-fit search may pass over a block that is just large
// enough.
bool nothing_fits(tlsf_t t, const HeapView &view, size_t asked) {
    for (const Walked &b : view.blocks)
        if (!b.used && tlsf_fit_size(t, b.size) >= asked) return false;
    return true;
}

// Whether `asked` bytes fit ptr's block, or that block merged with a free
// physical successor: then a resize must not move.
bool fits_in_place(const HeapView &view, const uint8_t *ptr, size_t asked) {
    auto it = std::find_if(view.blocks.begin(), view.blocks.end(), [&](const Walked &b) { return b.ptr == ptr; });
    if (it == view.blocks.end()) return false;
    if (asked <= it->size) return true;
    auto next = it + 1;
    // Merging also gains the 4-byte header between the blocks: 100 and 200 bytes join to 304. The
    // pool check matters because the view lists the pools one after another, so the next entry may
    // belong to another pool.
    return next != view.blocks.end() && next->pool == it->pool && !next->used && asked <= it->size + 4 + next->size;
}

class RandomRun {
public:
    explicit RandomRun(uint32_t seed) : rng_(seed), a_(24 * 1024), b_(12 * 1024 + 3, 5) {}

    void run(size_t steps) {
        t_ = tlsf_create_with_pool(a_.base, a_.bytes, 64 * 1024);
        ASSERT_NE(t_, nullptr);
        pool_t second = tlsf_add_pool(t_, b_.base, b_.bytes);
        ASSERT_NE(second, nullptr);
        pools_ = {{tlsf_get_pool(t_), a_.base, a_.bytes, 4096}, {second, b_.base, b_.bytes}};
        // The view has to be filled before the first step, as the operations judge their results
        // by the heap state before the call.
        ASSERT_TRUE(audit(t_, pools_, &view_));
        const std::vector<size_t> start = view_.footprint;

        for (size_t step = 0; step < steps; ++step) {
            SCOPED_TRACE(testing::Message() << "step " << step);
            unsigned op = rng_() % 100;
            // An empty model forces a malloc, since `pick_live` takes a remainder by
            // `live_.size()`. Otherwise the split is 45% malloc, 35% free and 20% realloc.
            if (live_.empty() || op < 45)
                do_malloc();
            else if (op < 80)
                do_free();
            else
                do_realloc();
            ASSERT_TRUE(audit(t_, pools_, &view_));
            EXPECT_EQ(view_.footprint, start);
            // Rereading all live contents is left to each 16th step; free and realloc check the
            // block they touch every time.
            ASSERT_NO_FATAL_FAILURE(compare_with_model(step % 16 == 0));
        }
        while (!live_.empty()) do_free();
        ASSERT_TRUE(audit(t_, pools_, &view_));
        ASSERT_EQ(view_.blocks.size(), 2u) << "each pool merges back into one free block";
        EXPECT_EQ(view_.footprint, start);
        EXPECT_EQ(view_.free_blocks, 2u);
    }

private:
    // Gives 0 to 64 bytes in 55% of draws, 65 to 1024 in 35%, and 1025 to 8192 in the rest.
    // Zero-byte requests are thus part of the run.
    size_t pick_size() {
        unsigned r = rng_() % 100;
        if (r < 55) return rng_() % 65;
        if (r < 90) return 65 + rng_() % 960;
        return 1025 + rng_() % 7168;
    }

    std::map<uint8_t *, Live>::iterator pick_live() {
        auto it = live_.begin();
        std::advance(it, rng_() % live_.size());
        return it;
    }

    void do_malloc() {
        size_t n = pick_size();
        auto *p = static_cast<uint8_t *>(tlsf_malloc(t_, n));
        if (!p) {
            EXPECT_TRUE(nothing_fits(t_, view_, n)) << "malloc(" << n << ") failed with a fitting block free";
            return;
        }
        ASSERT_EQ(live_.count(p), 0u);
        EXPECT_GE(tlsf_block_size(p), n);
        uint8_t seed = uint8_t(rng_());
        fill(p, n, seed);
        live_[p] = {n, seed};
    }

    void do_free() {
        auto it = pick_live();
        // The contents must be checked before the free, after which the allocator may reuse the
        // payload.
        ASSERT_TRUE(intact(it->first, it->second.asked, it->second.seed));
        tlsf_free(t_, it->first);
        live_.erase(it);
    }

    void do_realloc() {
        auto it = pick_live();
        uint8_t *old = it->first;
        Live l = it->second;
        size_t n = pick_size();
        // Predicted before the call, while `view_` still matches the heap.
        bool in_place = fits_in_place(view_, old, n);
        auto *p = static_cast<uint8_t *>(tlsf_realloc(t_, old, n));
        if (!p) {
            EXPECT_FALSE(in_place);
            EXPECT_TRUE(nothing_fits(t_, view_, n)) << "realloc to " << n << " failed with a fitting block free";
            EXPECT_TRUE(intact(old, l.asked, l.seed)) << "failed realloc changed the old block";
            return;
        }
        // Checked both ways: a resize that fits must stay, and one that does not fit must move.
        EXPECT_EQ(p == old, in_place) << "realloc " << l.asked << " -> " << n;
        EXPECT_TRUE(intact(p, std::min(l.asked, n), l.seed)) << "realloc lost contents";
        EXPECT_GE(tlsf_block_size(p), n);
        // Erasing first lets an in-place result pass the duplicate check below. `l` is a copy, so
        // its seed survives the erase.
        live_.erase(it);
        ASSERT_EQ(live_.count(p), 0u);
        fill(p, n, l.seed);
        live_[p] = {n, l.seed};
    }

    // Each used block must be in the model and the counts must agree; as walked addresses differ,
    // the two sets are then equal.
    void compare_with_model(bool check_contents) {
        size_t used = 0;
        for (const Walked &b : view_.blocks) {
            if (!b.used) continue;
            ++used;
            auto it = live_.find(b.ptr);
            ASSERT_NE(it, live_.end()) << "walk shows a used block the model never got";
            EXPECT_GE(b.size, it->second.asked);
        }
        EXPECT_EQ(used, live_.size());
        if (!check_contents) return;
        for (const auto &[p, l] : live_) ASSERT_TRUE(intact(p, l.asked, l.seed)) << "live block overwritten";
    }

    std::mt19937 rng_;
    PoolMem a_, b_;
    tlsf_t t_ = nullptr;
    std::vector<PoolRef> pools_;
    // The heap as of the last audit. `run` refreshes it after each step, and the next operation
    // reads it as its "before" state.
    HeapView view_;
    std::map<uint8_t *, Live> live_;
};

TEST(TlsfRandomModel, SeededRunsAgreeWithModel) {
    for (uint32_t seed : {1u, 2u, 7u, 1234u, 0xC0FFEEu, 0xDEADBEEFu}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        RandomRun(seed).run(3000);
        // A fatal assertion only leaves the function it is in, so the test has to stop here
        // itself.
        if (HasFatalFailure()) return;
    }
}

}  // namespace
