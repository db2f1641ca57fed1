// ports/zephyr/port_heap.cpp: the port heap, memory that outlives an
// interpreter run. TLSF manages each RAM region that the RTOS C library's own
// malloc arena does not occupy (on this board: the SDRAM after the frame
// buffers); requests TLSF cannot serve fall back to that library's malloc.
// Invariant: a block belongs to TLSF exactly when it lies inside a region
// that has a TLSF pool; free and realloc route by that test, so a block is
// always returned to the allocator that made it.
#include <cstring>

#include <zephyr/kernel.h>
#include <zephyr/sys/printk.h>

#include "lib/tlsf/tlsf.h"
#include "ports/zephyr/port.h"

#if defined(CONFIG_ARCH_POSIX)
#include <zephyr/sim/board_memory.h>
#else
#include <cstdlib>
extern "C" char _end[];
extern "C" char __kernel_ram_end[];
extern "C" char __SDRAM_end[];
#endif

namespace {

constexpr size_t REGION_COUNT = 2;
constexpr size_t MIN_REGION_SIZE = 1024;
constexpr size_t quello_max_ram_size = 0x4000000;  // 64 MiB: the largest pool TLSF is sized for
constexpr size_t NO_POOL_LARGEST_FREE = 65536;
constexpr uintptr_t SDRAM_END = 0x68000000 + 0x4000000;

struct ram_region {
    uint8_t *begin;
    uint8_t *end;
};

struct port_heap_state {
    tlsf_t heap;
    pool_t pools[REGION_COUNT];
    uint8_t valid_pool_count;
    uint8_t *zephyr_malloc_bottom;
    uint8_t *zephyr_malloc_top;
    // Bytes of heap blocks in use, and the most there ever were.
    size_t in_use;
    size_t peak;
};
port_heap_state port_heap;

#if defined(CONFIG_ARCH_POSIX)
// The simulator maps the board's RAM where the host has room.
ram_region ram_bounds(size_t i) {
    const sim_board_ram &ram = sim_board_ram_get();
    return i == 0 ? ram_region{ram.sram_static_end, ram.kernel_ram_end}
                  : ram_region{ram.sdram_static_end, ram.sdram_end};
}
void *libc_malloc(size_t size) { return sim_libc_malloc(size); }
void *libc_realloc(void *ptr, size_t size) { return sim_libc_realloc(ptr, size); }
void libc_free(void *ptr) { sim_libc_free(ptr); }
#else
ram_region ram_bounds(size_t i) {
    return i == 0 ? ram_region{reinterpret_cast<uint8_t *>(_end), reinterpret_cast<uint8_t *>(__kernel_ram_end)}
                  : ram_region{reinterpret_cast<uint8_t *>(__SDRAM_end), reinterpret_cast<uint8_t *>(SDRAM_END)};
}
void *libc_malloc(size_t size) { return malloc(size); }
void *libc_realloc(void *ptr, size_t size) { return realloc(ptr, size); }
void libc_free(void *ptr) { free(ptr); }
#endif

bool inside(const ram_region &r, const void *p) {
    const uint8_t *b = static_cast<const uint8_t *>(p);
    return b >= r.begin && b < r.end;
}

bool owned_by_tlsf(const void *ptr) {
    for (size_t i = 0; i < REGION_COUNT; i++) {
        if (port_heap.pools[i] != nullptr && inside(ram_bounds(i), ptr)) {
            return true;
        }
    }
    return false;
}

void add_region(size_t i, const ram_region &r) {
    size_t size = static_cast<size_t>(r.end - r.begin);
    printk("Init heap at %p - %p with size %d\n", static_cast<void *>(r.begin), static_cast<void *>(r.end),
           static_cast<int>(size));
    if (port_heap.heap == nullptr) {
        port_heap.heap = tlsf_create_with_pool(r.begin, size, quello_max_ram_size);
        port_heap.pools[i] = tlsf_get_pool(port_heap.heap);
    } else {
        port_heap.pools[i] = tlsf_add_pool(port_heap.heap, r.begin + 4, size - 4);
    }
    if (port_heap.pools[i] != nullptr) {
        port_heap.valid_pool_count++;
    }
}

void note_taken(size_t bytes) {
    port_heap.in_use += bytes;
    if (port_heap.in_use > port_heap.peak) {
        port_heap.peak = port_heap.in_use;
    }
}

void find_largest_free(void *, size_t size, int used, void *user) {
    size_t *largest = static_cast<size_t *>(user);
    if (!used && size > *largest) {
        *largest = size;
    }
}

}  // namespace

void port_heap_init() {
    // Where does the C library's malloc put its blocks? Its arena is left to it.
    void *probe = libc_malloc(32);
    libc_free(probe);
    for (size_t i = 0; i < REGION_COUNT; i++) {
        ram_region r = ram_bounds(i);
        port_heap.pools[i] = nullptr;
        if (r.end - r.begin < static_cast<ptrdiff_t>(MIN_REGION_SIZE)) {
            printk("Skipping region because the linker filled it up.\n");
        } else if (probe != nullptr && inside(r, probe)) {
            port_heap.zephyr_malloc_bottom = r.begin;
            port_heap.zephyr_malloc_top = r.end;
            printk("Skipping region because Zephyr malloc is within bounds\n");
        } else {
            add_region(i, r);
        }
    }
}

void *port_malloc(size_t size, bool dma_capable) {
    (void)dma_capable;
    void *p = nullptr;
    if (port_heap.valid_pool_count > 0) {
        p = tlsf_malloc(port_heap.heap, size);
    }
    if (p != nullptr) {
        note_taken(tlsf_block_size(p));
        return p;
    }
    return libc_malloc(size);
}

void port_free(void *ptr) {
    if (ptr == nullptr) {
        return;
    }
    if (owned_by_tlsf(ptr)) {
        port_heap.in_use -= tlsf_block_size(ptr);
        tlsf_free(port_heap.heap, ptr);
    } else {
        libc_free(ptr);
    }
}

void *port_realloc(void *ptr, size_t size, bool dma_capable) {
    if (ptr == nullptr) {
        return port_malloc(size, dma_capable);
    }
    if (owned_by_tlsf(ptr)) {
        size_t before = tlsf_block_size(ptr);
        void *p = tlsf_realloc(port_heap.heap, ptr, size);
        if (p != nullptr) {
            port_heap.in_use -= before;
            note_taken(tlsf_block_size(p));
        }
        return p;
    }
    return libc_realloc(ptr, size);
}

size_t port_heap_peak_bytes() { return port_heap.peak; }

size_t port_heap_get_largest_free_size() {
    if (port_heap.valid_pool_count == 0) {
        return NO_POOL_LARGEST_FREE;
    }
    size_t largest = 0;
    for (pool_t pool : port_heap.pools) {
        if (pool != nullptr) {
            tlsf_walk_pool(pool, find_largest_free, &largest);
        }
    }
    return tlsf_fit_size(port_heap.heap, largest);
}
