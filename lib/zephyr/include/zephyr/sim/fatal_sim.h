// zephyr/sim/fatal_sim.h: the simulator's CPU-fault handling (lib/zephyr/fatal.cpp).
#pragma once

// Catches the fault signals in the firmware process; called once on the
// main thread at start-up. Faults then reach k_sys_fatal_error_handler.
void sim_fatal_signals_install();
