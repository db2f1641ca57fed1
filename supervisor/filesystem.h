// supervisor/filesystem.h: the internal drive: mounting or creating it, the
// write permissions of Python and the USB host, and flushing.
#pragma once

#include <cstddef>

bool filesystem_init(bool create_allowed, bool force_create);
void filesystem_flush();
bool filesystem_present();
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
