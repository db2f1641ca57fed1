// supervisor/filesystem.cpp: the internal drive. The FAT engine and the flash
// block device are not part of this build yet, so there is no drive: start-up
// reports it missing (safe mode) and every file is absent.
#include "supervisor/filesystem.h"

bool filesystem_init(bool, bool) { return false; }
void filesystem_flush() {}
bool filesystem_present() { return false; }
void filesystem_tick() {}
void filesystem_background() {}
void filesystem_set_internal_writable_by_usb(bool) {}
void filesystem_set_internal_concurrent_write_protection(bool) {}
void filesystem_set_ignore_write_protection_internal(bool) {}
bool filesystem_read_internal_file(const char *, char *, size_t, size_t *) { return false; }
bool filesystem_write_internal_file(const char *, const char *, size_t) { return false; }
