// extmod/vfs.cpp: the mount table and path resolution. Nothing is mounted
// until the internal drive exists, so every path is missing.
#include "extmod/vfs.h"

#include "py/state.h"

om_import_stat_t om_vfs_import_stat(const char *) { return OM_IMPORT_STAT_NO_EXIST; }

void common_hal_os_chdir(const char *) { OM_STATE_VM(cwd_path) = nullptr; }

void om_vfs_unmount_heap_mounts() { OM_STATE_VM(vfs_cur) = OM_STATE_VM(vfs_mount_table); }
