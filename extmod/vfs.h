// extmod/vfs.h: the virtual filesystem: a table of mounts, each binding an
// absolute directory path to a filesystem object, and the path operations
// behind open(), os and storage.
#pragma once

#include "py/obj.h"

struct om_vfs_mount_t {
    const char *str;  // the absolute mount path, "/" for the root
    size_t len;
    om_obj_t obj;
    om_vfs_mount_t *next;
};

enum om_import_stat_t {
    OM_IMPORT_STAT_NO_EXIST = 0,
    OM_IMPORT_STAT_DIR = 1,
    OM_IMPORT_STAT_FILE = 2,
};

om_import_stat_t om_vfs_import_stat(const char *path);
void common_hal_os_chdir(const char *path);
// Unmounts every mount made by Python code (records on the collected heap)
// and makes the root mount current again.
void om_vfs_unmount_heap_mounts();
