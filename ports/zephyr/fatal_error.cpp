// ports/zephyr/fatal_error.cpp: what the board does when the CPU faults (a
// bad memory access or instruction): it resets into safe mode, so that the
// program that faulted is not run again. A fault inside a crash-type safe
// mode stops the board instead (reset_into_safe_mode), so a fault that
// repeats at every start does not reset it for ever.
#include <zephyr/fatal.h>

#include "supervisor/safe_mode.h"

void k_sys_fatal_error_handler(unsigned int, const struct arch_esf *) { reset_into_safe_mode(SAFE_MODE_HARD_FAULT); }
