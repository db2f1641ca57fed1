// zephyr/fatal.h: the kernel's fatal-error hook. When the CPU faults (in the
// simulator: SIGSEGV, SIGBUS, SIGILL or SIGFPE in the firmware process), the
// kernel calls k_sys_fatal_error_handler on the main thread with the reason;
// the application may define it to recover (for example by a reset). The
// stand-in's own definition, used when the application has none, reports
// the fault on the RTOS console and stops the process with the signal.
#pragma once

enum k_fatal_error_reason {
    K_ERR_CPU_EXCEPTION = 0,
    K_ERR_SPURIOUS_IRQ = 1,
    K_ERR_STACK_CHK_FAIL = 2,
    K_ERR_KERNEL_OOPS = 3,
    K_ERR_KERNEL_PANIC = 4,
};

struct arch_esf;

void k_sys_fatal_error_handler(unsigned int reason, const struct arch_esf *esf);
