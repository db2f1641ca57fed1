// zephyr/sim/flash_sim.h: the simulated flash devices' backing store and
// their instruments, for the simulator's start-up and for tests.
//
// The OSPI NOR flash (DEVICE_DT_GET(DT_NODELABEL(s28hl512t))) is 64 MiB:
// 32 pages of 4 KiB, one of 128 KiB, then 255 of 256 KiB; erased bytes read
// 0xFF. Its contents are a raw image of the whole device, either a file
// mapped shared (every program and erase is in the file as soon as the call
// returns, so killing the process is a power cut) or anonymous shared memory
// (lost at exit, kept across warm resets).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <zephyr/device.h>

constexpr size_t SIM_OSPI_FLASH_SIZE = 0x4000000;

// Backs `dev` with the image file at `path`, creating it erased when missing
// and extending a shorter one with erased bytes. False with a one-line
// reason in *error when the file cannot be opened, read, written, locked or
// is longer than the device.
bool sim_flash_attach_file(const device *dev, const char *path, std::string *error);
// Backs `dev` with an erased in-memory image.
bool sim_flash_attach_memory(const device *dev, std::string *error);

// Operation counts of one page since the last reset of the counters.
struct sim_flash_counters {
    uint32_t reads;
    uint32_t programs;
    uint32_t erases;
};
sim_flash_counters sim_flash_page_counters(const device *dev, uint32_t page);
void sim_flash_reset_counters(const device *dev);

// Fault injection: the nth next operation of `op` (1 = the very next one)
// fails with `error` (a negative error number) and changes nothing.
enum class sim_flash_op : uint8_t { read, program, erase };
void sim_flash_fail_nth(const device *dev, sim_flash_op op, uint32_t n, int error);
void sim_flash_clear_faults(const device *dev);

// Strict mode: programming a byte that is not erased is reported on the RTOS
// console and counted (the bits are still only cleared, as NOR flash does).
void sim_flash_set_strict(const device *dev, bool strict);
uint32_t sim_flash_strict_violations(const device *dev);
