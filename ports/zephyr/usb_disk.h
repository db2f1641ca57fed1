// ports/zephyr/usb_disk.h: the internal drive as the USB mass-storage
// class's disk "QUELLO": the disk-access callbacks, which run on the RTOS
// mass-storage thread while Python may use the same volume on the main
// thread. Who may change the volume is decided by its permission bits: a
// host write is refused while the drive is not writable by USB.
// Auto-reload: a host write suspends auto-reload until the host's next sync;
// a sync after a write that reached the FAT or the data area triggers it.
#pragma once

#include <cstdint>

#include <zephyr/drivers/disk.h>

// The record registered with the disk-access layer by usb_init.
extern disk_info quello_disk;

int _zephyr_disk_init(disk_info *disk);
int _zephyr_disk_status(disk_info *disk);
int _zephyr_disk_read(disk_info *disk, uint8_t *data_buf, uint32_t start_sector, uint32_t num_sector);
int _zephyr_disk_write(disk_info *disk, const uint8_t *data_buf, uint32_t start_sector, uint32_t num_sector);
int _zephyr_disk_ioctl(disk_info *disk, uint8_t cmd, void *buff);
