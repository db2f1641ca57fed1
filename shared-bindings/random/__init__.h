// shared-bindings/random/__init__.h: the random module's generator interface.
#pragma once

#include <cstdint>

#include "py/obj.h"

// Sets the generator's state from a 32-bit seed.
void common_hal_random_seed(uint32_t seed);
// The low k bits (1 to 32) of one draw.
uint32_t common_hal_random_getrandbits(uint8_t k);
// A value below n (1 to 2^32), by drawing until the draw's low bits, masked
// to the smallest all-ones value that is at least n, are below n.
uint32_t common_hal_random_randbelow(uint64_t n);
// A float in [0.0, 1.0) with the low 23 bits of one draw as its mantissa.
om_float_t common_hal_random_random();
