// supervisor/flash.h: the internal drive's block device as FAT sees it: the
// port's flash blocks behind a synthesized master boot record (block 0),
// with the write-back bookkeeping that keeps the 1 ms supervisor tick on
// while written data waits in the flash layer's cache.
#pragma once

#include <cstdint>

struct fs_user_mount_t;

// Makes `vfs` a native FAT volume over this block device (partition 1).
void supervisor_flash_init_vfs(fs_user_mount_t *vfs);
// Writes pending data back to flash (keeping the cache) and, when nothing is
// pending any more, lets the tick go. False when the write-back failed: the
// data stays pending and the tick stays on, so the next flush tries again.
bool supervisor_flash_flush();

// The native block-device functions (0 success, a negative errno failure).
int flash_read_blocks(void *self, uint8_t *dest, uint32_t block, uint32_t num_blocks);
int flash_write_blocks(void *self, const uint8_t *src, uint32_t block, uint32_t num_blocks);
// True when handled; the result in *out.
bool flash_ioctl(void *self, uint32_t op, uint32_t arg, int32_t *out);
