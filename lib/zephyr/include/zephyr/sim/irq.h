// zephyr/sim/irq.h: interrupt delivery in the simulator, for the simulated
// devices and for tests. An interrupt is a handler that runs on a host thread
// while that thread holds the one global interrupt lock, the lock that
// irq_lock() takes: so a masked section (irq_lock, or the port's
// common_hal_mcu_disable_interrupts) really keeps every handler out, and a
// handler keeps out masked sections of other threads. k_is_in_isr() is true
// on the handler's thread for the duration.
#pragma once

typedef void (*sim_isr_t)(void *arg);

// Runs `isr(arg)` as an interrupt on the calling thread; waits while another
// thread has interrupts masked.
void sim_irq_run(sim_isr_t isr, void *arg);
