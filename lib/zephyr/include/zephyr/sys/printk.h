// zephyr/sys/printk.h: formatted diagnostics on the RTOS console (the board's
// debug UART; in the simulator stderr or the --log file), never the Python
// console.
#pragma once

#include <cstdarg>

void printk(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void vprintk(const char *fmt, va_list ap) __attribute__((format(printf, 1, 0)));
