// extmod/vfs_fat_diskio.cpp: the FAT engine's disk callbacks for every
// volume object (the engine's drv is the fs_user_mount_t), the time stamp it
// writes and the serial number of a new volume. A volume that Python may not
// write reports itself write-protected, so the engine refuses every change.
#include <cstring>

#include <zephyr/random/random.h>

#include "extmod/vfs_fat.h"
#include "lib/fatfs/diskio.h"
#include "ports/zephyr/common_hal_mcu.h"
#include "py/errno.h"
#include "py/runtime.h"

namespace {

// Every file time the engine writes: 2016-09-01 16:43:34.
constexpr DWORD FIXED_FAT_TIME = 0x49218571;

fs_user_mount_t *vfs_of(void *drv) { return static_cast<fs_user_mount_t *>(drv); }

DSTATUS write_status(const fs_user_mount_t *vfs) {
    return filesystem_is_writable_by_python(vfs) ? 0 : STA_PROTECT;
}

// Brings the engine's cached view up to date with what another writer (the
// USB host) changed, before the engine's call goes on. A window that holds
// Python's own unwritten change is kept: it will be written over the other
// side's anyway. A new boot sector means a new volume: answering "not
// initialised" makes the engine mount it again.
DSTATUS take_outside_writes(fs_user_mount_t *vfs) {
    uint8_t bits = __atomic_exchange_n(&vfs->outside_writes, 0, __ATOMIC_ACQ_REL);
    if (bits == 0) {
        return 0;
    }
    FATFS *fs = &vfs->fatfs;
    if (!fs->wflag) {
        fs->winsect = 0xFFFFFFFF;
    }
    fs->free_clst = 0xFFFFFFFF;
    fs->free_exact = 0;
    return (bits & OUTSIDE_WRITE_BOOT_SECTOR) ? STA_NOINIT : 0;
}

}  // namespace

DSTATUS disk_initialize(void *drv) {
    if (drv == nullptr) {
        return STA_NOINIT;
    }
    fs_user_mount_t *vfs = vfs_of(drv);
    om_int_t code = 0;
    DSTATUS status = write_status(vfs);
    if (om_vfs_blockdev_ioctl_int(&vfs->blockdev, OM_BLOCKDEV_IOCTL_INIT, 0, 0, &code) && code != 0) {
        status |= STA_NOINIT;
    }
    return status;
}

DSTATUS disk_status(void *drv) {
    if (drv == nullptr) {
        return STA_NOINIT;
    }
    fs_user_mount_t *vfs = vfs_of(drv);
    return take_outside_writes(vfs) | write_status(vfs);
}

DRESULT disk_read(void *drv, BYTE *buff, LBA_t sector, UINT count) {
    if (drv == nullptr) {
        return RES_PARERR;
    }
    return om_vfs_blockdev_read(&vfs_of(drv)->blockdev, sector, count, buff) == 0 ? RES_OK : RES_ERROR;
}

DRESULT disk_write(void *drv, const BYTE *buff, LBA_t sector, UINT count) {
    if (drv == nullptr) {
        return RES_PARERR;
    }
    int err = om_vfs_blockdev_write(&vfs_of(drv)->blockdev, sector, count, buff);
    if (err == -OM_EROFS) {
        return RES_WRPRT;
    }
    return err == 0 ? RES_OK : RES_ERROR;
}

DRESULT disk_ioctl(void *drv, BYTE cmd, void *buff) {
    if (drv == nullptr) {
        return RES_PARERR;
    }
    fs_user_mount_t *vfs = vfs_of(drv);
    om_int_t value = 0;
    switch (cmd) {
        case CTRL_SYNC:
            // A failed write-back is a failed sync: close() and flush() report it.
            if (!om_vfs_blockdev_ioctl_int(&vfs->blockdev, OM_BLOCKDEV_IOCTL_SYNC, 0, 0, &value)) {
                return RES_ERROR;
            }
            return value == 0 ? RES_OK : RES_ERROR;
        case GET_SECTOR_COUNT:
            if (!om_vfs_blockdev_ioctl_int(&vfs->blockdev, OM_BLOCKDEV_IOCTL_BLOCK_COUNT, 0, 0, &value) ||
                value < 0) {
                return RES_ERROR;
            }
            *static_cast<LBA_t *>(buff) = static_cast<LBA_t>(value);
            return RES_OK;
        case GET_SECTOR_SIZE:
            if (!om_vfs_blockdev_ioctl_int(&vfs->blockdev, OM_BLOCKDEV_IOCTL_BLOCK_SIZE, 0, FF_MIN_SS, &value) ||
                value <= 0 || value > 0xffff) {
                return RES_ERROR;
            }
            vfs->blockdev.block_size = static_cast<size_t>(value);
            *static_cast<WORD *>(buff) = static_cast<WORD>(value);
            return RES_OK;
        case GET_BLOCK_SIZE:
            *static_cast<DWORD *>(buff) = 1;
            return RES_OK;
        case IOCTL_INIT:
            *static_cast<DSTATUS *>(buff) = disk_initialize(drv);
            return RES_OK;
        case IOCTL_STATUS:
            *static_cast<DSTATUS *>(buff) = disk_status(drv);
            return RES_OK;
        default:
            return RES_PARERR;
    }
}

DWORD get_fattime() { return FIXED_FAT_TIME; }

DWORD make_volid() {
    DWORD id = 0;
    if (sys_csrand_get(&id, sizeof(id)) != 0) {
        uint8_t uid[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH];
        common_hal_mcu_processor_get_uid(uid);
        memcpy(&id, uid, sizeof(id));
    }
    return id;
}
