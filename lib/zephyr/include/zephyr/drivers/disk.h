// zephyr/drivers/disk.h: a disk as the RTOS's disk-access layer sees it: a
// named record with its driver's operations. Sector numbers and counts are
// in the disk's own sectors; every operation answers 0 or a negative errno
// (status answers a DISK_STATUS_ value).
#pragma once

#include <cstdint>

#include <zephyr/device.h>

constexpr int DISK_STATUS_OK = 0x00;
constexpr int DISK_STATUS_UNINIT = 0x01;
constexpr int DISK_STATUS_NOMEDIA = 0x02;
constexpr int DISK_STATUS_WR_PROTECT = 0x04;

// ioctl commands and their argument.
constexpr uint8_t DISK_IOCTL_GET_SECTOR_COUNT = 1;    // uint32_t*: sectors on the disk
constexpr uint8_t DISK_IOCTL_GET_SECTOR_SIZE = 2;     // uint32_t*: bytes per sector
constexpr uint8_t DISK_IOCTL_GET_ERASE_BLOCK_SZ = 4;  // uint32_t*: erase block in sectors
constexpr uint8_t DISK_IOCTL_CTRL_SYNC = 5;           // null: write back everything cached
constexpr uint8_t DISK_IOCTL_CTRL_INIT = 6;
constexpr uint8_t DISK_IOCTL_CTRL_DEINIT = 7;

struct disk_info;

struct disk_operations {
    int (*init)(disk_info *disk);
    int (*status)(disk_info *disk);
    int (*read)(disk_info *disk, uint8_t *data_buf, uint32_t start_sector, uint32_t num_sector);
    int (*write)(disk_info *disk, const uint8_t *data_buf, uint32_t start_sector, uint32_t num_sector);
    int (*erase)(disk_info *disk, uint32_t start_sector, uint32_t num_sector);  // may be null
    int (*ioctl)(disk_info *disk, uint8_t cmd, void *buff);
};

struct disk_info {
    disk_info *next;  // the layer's list of registered disks
    const char *name;
    const disk_operations *ops;
    const device *dev;
};

// Adds `disk` to the layer: -EINVAL without a name or operations, -EALREADY
// when a disk of that name is registered.
int disk_access_register(disk_info *disk);
int disk_access_unregister(disk_info *disk);
