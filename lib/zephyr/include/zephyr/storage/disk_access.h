// zephyr/storage/disk_access.h: the disk-access layer: calls on a registered
// disk by name. A name that no disk has gives -ENODEV (status: NOMEDIA); an
// operation the driver lacks gives -ENOTSUP.
#pragma once

#include <cstdint>

#include <zephyr/drivers/disk.h>

int disk_access_init(const char *pdrv);
int disk_access_status(const char *pdrv);
int disk_access_read(const char *pdrv, uint8_t *data_buf, uint32_t start_sector, uint32_t num_sector);
int disk_access_write(const char *pdrv, const uint8_t *data_buf, uint32_t start_sector, uint32_t num_sector);
int disk_access_ioctl(const char *pdrv, uint8_t cmd, void *buff);
