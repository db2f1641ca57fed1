// shared-module/random/random.cpp: the yasmarang generator behind random.
// Its state is the module's own record, process-wide and kept across program
// runs (only seed() sets it); the power-up values are a marker for "not yet
// seeded", and the first draw after them seeds from the hardware random
// source (or the millisecond clock if that fails). All arithmetic is on
// unsigned 32-bit words.
#include "ports/zephyr/common_hal_mcu.h"
#include "shared-bindings/random/__init__.h"
#include "supervisor/tick.h"

namespace {

constexpr uint32_t UNSEEDED_PAD = 0xeda4baba;
constexpr uint32_t START_N = 69;
constexpr uint32_t START_D = 233;

struct random_state_t {
    uint32_t pad;
    uint32_t n;
    uint32_t d;
    uint8_t dat;
};

constinit random_state_t state = {UNSEEDED_PAD, START_N, START_D, 0};

uint32_t rotl(uint32_t v, unsigned k) { return v << k | v >> (32 - k); }

void seed_from_hardware() {
    uint8_t bytes[4];
    if (common_hal_os_urandom(bytes, sizeof bytes)) {
        state.pad = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                    static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    } else {
        state.pad = supervisor_ticks_ms32();
    }
}

uint32_t yasmarang() {
    if (state.pad == UNSEEDED_PAD) {
        seed_from_hardware();
    }
    uint32_t t = state.dat + state.d * state.n + state.pad;
    state.pad = rotl(t, 3);
    state.n = state.pad | 2;
    state.d ^= rotl(t, 2);
    state.dat = static_cast<uint8_t>(state.dat ^ (state.d >> 8) ^ state.pad ^ 1);
    return state.pad ^ (state.pad >> 18) ^ (state.d << 5) ^ (static_cast<uint32_t>(state.dat) << 1);
}

}  // namespace

void common_hal_random_seed(uint32_t seed) {
    state = {seed, START_N, START_D, 0};
}

uint32_t common_hal_random_getrandbits(uint8_t k) {
    uint32_t draw = yasmarang();
    return k >= 32 ? draw : draw & ((1u << k) - 1);
}

uint32_t common_hal_random_randbelow(uint64_t n) {
    uint64_t mask = 1;
    while ((n & mask) < n) {
        mask = mask << 1 | 1;
    }
    uint64_t r;
    do {
        r = yasmarang() & mask;
    } while (r >= n);
    return static_cast<uint32_t>(r);
}

om_float_t common_hal_random_random() {
    uint32_t bits = 0x3f800000u | (yasmarang() & 0x7fffffu);  // [1.0, 2.0)
    return __builtin_bit_cast(om_float_t, bits) - 1.0f;
}
