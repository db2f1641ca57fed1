// lib/zephyr/board_memory.cpp: the simulated board's RAM windows and the RTOS
// C library's malloc arena inside internal SRAM.
// The arena is a first-fit heap of contiguous blocks, each led by an 8-byte
// header (its size with the header, bit 0 set when in use, and the size of
// the block before it), ending in a zero-size used sentinel; freeing merges
// a block with free neighbours at once, so no two free blocks are adjacent.
#include <cassert>
#include <cstring>
#include <pthread.h>
#include <sys/mman.h>

#include <zephyr/sim/board_memory.h>

namespace {

struct block {
    uint32_t size_used;  // bytes including this header; bit 0: in use
    uint32_t prev_size;  // size of the block just below, 0 for the first
};
static_assert(sizeof(block) == 8);

constexpr uint32_t ALIGN = 8;
constexpr uint32_t MIN_BLOCK = 16;

pthread_mutex_t arena_lock = PTHREAD_MUTEX_INITIALIZER;
uint8_t *arena_begin = nullptr;
uint8_t *arena_end = nullptr;

uint8_t *map_window(uintptr_t board_base, size_t size) {
    void *want = reinterpret_cast<void *>(board_base);
    void *m = mmap(want, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (m != MAP_FAILED && m != want) {
        munmap(m, size);
        m = MAP_FAILED;
    }
    if (m == MAP_FAILED) {
        m = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    }
    assert(m != MAP_FAILED && "no host address space for the board's RAM");
    return static_cast<uint8_t *>(m);
}

uint32_t size_of(const block *b) { return b->size_used & ~1u; }
bool used(const block *b) { return (b->size_used & 1u) != 0; }
block *next_of(block *b) { return reinterpret_cast<block *>(reinterpret_cast<uint8_t *>(b) + size_of(b)); }
block *prev_of(block *b) { return reinterpret_cast<block *>(reinterpret_cast<uint8_t *>(b) - b->prev_size); }
block *block_of(void *p) { return reinterpret_cast<block *>(static_cast<uint8_t *>(p) - sizeof(block)); }
void *payload(block *b) { return reinterpret_cast<uint8_t *>(b) + sizeof(block); }

void set(block *b, uint32_t size, bool in_use) {
    b->size_used = size | (in_use ? 1u : 0u);
    if (size > 0) {
        next_of(b)->prev_size = size;
    }
}

void arena_init() {
    if (arena_begin != nullptr) {
        return;
    }
    const sim_board_ram &ram = sim_board_ram_get();
    arena_begin = ram.sram_static_end;
    arena_end = ram.kernel_ram_end;
    block *first = reinterpret_cast<block *>(arena_begin);
    block *sentinel = reinterpret_cast<block *>(arena_end - sizeof(block));
    first->prev_size = 0;
    sentinel->size_used = 1;
    set(first, static_cast<uint32_t>(reinterpret_cast<uint8_t *>(sentinel) - arena_begin), false);
}

// Cuts `b` (in use) down to `size` when the rest makes a block of its own.
void split(block *b, uint32_t size) {
    uint32_t whole = size_of(b);
    if (whole - size < MIN_BLOCK) {
        return;
    }
    set(b, size, true);
    block *rest = next_of(b);
    rest->prev_size = size;
    set(rest, whole - size, false);
    block *after = next_of(rest);
    if (!used(after)) {
        set(rest, whole - size + size_of(after), false);
    }
}

bool request_size(size_t size, uint32_t *need) {
    if (size > SIM_SRAM_SIZE) {
        return false;
    }
    uint32_t n = (static_cast<uint32_t>(size) + sizeof(block) + ALIGN - 1) & ~(ALIGN - 1);
    *need = n < MIN_BLOCK ? MIN_BLOCK : n;
    return true;
}

void *malloc_locked(size_t size) {
    arena_init();
    uint32_t need;
    if (!request_size(size, &need)) {
        return nullptr;
    }
    for (block *b = reinterpret_cast<block *>(arena_begin); size_of(b) != 0; b = next_of(b)) {
        if (!used(b) && size_of(b) >= need) {
            set(b, size_of(b), true);
            split(b, need);
            return payload(b);
        }
    }
    return nullptr;
}

void free_locked(void *ptr) {
    block *b = block_of(ptr);
    assert(used(b) && "free of a block that is not in use");
    uint32_t size = size_of(b);
    block *after = next_of(b);
    if (!used(after)) {
        size += size_of(after);
    }
    if (b->prev_size != 0 && !used(prev_of(b))) {
        block *before = prev_of(b);
        size += size_of(before);
        b = before;
    }
    set(b, size, false);
}

}  // namespace

const sim_board_ram &sim_board_ram_get() {
    static const sim_board_ram ram = [] {
        uint8_t *sram = map_window(SIM_SRAM_BOARD_BASE, SIM_SRAM_SIZE);
        uint8_t *sdram = map_window(SIM_SDRAM_BOARD_BASE, SIM_SDRAM_SIZE);
        return sim_board_ram{sram + SIM_SRAM_STATIC_SIZE, sram + SIM_SRAM_SIZE, sdram + SIM_SDRAM_STATIC_SIZE,
                             sdram + SIM_SDRAM_SIZE};
    }();
    return ram;
}

void *sim_libc_malloc(size_t size) {
    pthread_mutex_lock(&arena_lock);
    void *p = malloc_locked(size);
    pthread_mutex_unlock(&arena_lock);
    return p;
}

void sim_libc_free(void *ptr) {
    if (ptr == nullptr) {
        return;
    }
    pthread_mutex_lock(&arena_lock);
    free_locked(ptr);
    pthread_mutex_unlock(&arena_lock);
}

void *sim_libc_realloc(void *ptr, size_t size) {
    if (ptr == nullptr) {
        return sim_libc_malloc(size);
    }
    if (size == 0) {
        sim_libc_free(ptr);
        return nullptr;
    }
    pthread_mutex_lock(&arena_lock);
    block *b = block_of(ptr);
    uint32_t need;
    void *result = nullptr;
    if (request_size(size, &need)) {
        block *after = next_of(b);
        uint32_t room = size_of(b) + (used(after) ? 0 : size_of(after));
        if (room >= need) {
            set(b, room, true);
            split(b, need);
            result = ptr;
        } else if ((result = malloc_locked(size)) != nullptr) {
            memcpy(result, ptr, size_of(b) - sizeof(block));
            free_locked(ptr);
        }
    }
    pthread_mutex_unlock(&arena_lock);
    return result;
}
