// extmod/vfs_blockdev.h: the block-device protocol under a FAT volume. A
// device is either native (a table of C functions: the internal flash, an
// SD card) or a Python object with readblocks, optional writeblocks and
// either ioctl or the older sync/count pair. The record lives inside the
// volume object, so the collector sees the device and its bound methods.
#pragma once

#include "py/obj.h"

// Flag bits of om_vfs_blockdev_t::flags.
constexpr uint16_t OM_BLOCKDEV_FLAG_NATIVE = 0x01;       // read, write and ioctl are native functions
constexpr uint16_t OM_BLOCKDEV_FLAG_FREE_OBJ = 0x02;     // the volume was made by VfsFat(...)
constexpr uint16_t OM_BLOCKDEV_FLAG_HAVE_IOCTL = 0x04;   // ioctl protocol, else sync/count
constexpr uint16_t OM_BLOCKDEV_FLAG_NO_FILESYSTEM = 0x08;
constexpr uint16_t OM_BLOCKDEV_FLAG_USB_WRITABLE = 0x10;
constexpr uint16_t OM_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED = 0x20;
constexpr uint16_t OM_BLOCKDEV_FLAG_LOCKED = 0x40;       // a USB host has claimed the volume
constexpr uint16_t OM_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION = 0x80;

// ioctl operations.
constexpr uint32_t OM_BLOCKDEV_IOCTL_INIT = 1;
constexpr uint32_t OM_BLOCKDEV_IOCTL_DEINIT = 2;
constexpr uint32_t OM_BLOCKDEV_IOCTL_SYNC = 3;
constexpr uint32_t OM_BLOCKDEV_IOCTL_BLOCK_COUNT = 4;
constexpr uint32_t OM_BLOCKDEV_IOCTL_BLOCK_SIZE = 5;
constexpr uint32_t OM_BLOCKDEV_IOCTL_BLOCK_ERASE = 6;

// A native device: read and write answer 0 or a negative errno; ioctl
// answers whether it handled `op` and puts its result in *out (for sync, 0
// or a negative errno).
struct om_vfs_blockdev_native_t {
    uint16_t name;  // OM_QSTR_blockdev: found in the protocol slot of a native device type
    int (*readblocks)(om_obj_t self, uint8_t *dest, uint32_t block, uint32_t num_blocks);
    int (*writeblocks)(om_obj_t self, const uint8_t *src, uint32_t block, uint32_t num_blocks);
    bool (*ioctl)(om_obj_t self, uint32_t op, uint32_t arg, int32_t *out);
};

struct om_vfs_blockdev_t {
    uint16_t flags;
    size_t block_size;
    om_obj_t device;  // the device object; null for the internal flash
    const om_vfs_blockdev_native_t *native;  // with OM_BLOCKDEV_FLAG_NATIVE
    // Python devices: bound methods as (function, self) pairs; writeblocks[0]
    // is null when the device cannot write.
    om_obj_t readblocks[2];
    om_obj_t writeblocks[2];
    om_obj_t ioctl[2];  // with OM_BLOCKDEV_FLAG_HAVE_IOCTL
    om_obj_t sync[2];   // the old protocol: optional
    om_obj_t count[2];  // the old protocol: required
};

// Sets the record up for `device` (keeping the flags it already has beyond
// the protocol bits). Raises AttributeError when readblocks (or, for the old
// protocol, count) is missing.
void om_vfs_blockdev_init(om_vfs_blockdev_t *self, om_obj_t device);
// 0 or a negative errno. A Python device's exceptions propagate.
int om_vfs_blockdev_read(om_vfs_blockdev_t *self, uint32_t block, uint32_t num_blocks, uint8_t *buf);
int om_vfs_blockdev_write(om_vfs_blockdev_t *self, uint32_t block, uint32_t num_blocks, const uint8_t *buf);
// The device's answer as an object: an int, None when the op is not handled.
om_obj_t om_vfs_blockdev_ioctl(om_vfs_blockdev_t *self, uint32_t op, uint32_t arg);
// The answer as a number: `missing` when the op is not handled (None);
// false when the answer is not an integer. A native device is asked without
// making any object, so this works before an interpreter exists.
bool om_vfs_blockdev_ioctl_int(om_vfs_blockdev_t *self, uint32_t op, uint32_t arg, om_int_t missing, om_int_t *out);
