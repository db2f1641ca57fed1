// The collected heap: area layout, first-fit allocation, freeing, realloc in
// place and moving, conservative marking (roots, interior pointers, deep
// structures through the mark-stack overflow), finalisers, growth into the
// port heap and the return of empty areas.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "interp_fixture.h"
#include "py/misc.h"
#include "py/objdict.h"

namespace {

class Heap : public InterpTest {
protected:
    size_t heap_size() const override { return 8192; }

    static size_t blocks_used() {
        gc_info_t info;
        gc_info(&info);
        return info.used / BYTES_PER_BLOCK;
    }
};

// Addresses are handed to the test body masked, so that no plain copy of a
// pointer the test means to drop lingers in a register or stack slot.
constexpr uintptr_t kMask = 0x5a5a5a5a;

__attribute__((noinline)) uintptr_t masked_alloc(size_t n, unsigned flags = 0) {
    return reinterpret_cast<uintptr_t>(gc_alloc(n, flags)) ^ kMask;
}

void *unmask(uintptr_t masked) { return reinterpret_cast<void *>(masked ^ kMask); }

// The size of a live allocation by its masked address (0 when freed). Kept out
// of line so that the caller never holds the plain pointer across a collection.
__attribute__((noinline)) size_t masked_nbytes(uintptr_t masked) { return gc_nbytes(unmask(masked)); }

__attribute__((noinline)) void *masked_interior(uintptr_t masked, size_t offset) {
    return static_cast<uint8_t *>(unmask(masked)) + offset;
}

TEST_F(Heap, AreaLayoutOfEightKiB) {
    const om_state_mem_area_t &a = OM_STATE_MEM(area);
    EXPECT_EQ(a.gc_alloc_table_byte_len, 124u);
    EXPECT_EQ(a.gc_pool_end - a.gc_pool_start, 7936);
    EXPECT_EQ(a.gc_pool_end, heap_ + 8192);
    EXPECT_EQ(a.gc_finaliser_table_start, heap_ + 125);
    EXPECT_EQ(a.gc_collect_table_start, heap_ + 125 + 62);
    gc_info_t info;
    gc_info(&info);
    EXPECT_EQ(info.total, 7936u);
    // Pool, tables and the record, rounded down to a block.
    EXPECT_EQ(gc_area_size_for_blocks(496), (7936u + 124 + 124 + 68) & ~15u);
}

TEST_F(Heap, BlockCountsAndZeroRequests) {
    gc_collect();
    size_t before = blocks_used();
    EXPECT_EQ(gc_alloc(0, 0), nullptr);
    EXPECT_EQ(blocks_used(), before);
    void *p = gc_alloc(17, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(gc_nbytes(p), 32u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    EXPECT_EQ(blocks_used(), before + 2);
    gc_free(p);
    EXPECT_EQ(blocks_used(), before);
}

TEST_F(Heap, MemoryIsZeroed) {
    auto *p = static_cast<uint8_t *>(gc_alloc(64, 0));
    memset(p, 0xaa, 64);
    gc_free(p);
    auto *q = static_cast<uint8_t *>(gc_alloc(64, 0));
    for (int i = 0; i < 64; i++) {
        ASSERT_EQ(q[i], 0);
    }
}

TEST_F(Heap, ReallocGrowsInPlaceAndShrinksInPlace) {
    void *p = gc_alloc(16, 0);
    ASSERT_NE(p, nullptr);
    void *grown = gc_realloc(p, 64, false);
    EXPECT_EQ(grown, p);
    EXPECT_EQ(gc_nbytes(p), 64u);
    void *shrunk = gc_realloc(p, 20, false);
    EXPECT_EQ(shrunk, p);
    EXPECT_EQ(gc_nbytes(p), 32u);
    // Blocked by a neighbour: no move allowed gives null, a move keeps the data.
    void *neighbour = gc_alloc(16, 0);
    ASSERT_EQ(static_cast<uint8_t *>(neighbour), static_cast<uint8_t *>(p) + 32);
    memcpy(p, "0123456789abcdefghijklmnopqrstu", 32);
    EXPECT_EQ(gc_realloc(p, 64, false), nullptr);
    void *moved = gc_realloc(p, 64, true);
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, p);
    EXPECT_EQ(memcmp(moved, "0123456789abcdefghijklmnopqrstu", 32), 0);
}

TEST_F(Heap, StackRootKeepsHeadButInteriorPointerDoesNot) {
    uintptr_t kept = masked_alloc(32);
    uintptr_t interior_only = masked_alloc(32);
    void *volatile root = masked_interior(kept, 0);
    void *volatile interior = masked_interior(interior_only, 16);
    clear_stack_below();
    gc_collect();
    EXPECT_EQ(masked_nbytes(kept), 32u);
    EXPECT_EQ(masked_nbytes(interior_only), 0u) << "a pointer into the middle kept it alive";
    (void)root;
    (void)interior;
}

TEST_F(Heap, LongListIsFullyMarkedThroughStackOverflow) {
    // Fan-out nodes push more pending children than the mark stack holds.
    constexpr int kNodes = 120;
    void ***nodes = static_cast<void ***>(gc_alloc(kNodes * sizeof(void *), 0));
    for (int i = 0; i < kNodes; i++) {
        nodes[i] = static_cast<void **>(gc_alloc(16, 0));
        ASSERT_NE(nodes[i], nullptr);
    }
    // A chain of fan-out nodes: node i refers to i+1, i+2, i+3.
    for (int i = 0; i < kNodes; i++) {
        for (int k = 1; k <= 3; k++) {
            nodes[i][k - 1] = i + k < kNodes ? nodes[i + k] : nullptr;
        }
    }
    void **head = nodes[0];
    void *volatile root = head;
    std::vector<uintptr_t> addresses;
    for (int i = 0; i < kNodes; i++) {
        addresses.push_back(reinterpret_cast<uintptr_t>(nodes[i]));
    }
    gc_free(nodes);
    nodes = nullptr;
    gc_collect();
    for (uintptr_t a : addresses) {
        EXPECT_EQ(gc_nbytes(reinterpret_cast<void *>(a)), 16u);
    }
    (void)root;
}

// A fan-out block whose children (each holding the only reference to a
// grandchild) lie in two areas: the mark stack overflows, and the rescan must
// expand the dropped children wherever they lie, above or below the lowest of
// them and in either area.
TEST_F(Heap, OverflowRescanReachesDroppedBlocksInEveryArea) {
    constexpr int kChildren = 400;
    OM_STATE_MEM(gc_auto_collect_enabled) = 0;
    void ***fan = static_cast<void ***>(gc_alloc(kChildren * sizeof(void *), 0));
    ASSERT_NE(fan, nullptr);
    std::vector<uintptr_t> grandchildren;
    for (int i = 0; i < kChildren; i++) {
        void **child = static_cast<void **>(gc_alloc(16, 0));
        void *grandchild = gc_alloc(16, 0);
        ASSERT_NE(child, nullptr);
        ASSERT_NE(grandchild, nullptr);
        child[0] = grandchild;
        // Newest first, so the children pushed before the stack fills are the
        // last allocated and the dropped ones reach back into the first area.
        fan[kChildren - 1 - i] = child;
        grandchildren.push_back(reinterpret_cast<uintptr_t>(grandchild));
    }
    ASSERT_NE(OM_STATE_MEM(area).next, nullptr) << "the children should span two areas";
    OM_STATE_MEM(gc_auto_collect_enabled) = 1;
    void *volatile root = fan;
    fan = nullptr;
    gc_collect();
    for (uintptr_t g : grandchildren) {
        ASSERT_EQ(gc_nbytes(reinterpret_cast<void *>(g)), 16u);
    }
    (void)root;
}

TEST_F(Heap, DeepChainLongerThanTheMarkStack) {
    constexpr int kDepth = 200;
    void *head = nullptr;
    std::vector<uintptr_t> addresses;
    for (int i = 0; i < kDepth; i++) {
        void **node = static_cast<void **>(gc_alloc(16, 0));
        ASSERT_NE(node, nullptr);
        node[0] = head;
        head = node;
        addresses.push_back(reinterpret_cast<uintptr_t>(node));
    }
    void *volatile root = head;
    head = nullptr;
    gc_collect();
    for (uintptr_t a : addresses) {
        ASSERT_EQ(gc_nbytes(reinterpret_cast<void *>(a)), 16u);
    }
    (void)root;
}

// Stores the child's address in the unscanned block, in a frame of its own
// that the stack clearing then wipes, so that no copy of it stays behind.
__attribute__((noinline)) void link_child(uintptr_t raw, uintptr_t child) {
    *static_cast<void **>(masked_interior(raw, 0)) = masked_interior(child, 0);
}

TEST_F(Heap, UnscannedBlocksKeepNothing) {
    uintptr_t raw = masked_alloc(16, GC_ALLOC_FLAG_DO_NOT_COLLECT);
    uintptr_t child = masked_alloc(16);
    link_child(raw, child);
    void *volatile root = masked_interior(raw, 0);
    clear_stack_below();
    gc_collect();
    EXPECT_EQ(masked_nbytes(raw), 16u);
    EXPECT_EQ(masked_nbytes(child), 0u);
    (void)root;
}

TEST_F(Heap, RaisingHelpersAndMaybeForms) {
    EXPECT_EQ(m_malloc_maybe(1 << 30), nullptr);
    om_obj_t exc = raised_by([] { m_malloc(1 << 30); });
    EXPECT_EQ(exception_text(exc), "MemoryError: memory allocation failed, allocating 1073741824 bytes");
    // With the heap locked even the message cannot be made: the emergency
    // exception is raised without one.
    gc_lock();
    exc = raised_by([] { m_malloc(16); });
    gc_unlock();
    EXPECT_EQ(exc, om_obj_from_ptr(&OM_STATE_VM(om_emergency_exception_obj)));
    EXPECT_EQ(exception_text(exc), "MemoryError: ");
}

TEST_F(Heap, GrowsWhenDisabledAndGivesEmptyAreasBack) {
    gc_info_t before;
    gc_info(&before);
    OM_STATE_MEM(gc_auto_collect_enabled) = 0;
    std::vector<void *> blocks;
    for (int i = 0; i < 40; i++) {
        blocks.push_back(m_malloc(256));
    }
    gc_info_t grown;
    gc_info(&grown);
    EXPECT_GT(grown.total, before.total);
    EXPECT_NE(OM_STATE_MEM(area).next, nullptr);
    OM_STATE_MEM(gc_auto_collect_enabled) = 1;
    for (void *&b : blocks) {
        gc_free(b);
        b = nullptr;
    }
    blocks.clear();
    gc_collect();
    EXPECT_EQ(OM_STATE_MEM(area).next, nullptr);
    gc_info_t after;
    gc_info(&after);
    EXPECT_EQ(after.total, before.total);
    EXPECT_GE(after.used + after.free + after.max_new_split, after.total);
}

// The search start moves to a secondary area once the first is full; a block
// freed in the first area must bring it back there, or the next one-block
// allocation would pass over that block (and could even collect or grow the
// heap while the first area has room).
TEST_F(Heap, BlockFreedBeforeTheSearchStartIsFoundAgain) {
    OM_STATE_MEM(gc_auto_collect_enabled) = 0;
    std::vector<void *> blocks;
    while (OM_STATE_MEM(area).next == nullptr) {
        blocks.push_back(gc_alloc(BYTES_PER_BLOCK, 0));
        ASSERT_NE(blocks.back(), nullptr);
    }
    // The last one-block allocation landed in the new area, which is now the search start.
    void *in_second = blocks.back();
    blocks.pop_back();
    ASSERT_EQ(OM_STATE_MEM(gc_last_free_area), OM_STATE_MEM(area).next);
    void *in_first = blocks[blocks.size() / 2];
    gc_free(in_first);
    EXPECT_EQ(gc_alloc(BYTES_PER_BLOCK, 0), in_first);
    // A block freed in the search-start area itself is found from there too.
    gc_free(in_second);
    EXPECT_EQ(gc_alloc(BYTES_PER_BLOCK, 0), in_second);
    for (void *&b : blocks) {
        gc_free(b);
        b = nullptr;
    }
    gc_free(in_second);
    OM_STATE_MEM(gc_auto_collect_enabled) = 1;
    blocks.clear();
    gc_collect();
    EXPECT_EQ(OM_STATE_MEM(area).next, nullptr);
}

// A native type whose __del__ counts its calls.
int finalised = 0;
om_obj_t counting_del(om_obj_t) {
    finalised++;
    return OM_NONE;
}
om_obj_t raising_del(om_obj_t) {
    finalised++;
    om_raise_ValueError(nullptr);
}
constinit const om_obj_fun_builtin_fixed_t counting_del_obj = om_fun_1(counting_del);
constinit const om_obj_fun_builtin_fixed_t raising_del_obj = om_fun_1(raising_del);
constinit const om_rom_map_elem_t counting_locals_table[] = {
    {om_rom_qstr(OM_QSTR___del__), om_rom_ptr(&counting_del_obj)},
};
constinit const om_rom_map_elem_t raising_locals_table[] = {
    {om_rom_qstr(OM_QSTR___del__), om_rom_ptr(&raising_del_obj)},
};
constinit const om_obj_dict_t counting_locals = om_rom_dict(counting_locals_table);
constinit const om_obj_dict_t raising_locals = om_rom_dict(raising_locals_table);
constinit const auto counting_type = om_type_def(OM_QSTR_object, 0, om_slot_locals_dict(&counting_locals));
constinit const auto raising_type = om_type_def(OM_QSTR_object, 0, om_slot_locals_dict(&raising_locals));

__attribute__((noinline)) uintptr_t masked_object_with_finaliser(const void *type) {
    return reinterpret_cast<uintptr_t>(
               om_obj_malloc_with_finaliser<om_obj_base_t>(static_cast<const om_obj_type_t *>(type))) ^
           kMask;
}

TEST_F(Heap, FinaliserRunsExactlyOnce) {
    finalised = 0;
    masked_object_with_finaliser(&counting_type);
    clear_stack_below();
    gc_collect();
    EXPECT_EQ(finalised, 1);
    gc_collect();
    EXPECT_EQ(finalised, 1);
}

TEST_F(Heap, FailingFinaliserLeavesTheCollectorConsistent) {
    finalised = 0;
    masked_object_with_finaliser(&raising_type);
    masked_object_with_finaliser(&raising_type);
    clear_stack_below();
    gc_collect();
    EXPECT_EQ(finalised, 2);
    EXPECT_FALSE(gc_is_locked());
    EXPECT_NE(m_malloc(16), nullptr);
}

TEST_F(Heap, DeinitRunsPendingFinalisers) {
    finalised = 0;
    void *volatile live = unmask(masked_object_with_finaliser(&counting_type));
    gc_collect();
    EXPECT_EQ(finalised, 0);
    gc_sweep_all();
    EXPECT_EQ(finalised, 1);
    (void)live;
    gc_init(heap_, heap_ + heap_size());  // TearDown expects a heap
}

class TinyHeap : public InterpTest {
    size_t heap_size() const override { return 100; }
};

TEST_F(TinyHeap, TooSmallAnAreaStaysConsistent) {
    // A tiny area has no blocks of its own; allocations go to a new area.
    EXPECT_EQ(OM_STATE_MEM(area).gc_alloc_table_byte_len, 1u);
    void *p = gc_alloc(256, 0);
    EXPECT_NE(p, nullptr);
}

}  // namespace

// A long random mix of allocations of many sizes, frees and reallocations in
// one area (collection off, so nothing moves on its own): every allocation
// must land on the first run of free blocks that is long enough, whatever
// shortcuts the search takes.
class FirstFit : public InterpTest {
protected:
    size_t heap_size() const override { return 64 * 1024; }

    // The first block of the lowest free run of n blocks, from the table.
    static ptrdiff_t expected_first_fit(size_t n) {
        const om_state_mem_area_t &a = OM_STATE_MEM(area);
        size_t run = 0;
        for (size_t b = 0; b < a.gc_alloc_table_byte_len * 4; b++) {
            unsigned kind = (a.gc_alloc_table_start[b / 4] >> (2 * (b % 4))) & 3;
            run = kind == 0 ? run + 1 : 0;
            if (run == n) {
                return static_cast<ptrdiff_t>(b + 1 - n);
            }
        }
        return -1;
    }
    static ptrdiff_t block_index(void *p) {
        return (static_cast<uint8_t *>(p) - OM_STATE_MEM(area).gc_pool_start) / BYTES_PER_BLOCK;
    }
};

TEST_F(FirstFit, EveryAllocationTakesTheLowestRunThatFits) {
    gc_collect();
    OM_STATE_MEM(gc_auto_collect_enabled) = 0;
    std::vector<void *> live;
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xffff;
    };
    const size_t sizes[] = {1, 1, 1, 2, 3, 5, 8, 17, 33, 64, 130, 260};
    for (int step = 0; step < 6000; step++) {
        uint32_t r = next();
        if (live.size() > 40 && r % 3 == 0) {
            size_t i = next() % live.size();
            gc_free(live[i]);
            live[i] = live.back();
            live.pop_back();
            continue;
        }
        if (!live.empty() && r % 7 == 1) {
            size_t i = next() % live.size();
            size_t blocks = sizes[next() % om_array_len(sizes)];
            void *q = gc_realloc(live[i], blocks * BYTES_PER_BLOCK, false);
            if (q != nullptr) {
                EXPECT_EQ(q, live[i]) << "realloc without moving keeps the address";
                EXPECT_EQ(gc_nbytes(q), blocks * BYTES_PER_BLOCK);
            }
            continue;
        }
        size_t n = sizes[next() % om_array_len(sizes)];
        ptrdiff_t want = expected_first_fit(n);
        void *p = gc_alloc(n * BYTES_PER_BLOCK, 0);
        if (want < 0) {
            // No room in the area: a new area may serve it, never this one.
            if (p != nullptr) {
                EXPECT_FALSE(gc_ptr_on_heap(p) && block_index(p) >= 0 &&
                             static_cast<uint8_t *>(p) < OM_STATE_MEM(area).gc_pool_end)
                    << "step " << step;
                gc_free(p);
            }
            continue;
        }
        ASSERT_NE(p, nullptr) << "step " << step;
        ASSERT_EQ(block_index(p), want) << "step " << step << ", " << n << " blocks";
        live.push_back(p);
    }
    for (void *p : live) {
        gc_free(p);
    }
    OM_STATE_MEM(gc_auto_collect_enabled) = 1;
}

// The sweep against a block-by-block model: a secondary area is given random
// runs of free blocks, unmarked heads and marked heads with their tails, then
// the collection ends; every block must come out as the model says (marked
// runs kept and unmarked, unmarked runs freed) and the area's last used block
// must be the highest one still allocated. The runs cross table bytes at every
// offset and the area's bound ends inside a table byte as well as on one.
class Sweep : public InterpTest {
protected:
    static constexpr unsigned kFree = 0, kHead = 1, kTail = 2, kMark = 3;

    static unsigned kind_of(const om_state_mem_area_t *a, size_t b) {
        return (a->gc_alloc_table_start[b / 4] >> (2 * (b % 4))) & 3;
    }
    static void set_kind(om_state_mem_area_t *a, size_t b, unsigned kind) {
        uint8_t &byte = a->gc_alloc_table_start[b / 4];
        byte = static_cast<uint8_t>((byte & ~(3u << (2 * (b % 4)))) | (kind << (2 * (b % 4))));
    }
};

TEST_F(Sweep, MatchesTheBlockByBlockModel) {
    constexpr size_t kAreaBytes = 16 * 1024;
    void *mem = port_malloc(kAreaBytes, false);
    ASSERT_NE(mem, nullptr);
    gc_add(mem, static_cast<uint8_t *>(mem) + kAreaBytes);
    auto *area = static_cast<om_state_mem_area_t *>(mem);
    size_t n_blocks = area->gc_alloc_table_byte_len * 4;
    uint32_t seed = 777;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xffff;
    };
    for (int trial = 0; trial < 200; trial++) {
        // A random allocation pattern below a random bound (the rest stays free).
        size_t bound = n_blocks / 2 + next() % (n_blocks / 2);
        std::vector<unsigned> before(n_blocks, kFree);
        size_t b = 0;
        size_t highest = 0;
        while (b < bound) {
            size_t len = 1 + next() % (next() % 4 == 0 ? 40 : 6);
            unsigned r = next() % 3;
            for (size_t k = 0; k < len && b < bound; k++, b++) {
                before[b] = r == 0 ? kFree : k > 0 ? kTail : r == 1 ? kHead : kMark;
                if (before[b] != kFree) {
                    highest = b;
                }
            }
        }
        // One marked head keeps the area from being given back (a run never
        // starts with a tail, so block 0 may become a head whatever it held).
        before[0] = kMark;
        gc_collect_start();
        for (size_t i = 0; i < n_blocks; i++) {
            set_kind(area, i, before[i]);
        }
        area->gc_last_used_block = highest;
        OM_STATE_MEM(gc_stack_overflow) = 0;
        gc_collect_end();

        size_t model_last = 0;
        bool keep = false;
        for (size_t i = 0; i < n_blocks; i++) {
            unsigned want = kFree;
            if (before[i] == kMark) {
                want = kHead;
                keep = true;
            } else if (before[i] == kTail && keep) {
                want = kTail;
            } else {
                keep = false;
            }
            if (want != kFree) {
                model_last = i;
            }
            ASSERT_EQ(kind_of(area, i), want) << "trial " << trial << ", block " << i;
        }
        ASSERT_EQ(area->gc_last_used_block, model_last) << "trial " << trial;
    }
    // Emptied, the area goes back to the port heap at the next collection.
    memset(area->gc_alloc_table_start, 0, area->gc_alloc_table_byte_len);
    area->gc_last_used_block = 0;
    gc_collect();
    EXPECT_EQ(OM_STATE_MEM(area).next, nullptr);
}
