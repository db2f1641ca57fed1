// lib/zephyr/disk_access.cpp: the disk-access layer: a list of registered
// disks and the calls that find one by name and pass on to its driver.
// Registration happens once at start-up on the main thread; the calls come
// from the mass-storage thread; the list is guarded all the same.
#include <cstring>
#include <mutex>

#include "py/errno.h"
#include <zephyr/storage/disk_access.h>

namespace {

std::mutex list_lock;
disk_info *disks = nullptr;

disk_info *find(const char *name) {
    std::lock_guard<std::mutex> hold(list_lock);
    for (disk_info *d = disks; d != nullptr; d = d->next) {
        if (name != nullptr && strcmp(d->name, name) == 0) {
            return d;
        }
    }
    return nullptr;
}

}  // namespace

int disk_access_register(disk_info *disk) {
    if (disk == nullptr || disk->name == nullptr || disk->ops == nullptr) {
        return -OM_EINVAL;
    }
    if (find(disk->name) != nullptr) {
        return -OM_EALREADY;
    }
    std::lock_guard<std::mutex> hold(list_lock);
    disk->next = disks;
    disks = disk;
    return 0;
}

int disk_access_unregister(disk_info *disk) {
    std::lock_guard<std::mutex> hold(list_lock);
    for (disk_info **link = &disks; *link != nullptr; link = &(*link)->next) {
        if (*link == disk) {
            *link = disk->next;
            disk->next = nullptr;
            return 0;
        }
    }
    return -OM_EINVAL;
}

int disk_access_init(const char *pdrv) {
    disk_info *d = find(pdrv);
    if (d == nullptr) {
        return -OM_ENODEV;
    }
    return d->ops->init != nullptr ? d->ops->init(d) : 0;
}

int disk_access_status(const char *pdrv) {
    disk_info *d = find(pdrv);
    if (d == nullptr) {
        return DISK_STATUS_NOMEDIA;
    }
    return d->ops->status != nullptr ? d->ops->status(d) : DISK_STATUS_OK;
}

int disk_access_read(const char *pdrv, uint8_t *data_buf, uint32_t start_sector, uint32_t num_sector) {
    disk_info *d = find(pdrv);
    if (d == nullptr) {
        return -OM_ENODEV;
    }
    return d->ops->read != nullptr ? d->ops->read(d, data_buf, start_sector, num_sector) : -OM_ENOTSUP;
}

int disk_access_write(const char *pdrv, const uint8_t *data_buf, uint32_t start_sector, uint32_t num_sector) {
    disk_info *d = find(pdrv);
    if (d == nullptr) {
        return -OM_ENODEV;
    }
    return d->ops->write != nullptr ? d->ops->write(d, data_buf, start_sector, num_sector) : -OM_ENOTSUP;
}

int disk_access_ioctl(const char *pdrv, uint8_t cmd, void *buff) {
    disk_info *d = find(pdrv);
    if (d == nullptr) {
        return -OM_ENODEV;
    }
    return d->ops->ioctl != nullptr ? d->ops->ioctl(d, cmd, buff) : -OM_ENOTSUP;
}
