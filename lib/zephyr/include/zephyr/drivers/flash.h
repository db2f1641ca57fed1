// zephyr/drivers/flash.h: flash devices. Offsets are bytes from the start of
// the device; a device is made of erase pages (possibly of several sizes),
// numbered from 0. Programming can only change bits away from the erase value;
// erasing works on whole pages. Results are 0 or a negative error number
// (-EINVAL for a range outside the device or an erase not on page bounds,
// -EIO for a device failure).
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include <zephyr/device.h>

struct flash_parameters {
    size_t write_block_size;  // smallest programmable unit, bytes
    uint8_t erase_value;      // byte value of erased flash
};

struct flash_pages_info {
    off_t start_offset;
    size_t size;
    uint32_t index;
};

// Called for each page in order; returning false stops the walk.
typedef bool (*flash_page_cb)(const flash_pages_info *info, void *data);

// The driver interface behind a flash device's `api`.
struct flash_driver_api {
    int (*read)(const device *dev, off_t offset, void *data, size_t len);
    int (*write)(const device *dev, off_t offset, const void *data, size_t len);
    int (*erase)(const device *dev, off_t offset, size_t size);
    const flash_parameters *(*get_parameters)(const device *dev);
    size_t (*get_page_count)(const device *dev);
    int (*get_page_info)(const device *dev, bool by_index, uint32_t index_or_offset,
                         flash_pages_info *info);
};

int flash_read(const device *dev, off_t offset, void *data, size_t len);
int flash_write(const device *dev, off_t offset, const void *data, size_t len);
int flash_erase(const device *dev, off_t offset, size_t size);
const flash_parameters *flash_get_parameters(const device *dev);
size_t flash_get_write_block_size(const device *dev);
size_t flash_get_page_count(const device *dev);
int flash_get_page_info_by_idx(const device *dev, uint32_t page_index, flash_pages_info *info);
int flash_get_page_info_by_offs(const device *dev, off_t offset, flash_pages_info *info);
void flash_page_foreach(const device *dev, flash_page_cb cb, void *data);
int flash_get_size(const device *dev, uint64_t *size);
