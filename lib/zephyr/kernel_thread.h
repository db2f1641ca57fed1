// lib/zephyr/kernel_thread.h: how host threads become RTOS threads. The
// firmware's main thread is adopted by the simulator's start-up; the
// stand-in's own threads (timer, device interrupts) register when they start;
// any other host thread (a test's) gets a record on its first k_current_get.
#pragma once

#include <cstddef>
#include <cstdint>

#include <zephyr/kernel.h>

// Makes the calling thread the RTOS main thread, whose stack offers
// `stack_size` bytes below `start_sp` (its top is the host stack's top).
void z_thread_adopt_main(uintptr_t start_sp, size_t stack_size);
// Registers the calling host thread under `name`, with its real stack.
void z_thread_register(const char *name, int prio);
