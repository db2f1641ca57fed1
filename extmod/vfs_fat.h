// extmod/vfs_fat.h: FAT volumes (the Python type VfsFat) over the FAT
// engine, their write permissions, the engine's result codes as errno
// values, and the FAT file objects (extmod/vfs_fat_file.cpp).
// Invariant: fatfs.drv points back at the volume object, so the engine's disk
// callbacks find its block device; a volume object never moves.
#pragma once

#include "extmod/vfs.h"
#include "extmod/vfs_blockdev.h"
#include "lib/fatfs/ff.h"

struct fs_user_mount_t {
    om_obj_base_t base;
    om_vfs_blockdev_t blockdev;
    FATFS fatfs;
    int8_t lock_count;
    // Changes another writer (the USB host) made on the device since the
    // engine last looked: OUTSIDE_WRITE_* bits, set from that writer's
    // thread, taken by the main thread at the engine's next call.
    uint8_t outside_writes;
};

constexpr uint8_t OUTSIDE_WRITE_DATA = 0x01;         // sectors changed: drop the cached sector and free count
constexpr uint8_t OUTSIDE_WRITE_BOOT_SECTOR = 0x02;  // the volume's boot sector changed: mount again

extern const om_obj_type_t om_type_vfs_fat;
extern const om_obj_type_t om_type_vfs_fat_fileio;
extern const om_obj_type_t om_type_vfs_fat_textio;

// The protocol record of filesystem types: a direct answer for the importer.
struct om_vfs_proto_t {
    uint16_t name;  // OM_QSTR_protocol_vfs
    om_import_stat_t (*import_stat)(om_obj_t self, const char *path);
};

// ---- Write permissions --------------------------------------------------------
// With concurrent write protection exactly one side may write: the USB host
// when it is marked writable by USB, Python otherwise. Without it both may;
// ignoring write protection lets both write regardless. The bits are read and
// changed atomically: the USB thread reads them and takes the lock bit while
// the main thread remounts.
bool filesystem_is_writable_by_python(const fs_user_mount_t *vfs);
bool filesystem_is_writable_by_usb(const fs_user_mount_t *vfs);
void filesystem_set_writable_by_usb(fs_user_mount_t *vfs, bool usb_writable);
void filesystem_set_concurrent_write_protection(fs_user_mount_t *vfs, bool concurrent_write_protection);
void filesystem_set_ignore_write_protection(fs_user_mount_t *vfs, bool ignore);
// Records that another writer changed sectors [start, start + count) of the
// volume's device. Safe from any thread; the engine's cached view is
// brought up to date on the main thread (disk_status).
void filesystem_note_outside_write(fs_user_mount_t *vfs, uint32_t start, uint32_t count);
// Sets the locked bit; true when it was clear.
bool blockdev_lock(fs_user_mount_t *vfs);
void blockdev_unlock(fs_user_mount_t *vfs);

// ---- Results ----------------------------------------------------------------------
int om_fresult_to_errno(FRESULT res);
OM_NORETURN void om_raise_OSError_fresult(FRESULT res);

// ---- Volumes ----------------------------------------------------------------------
// A new volume object over `device`, not yet mounted by the engine.
fs_user_mount_t *om_vfs_fat_new(om_obj_t device);
om_import_stat_t om_vfs_fat_import_stat(fs_user_mount_t *vfs, const char *path);
// The FAT volume holding `path` (made absolute first; the root of the virtual
// filesystem is the root mount's) and in *path_under_mount the path on it;
// null when no FAT volume is mounted there.
fs_user_mount_t *filesystem_for_path(const char *path, const char **path_under_mount);

// ---- Files ------------------------------------------------------------------------
// VfsFat.open: a FileIO or TextIOWrapper for `path` on the volume `vfs`.
om_obj_t om_vfs_fat_file_open(om_obj_t vfs, om_obj_t path, om_obj_t mode);
