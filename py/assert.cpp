// py/assert.cpp: a broken internal invariant stops the firmware with a note on
// the RTOS console.
#include <zephyr/sys/printk.h>

#include "py/config.h"

void om_assert_fail(const char *cond, const char *file, int line) {
    printk("assertion failed: %s at %s:%d\n", cond, file, line);
    __builtin_trap();
}
