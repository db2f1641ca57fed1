// extmod/vfs.h: the virtual filesystem: a table of mounts, each binding an
// absolute directory path to a filesystem object, path resolution, and the
// entry points the rest of the firmware uses (the built-in open, the
// importer's stat, unmounting after a run).
//
// Invariants: the table is a singly linked list headed in the interpreter
// state; records made by storage.mount live on the collected heap and sit
// before the internal drive's static root record, which is always last.
// Every path is made absolute and normalised (empty, "." and ".."
// components removed) before it is matched against the table, so every
// spelling of a path reaches the same mount.
#pragma once

#include "py/obj.h"

struct om_vfs_mount_t {
    const char *str;  // the absolute mount path, "/" for the root
    size_t len;
    om_obj_t obj;     // the mounted filesystem object
    om_vfs_mount_t *next;
};

enum om_import_stat_t {
    OM_IMPORT_STAT_NO_EXIST = 0,
    OM_IMPORT_STAT_DIR = 1,
    OM_IMPORT_STAT_FILE = 2,
};

// Lookup results besides a mount record: the path names the root of the
// virtual filesystem itself, or nothing is mounted there.
#define OM_VFS_LOOKUP_ROOT (static_cast<om_vfs_mount_t *>(nullptr))
#define OM_VFS_LOOKUP_NONE (reinterpret_cast<om_vfs_mount_t *>(1))

// A new absolute, normalised path on the collected heap: relative paths are
// joined to the current directory; ".." at the root stays at the root; a
// trailing "/" is kept.
const char *om_vfs_abspath(const char *path);
// The mount for an absolute normalised path, and in *path_out the rest of it
// as the mounted object sees it (always starting with "/"). A relative path
// goes to the current mount unchanged.
om_vfs_mount_t *om_vfs_lookup_path(const char *path, const char **path_out);
// The mount for `path` (a str object, made absolute first) and the rest as a
// str object; lookup_dir_path also strips trailing slashes.
om_vfs_mount_t *om_vfs_lookup_path_obj(om_obj_t path, om_obj_t *path_out);
om_vfs_mount_t *om_vfs_lookup_dir_path_obj(om_obj_t path, om_obj_t *path_out);
// Calls method `meth` of the mounted object. OSError ENODEV where nothing is
// mounted, EPERM on the root of the virtual filesystem.
om_obj_t om_vfs_proxy_call(om_vfs_mount_t *vfs, qstr meth, size_t n_args, const om_obj_t *args);
// The mount holding the root, or null when there is none.
om_vfs_mount_t *om_vfs_root_mount();
// Unlinks the mount of `mount` (a path str or a mounted object) and calls its
// umount(); OSError EINVAL when there is none.
void om_vfs_umount(om_obj_t mount);
// Directory, file or missing; never raises.
om_import_stat_t om_vfs_import_stat(const char *path);
// Unmounts every mount made by Python code (records on the collected heap),
// puts the internal drive's root mount back if the run unmounted it, and
// makes the root mount current again. Errors of umount() are ignored.
void om_vfs_unmount_heap_mounts();

// The built-in open(file, mode="r", buffering=-1, encoding=None).
extern const om_obj_fun_builtin_var_t om_builtin_open_obj;

// Changes the current directory (defined with the os module; the run
// sequence calls it at every interpreter start).
void common_hal_os_chdir(const char *path);
