// supervisor/filesystem.h: the internal drive: mounting it (creating QUELLO
// with its starter files when it is missing), the write permissions of
// Python and the USB host, and the timing of flushes.
#pragma once

#include <cstddef>

struct fs_user_mount_t;

// Sets the drive up and mounts it at "/". With create_allowed a drive without
// a filesystem is created; force_create formats it in any case. False when
// the drive is left absent.
bool filesystem_init(bool create_allowed, bool force_create);
// Writes pending data back and frees the flash cache.
void filesystem_flush();
bool filesystem_present();
// The drive's volume, or null when there is none.
fs_user_mount_t *filesystem_quello();
// Puts the drive's root mount back at the end of the mount table when a run
// unmounted it (the run sequence does this after every interpreter).
void filesystem_restore_root_mount();
// The 1 ms supervisor tick (interrupt context) and the background work.
void filesystem_tick();
void filesystem_background();
void filesystem_set_internal_writable_by_usb(bool usb_writable);
void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protection);
void filesystem_set_ignore_write_protection_internal(bool ignore);

// Whole-file access straight on the drive's FAT volume (not through the
// virtual filesystem), for boot_out.txt and settings.toml. The read gives at
// most `size` bytes and reports how many; both answer false on any failure.
bool filesystem_read_internal_file(const char *path, char *buf, size_t size, size_t *read);
bool filesystem_write_internal_file(const char *path, const char *buf, size_t len);
