// ports/zephyr/internal_flash.h: the port's flash layer under the internal
// drive. It presents the board's flash as numbered 512-byte blocks and hides
// that flash is erased in whole pages: writes to one erase page gather in a
// RAM cache (one 512-byte buffer per block of the page, from the port heap)
// and reach flash in one erase and one programming pass at the next
// write-back. Without RAM for the cache the last page of the area, the
// scratch page, holds the page's new blocks instead.
// Invariants: at most one page is current (cached); a block read always sees
// the last data written to it; data written is never dropped while a flash
// operation fails (the write-back reports the failure and keeps the data
// pending). Every call takes the layer's mutex, so the USB mass-storage
// thread and the main thread may both use it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t FILESYSTEM_BLOCK_SIZE = 512;

// Finds the flash for the drive and prepares the layer; later calls return at once.
void supervisor_flash_init();
uint32_t supervisor_flash_get_block_size();
// Blocks before the scratch page; 0 when no flash was found.
uint32_t supervisor_flash_get_block_count();
// Both answer 0 on success and 1 on failure (a block past the end, a flash
// failure, no memory and no scratch page to write through).
int supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t num_blocks);
int supervisor_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t num_blocks);
// Writes pending data back to flash and keeps the cache. False when a flash
// operation failed: the data stays pending for the next attempt.
bool port_internal_flash_flush();
// Writes back and frees the cache; false (cache kept) when the write-back failed.
bool supervisor_flash_release_cache();
// True while written data waits in the cache or the scratch page.
bool supervisor_flash_has_pending_writes();

// The layer's mutex (recursive): callers that keep bookkeeping which must
// change together with a write or a write-back hold it around both.
void supervisor_flash_lock();
void supervisor_flash_unlock();
