// ports/zephyr/port_errors.h: RTOS error codes (negative error numbers of the
// board's C library, py/errno.h) as Python exceptions.
#pragma once

// Returns at once for 0. Otherwise writes the error's diagnostic on the RTOS
// console and raises OSError with the error number -err; does not return.
void raise_zephyr_error(int err);
// The diagnostic alone: the error's name for the codes drivers commonly
// return, "Zephyr error %d" for any other.
void print_zephyr_error(int err);
