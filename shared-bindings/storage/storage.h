// shared-bindings/storage/storage.h: the storage module's implementation
// interface: mounting FAT volumes into the virtual filesystem, their
// permissions, and reformatting the internal drive.
#pragma once

#include "py/obj.h"

void common_hal_storage_mount(om_obj_t vfs, const char *path, bool readonly);
void common_hal_storage_umount_path(const char *path);
void common_hal_storage_umount_object(om_obj_t vfs);
om_obj_t common_hal_storage_getmount(const char *path);
void common_hal_storage_remount(const char *path, bool readonly, bool disable_concurrent_write_protection);
// Reformats the internal drive with its starter files and restarts the board.
OM_NORETURN void common_hal_storage_erase_filesystem(bool extended);
