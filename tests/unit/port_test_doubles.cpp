// tests/unit/port_test_doubles.cpp: TEST DOUBLES, for the unit tests only.
// Stand-ins for functions that other parts of the firmware provide and that
// the port calls: the supervisor tick, safe mode, the drive flush, the
// OSError raise and the TLSF allocator. All are weak, so the real ones win
// as soon as they are linked in.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>

#include <zephyr/sys/printk.h>
#include <zephyr/sys/reboot.h>

#include "lib/tlsf/tlsf.h"
#include "supervisor/safe_mode.h"
#include "tests/unit/port_test_doubles.h"

#define WEAK __attribute__((weak))

WEAK void supervisor_tick() {}

WEAK void filesystem_flush() {}

WEAK void safe_mode_on_next_reset(safe_mode_t reason) { printk("safe_mode_on_next_reset(%d)\n", reason); }

// Like the real one: record the reason, then reset.
WEAK void reset_into_safe_mode(safe_mode_t reason) {
    printk("reset_into_safe_mode(%d)\n", reason);
    sys_reboot(SYS_REBOOT_WARM);
}

int test_raised_errno = 0;
jmp_buf *test_raise_target = nullptr;

WEAK void om_raise_OSError(int errno_value) {
    test_raised_errno = errno_value;
    longjmp(*test_raise_target, 1);
}

// A first-fit allocator over one pool, its block map kept on the host heap.
// Enough to exercise the port heap's routing; the real TLSF has its own tests.
namespace {

struct double_pool {
    uint8_t *begin;
    size_t size;
    std::map<size_t, size_t> used;  // offset -> size
};

std::mutex double_lock;
std::map<uint8_t *, double_pool *> &double_pools() {
    static auto *pools = new std::map<uint8_t *, double_pool *>;
    return *pools;
}

double_pool *pool_holding(void *ptr) {
    for (auto &[begin, pool] : double_pools()) {
        uint8_t *p = static_cast<uint8_t *>(ptr);
        if (p >= pool->begin && p < pool->begin + pool->size) {
            return pool;
        }
    }
    return nullptr;
}

void *take(double_pool *pool, size_t bytes) {
    bytes = (bytes + 7) & ~size_t{7};
    size_t at = 0;
    for (auto [off, len] : pool->used) {
        if (off - at >= bytes) {
            break;
        }
        at = off + len;
    }
    if (at + bytes > pool->size) {
        return nullptr;
    }
    pool->used[at] = bytes;
    return pool->begin + at;
}

}  // namespace

WEAK tlsf_t tlsf_create_with_pool(void *mem, size_t bytes, size_t) {
    std::lock_guard<std::mutex> g(double_lock);
    auto *pool = new double_pool{static_cast<uint8_t *>(mem), bytes, {}};
    double_pools()[pool->begin] = pool;
    return pool;
}

WEAK pool_t tlsf_get_pool(tlsf_t tlsf) { return tlsf; }

WEAK pool_t tlsf_add_pool(tlsf_t, void *mem, size_t bytes) { return tlsf_create_with_pool(mem, bytes, 0); }

WEAK void *tlsf_malloc(tlsf_t, size_t bytes) {
    std::lock_guard<std::mutex> g(double_lock);
    for (auto &[begin, pool] : double_pools()) {
        if (void *p = take(pool, bytes)) {
            return p;
        }
    }
    return nullptr;
}

WEAK void tlsf_free(tlsf_t, void *ptr) {
    std::lock_guard<std::mutex> g(double_lock);
    double_pool *pool = pool_holding(ptr);
    pool->used.erase(static_cast<size_t>(static_cast<uint8_t *>(ptr) - pool->begin));
}

WEAK size_t tlsf_block_size(void *ptr) {
    std::lock_guard<std::mutex> g(double_lock);
    double_pool *pool = pool_holding(ptr);
    return pool->used.at(static_cast<size_t>(static_cast<uint8_t *>(ptr) - pool->begin));
}

WEAK void *tlsf_realloc(tlsf_t tlsf, void *ptr, size_t size) {
    void *fresh = tlsf_malloc(tlsf, size);
    if (fresh == nullptr) {
        return nullptr;
    }
    size_t old = tlsf_block_size(ptr);
    memcpy(fresh, ptr, old < size ? old : size);
    tlsf_free(tlsf, ptr);
    return fresh;
}

WEAK void tlsf_walk_pool(pool_t pool_handle, tlsf_walker walker, void *user) {
    double_pool *pool = static_cast<double_pool *>(pool_handle);
    std::map<size_t, size_t> used;
    {
        std::lock_guard<std::mutex> g(double_lock);
        used = pool->used;
    }
    size_t at = 0;
    for (auto [off, len] : used) {
        if (off > at) {
            walker(pool->begin + at, off - at, 0, user);
        }
        walker(pool->begin + off, len, 1, user);
        at = off + len;
    }
    if (at < pool->size) {
        walker(pool->begin + at, pool->size - at, 0, user);
    }
}

WEAK size_t tlsf_fit_size(tlsf_t, size_t size) { return size & ~size_t{7}; }
