// zephyr/random/random.h: random numbers. sys_csrand_get draws from the
// cryptographically secure source (0, or a negative error number).
#pragma once

#include <cstddef>
#include <cstdint>

int sys_csrand_get(void *dst, size_t len);
void sys_rand_get(void *dst, size_t len);
uint32_t sys_rand32_get();
