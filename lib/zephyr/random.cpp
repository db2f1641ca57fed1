// lib/zephyr/random.cpp: random numbers from the host's kernel source.
#include <cerrno>
#include <sys/random.h>

#include "py/errno.h"
#include <zephyr/random/random.h>

// getrandom may deliver fewer bytes than asked for, so the loop goes on until `len` is 0. On
// -OM_EIO the start of `dst` may already be filled.
int sys_csrand_get(void *dst, size_t len) {
    uint8_t *p = static_cast<uint8_t *>(dst);
    while (len > 0) {
        ssize_t n = getrandom(p, len, 0);
        if (n < 0) {
            // Interrupted by a signal: nothing was delivered, so the same request is repeated.
            if (errno == EINTR) {
                continue;
            }
            return -OM_EIO;
        }
        p += n;
        len -= static_cast<size_t>(n);
    }
    return 0;
}

void sys_rand_get(void *dst, size_t len) { (void)sys_csrand_get(dst, len); }

uint32_t sys_rand32_get() {
    uint32_t v = 0;
    sys_rand_get(&v, sizeof v);
    return v;
}
