// ports/zephyr/usb_disk.cpp: the disk-access callbacks of the internal
// drive for the USB mass-storage class (see usb_disk.h). Sector numbers are
// the drive's block device's: block 0 is the synthesized partition table.
// Failures reach the host: a read or write that fails below, or that lies
// outside the drive (checked without overflow), answers -EIO; a write while
// the drive is not writable by USB answers -EROFS, so permissions changed by
// storage.remount() at run time hold even for a host that saw the drive
// writable when it mounted it.
// Python's view of the volume: after a host write the FAT engine's cached
// sector and free-space count are dropped on the main thread at the
// engine's next call (filesystem_note_outside_write), never changed under
// its feet from this thread.
#include "ports/zephyr/usb_disk.h"

#include <atomic>

#include <zephyr/logging/log.h>

#include "extmod/vfs_fat.h"
#include "lib/fatfs/diskio.h"
#include "py/errno.h"
#include "supervisor/filesystem.h"
#include "supervisor/reload.h"

LOG_MODULE_REGISTER(usb_disk);

namespace {

struct usb_disk_state_t {
    std::atomic<bool> locked;         // this side holds the drive's lock bit
    std::atomic<bool> content_write;  // the host wrote the FAT or data area since its last sync
};
constinit usb_disk_state_t usb_disk{};

constexpr disk_operations quello_disk_ops = {
    _zephyr_disk_init, _zephyr_disk_status, _zephyr_disk_read, _zephyr_disk_write, nullptr, _zephyr_disk_ioctl,
};

// True when sectors [start, start + count) lie on the drive.
bool on_drive(fs_user_mount_t *vfs, uint32_t start, uint32_t count) {
    LBA_t total = 0;
    if (disk_ioctl(vfs, GET_SECTOR_COUNT, &total) != RES_OK) {
        return false;
    }
    return count <= total && start <= total - count;
}

}  // namespace

constinit disk_info quello_disk = {nullptr, "QUELLO", &quello_disk_ops, nullptr};

int _zephyr_disk_init(disk_info *) {
    LOG_INF("Initializing disk");
    return 0;
}

int _zephyr_disk_status(disk_info *) {
    fs_user_mount_t *vfs = filesystem_quello();
    if (vfs == nullptr) {
        LOG_DBG("Status: No media");
        return DISK_STATUS_NOMEDIA;
    }
    if (!filesystem_is_writable_by_usb(vfs)) {
        LOG_DBG("Status: Read-only");
        return DISK_STATUS_WR_PROTECT;
    }
    if (!usb_disk.locked) {
        if (!blockdev_lock(vfs)) {
            LOG_DBG("Status: Locked");
            return DISK_STATUS_WR_PROTECT;
        }
        usb_disk.locked = true;
    }
    return DISK_STATUS_OK;
}

int _zephyr_disk_read(disk_info *, uint8_t *data_buf, uint32_t start_sector, uint32_t num_sector) {
    fs_user_mount_t *vfs = filesystem_quello();
    if (vfs == nullptr || !on_drive(vfs, start_sector, num_sector)) {
        return -OM_EIO;
    }
    if (num_sector == 0) {
        return 0;
    }
    return disk_read(vfs, data_buf, start_sector, num_sector) == RES_OK ? 0 : -OM_EIO;
}

int _zephyr_disk_write(disk_info *, const uint8_t *data_buf, uint32_t start_sector, uint32_t num_sector) {
    fs_user_mount_t *vfs = filesystem_quello();
    if (vfs == nullptr) {
        return -OM_EIO;
    }
    if (!filesystem_is_writable_by_usb(vfs)) {
        return -OM_EROFS;
    }
    if (!on_drive(vfs, start_sector, num_sector)) {
        return -OM_EIO;
    }
    if (num_sector == 0) {
        return 0;
    }
    autoreload_suspend(AUTORELOAD_SUSPEND_USB);
    DRESULT res = disk_write(vfs, data_buf, start_sector, num_sector);
    // Even a failed write may have changed some of its sectors.
    filesystem_note_outside_write(vfs, start_sector, num_sector);
    // A write that reaches the FAT changes files; one that stays in the
    // boot sector and the reserved area does not.
    if (start_sector + num_sector > vfs->fatfs.fatbase) {
        usb_disk.content_write = true;
    }
    return res == RES_OK ? 0 : -OM_EIO;
}

int _zephyr_disk_ioctl(disk_info *, uint8_t cmd, void *buff) {
    fs_user_mount_t *vfs = filesystem_quello();
    switch (cmd) {
    case DISK_IOCTL_GET_SECTOR_COUNT: {
        LBA_t count = 0;
        if (vfs == nullptr || disk_ioctl(vfs, GET_SECTOR_COUNT, &count) != RES_OK) {
            return -OM_EIO;
        }
        *static_cast<uint32_t *>(buff) = count;
        return 0;
    }
    case DISK_IOCTL_GET_SECTOR_SIZE: {
        WORD size = 0;
        if (vfs == nullptr || disk_ioctl(vfs, GET_SECTOR_SIZE, &size) != RES_OK) {
            return -OM_EIO;
        }
        *static_cast<uint32_t *>(buff) = size;
        return 0;
    }
    case DISK_IOCTL_CTRL_SYNC: {
        // The write-back's failure is the sync's: the host learns that its
        // data did not reach flash.
        DRESULT res = vfs != nullptr ? disk_ioctl(vfs, CTRL_SYNC, nullptr) : RES_ERROR;
        autoreload_resume(AUTORELOAD_SUSPEND_USB);
        if (usb_disk.content_write.exchange(false)) {
            autoreload_trigger();
        }
        return res == RES_OK ? 0 : -OM_EIO;
    }
    default:
        LOG_ERR("Unsupported disk ioctl %02x", cmd);
        return -OM_ENOTSUP;
    }
}
