// supervisor/flash.cpp: the internal drive's block device. Block 0 is a
// master boot record made on the fly (one FAT partition from block 1 over
// every flash block); block n >= 1 is flash block n - 1. Writes to block 0
// are dropped, so a host that rewrites the partition table cannot move the
// drive.
// Invariant: `dirty` is set, and the supervisor tick enabled once for it,
// exactly while data written since the last successful write-back may wait
// in the flash layer; both change only under the flash layer's mutex, so a
// write on the USB thread and a flush on the main thread cannot leave
// cached data without a tick to flush it.
#include "supervisor/flash.h"

#include <cstring>

#include "extmod/vfs_fat.h"
#include "ports/zephyr/internal_flash.h"
#include "py/errno.h"
#include "supervisor/tick.h"

namespace {

struct flash_bookkeeping_t {
    bool dirty;
};
flash_bookkeeping_t bookkeeping;

void put32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// One partition entry (type 0x06 at LBA 1), the other three empty.
void build_mbr(uint8_t *dest) {
    uint32_t count = supervisor_flash_get_block_count();
    memset(dest, 0, FILESYSTEM_BLOCK_SIZE);
    uint8_t *entry = dest + 446;
    uint8_t chs = count > 0 ? 0xff : 0x00;
    entry[0] = 0x00;
    entry[1] = entry[2] = entry[3] = chs;
    entry[4] = 0x06;
    entry[5] = entry[6] = entry[7] = chs;
    put32(entry + 8, 1);
    put32(entry + 12, count);
    dest[510] = 0x55;
    dest[511] = 0xaa;
}

// Marks written data pending; the caller holds the flash layer's mutex.
void note_written() {
    if (!bookkeeping.dirty) {
        bookkeeping.dirty = true;
        supervisor_enable_tick();
    }
}

constinit const om_vfs_blockdev_native_t flash_blockdev = {OM_QSTR_blockdev, flash_read_blocks, flash_write_blocks,
                                                           flash_ioctl};

}  // namespace

int flash_read_blocks(void *, uint8_t *dest, uint32_t block, uint32_t num_blocks) {
    if (num_blocks == 0) {
        return 0;
    }
    if (block == 0) {
        build_mbr(dest);
        dest += FILESYSTEM_BLOCK_SIZE;
        num_blocks--;
        block = 1;
    }
    return supervisor_flash_read_blocks(dest, block - 1, num_blocks) == 0 ? 0 : -OM_EIO;
}

int flash_write_blocks(void *, const uint8_t *src, uint32_t block, uint32_t num_blocks) {
    if (num_blocks == 0) {
        return 0;
    }
    if (block == 0) {
        // The partition table is not stored; the rest of the write is.
        src += FILESYSTEM_BLOCK_SIZE;
        num_blocks--;
        block = 1;
        if (num_blocks == 0) {
            return 0;
        }
    }
    supervisor_flash_lock();
    int result = supervisor_flash_write_blocks(src, block - 1, num_blocks);
    // Even a failed write may have cached some of its blocks.
    note_written();
    supervisor_flash_unlock();
    return result == 0 ? 0 : -OM_EIO;
}

bool flash_ioctl(void *, uint32_t op, uint32_t, int32_t *out) {
    switch (op) {
        case OM_BLOCKDEV_IOCTL_INIT:
            supervisor_flash_init();
            *out = 0;
            return true;
        case OM_BLOCKDEV_IOCTL_DEINIT:
        case OM_BLOCKDEV_IOCTL_SYNC:
            *out = supervisor_flash_flush() ? 0 : -OM_EIO;
            return true;
        case OM_BLOCKDEV_IOCTL_BLOCK_COUNT:
            *out = static_cast<int32_t>(1 + supervisor_flash_get_block_count());
            return true;
        case OM_BLOCKDEV_IOCTL_BLOCK_SIZE:
            *out = static_cast<int32_t>(supervisor_flash_get_block_size());
            return true;
        default:
            return false;
    }
}

bool supervisor_flash_flush() {
    supervisor_flash_lock();
    bool ok = port_internal_flash_flush();
    if (ok && bookkeeping.dirty) {
        bookkeeping.dirty = false;
        supervisor_disable_tick();
    }
    supervisor_flash_unlock();
    return ok;
}

void supervisor_flash_init_vfs(fs_user_mount_t *vfs) {
    vfs->base.type = &om_type_vfs_fat;
    vfs->blockdev.flags |= OM_BLOCKDEV_FLAG_NATIVE | OM_BLOCKDEV_FLAG_HAVE_IOCTL;
    vfs->blockdev.block_size = supervisor_flash_get_block_size();
    vfs->blockdev.device = nullptr;
    vfs->blockdev.native = &flash_blockdev;
    vfs->fatfs.drv = vfs;
    vfs->fatfs.part = 1;
}
