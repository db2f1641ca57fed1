// zephyr/sim/board_memory.h: the simulated board's RAM, for the port heap.
// Simulator only (firmware code includes it under CONFIG_ARCH_POSIX).
//
// The board's RAM as the link lays it out:
//   internal SRAM  0x22000000..0x220E0000: the firmware's static data and the
//                  kernel's stacks up to `_end`, then the RTOS C library's
//                  malloc arena up to the end of the kernel's RAM;
//   SDRAM          0x68000000..0x6C000000 (64 MiB): the display frame buffers
//                  up to `__SDRAM_end`, then free.
// Each window is mapped at the board's address when the host has it free,
// elsewhere otherwise (the address sanitizer's shadow covers 0x20000000 up to
// 0x40000000 in a 32-bit process, so SRAM then moves). The sizes never change.
// The host's own malloc is never used for firmware memory: its blocks lie
// outside the board's map.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uintptr_t SIM_SRAM_BOARD_BASE = 0x22000000;
constexpr size_t SIM_SRAM_SIZE = 0xE0000;               // 896 KiB
constexpr size_t SIM_SRAM_STATIC_SIZE = 0x60000;        // up to `_end`
constexpr uintptr_t SIM_SDRAM_BOARD_BASE = 0x68000000;
constexpr size_t SIM_SDRAM_SIZE = 0x4000000;            // 64 MiB
constexpr size_t SIM_SDRAM_STATIC_SIZE = 1639680;       // frame buffers, up to `__SDRAM_end`

struct sim_board_ram {
    uint8_t *sram_static_end;   // `_end`
    uint8_t *kernel_ram_end;    // end of internal SRAM
    uint8_t *sdram_static_end;  // `__SDRAM_end`
    uint8_t *sdram_end;         // end of the SDRAM window
};

// Maps the windows on first use.
const sim_board_ram &sim_board_ram_get();

// The RTOS C library's malloc family, over its arena [sram_static_end,
// kernel_ram_end): 8-byte aligned blocks; null when the arena is exhausted.
void *sim_libc_malloc(size_t size);
void *sim_libc_realloc(void *ptr, size_t size);
void sim_libc_free(void *ptr);
