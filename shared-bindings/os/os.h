// shared-bindings/os/os.h: the os module's implementation interface: the
// path operations over the virtual filesystem and the settings lookup.
// Each path is made absolute and normalised first; errors raise OSError.
#pragma once

#include "extmod/vfs.h"
#include "py/obj.h"

om_obj_t common_hal_os_getcwd();
om_obj_t common_hal_os_listdir(const char *path);
om_obj_t common_hal_os_ilistdir(const char *path);
void common_hal_os_mkdir(const char *path);
void common_hal_os_remove(const char *path);
void common_hal_os_rename(const char *old_path, const char *new_path);
void common_hal_os_rmdir(const char *path);
om_obj_t common_hal_os_stat(const char *path);
om_obj_t common_hal_os_statvfs(const char *path);
void common_hal_os_utime(const char *path, om_obj_t times);
// Asks every mounted volume's device to write back what it caches.
void common_hal_os_sync();
// The raw value of `key` in settings.toml as a str, or `default_value`.
om_obj_t common_hal_os_getenv(const char *key, om_obj_t default_value);
