// lib/zephyr/flash_api.cpp: the flash calls, dispatched through the device's
// driver interface (-ENOSYS without one).
#include <zephyr/drivers/flash.h>

#include "py/errno.h"

namespace {

// Forwards flash calls through the function table in the device record and builds the page walk
// and the size query on the driver's page count and page lookup. Only the table pointer is
// checked, so dev must not be null and a driver must fill in every entry used here.
const flash_driver_api *api_of(const device *dev) {
    return static_cast<const flash_driver_api *>(dev->api);
}

}  // namespace

int flash_read(const device *dev, off_t offset, void *data, size_t len) {
    const flash_driver_api *api = api_of(dev);
    return api != nullptr ? api->read(dev, offset, data, len) : -OM_ENOSYS;
}

int flash_write(const device *dev, off_t offset, const void *data, size_t len) {
    const flash_driver_api *api = api_of(dev);
    return api != nullptr ? api->write(dev, offset, data, len) : -OM_ENOSYS;
}

int flash_erase(const device *dev, off_t offset, size_t size) {
    const flash_driver_api *api = api_of(dev);
    return api != nullptr ? api->erase(dev, offset, size) : -OM_ENOSYS;
}

const flash_parameters *flash_get_parameters(const device *dev) {
    const flash_driver_api *api = api_of(dev);
    return api != nullptr ? api->get_parameters(dev) : nullptr;
}

size_t flash_get_write_block_size(const device *dev) {
    const flash_parameters *p = flash_get_parameters(dev);
    return p != nullptr ? p->write_block_size : 0;
}

size_t flash_get_page_count(const device *dev) {
    const flash_driver_api *api = api_of(dev);
    return api != nullptr ? api->get_page_count(dev) : 0;
}

int flash_get_page_info_by_idx(const device *dev, uint32_t page_index, flash_pages_info *info) {
    const flash_driver_api *api = api_of(dev);
    // The driver has one lookup for both kinds of key; true says the key is a page index, false a
    // byte offset.
    return api != nullptr ? api->get_page_info(dev, true, page_index, info) : -OM_ENOSYS;
}

int flash_get_page_info_by_offs(const device *dev, off_t offset, flash_pages_info *info) {
    const flash_driver_api *api = api_of(dev);
    if (api == nullptr) {
        return -OM_ENOSYS;
    }
    // The key is unsigned, so a negative offset is refused before the cast could turn it into a
    // large valid-looking one.
    return offset < 0 ? -OM_EINVAL : api->get_page_info(dev, false, static_cast<uint32_t>(offset), info);
}

void flash_page_foreach(const device *dev, flash_page_cb cb, void *data) {
    size_t n = flash_get_page_count(dev);
    for (uint32_t i = 0; i < n; i++) {
        flash_pages_info info;
        // A failed lookup and a callback returning false both end the walk, and the caller is not
        // told which.
        if (flash_get_page_info_by_idx(dev, i, &info) != 0 || !cb(&info, data)) {
            return;
        }
    }
}

int flash_get_size(const device *dev, uint64_t *size) {
    size_t n = flash_get_page_count(dev);
    flash_pages_info last;
    // The size is the end of the last page. On the code flash, page 69 starts at 0x1F8000 and is
    // 0x8000 long, giving 0x200000. The zero test comes first because n - 1 would wrap.
    if (n == 0 || flash_get_page_info_by_idx(dev, static_cast<uint32_t>(n - 1), &last) != 0) {
        return -OM_ENOSYS;
    }
    *size = static_cast<uint64_t>(last.start_offset) + last.size;
    return 0;
}
