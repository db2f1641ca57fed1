// shared-module/displayio/file_io.h: positioned reads from a binary stream
// (a file on a drive, or any object with the stream protocol), for the image
// readers that fetch their data on demand. These never raise, so a display
// refresh that reads pixels survives a failing file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

// Seeks `file` to `offset` and reads up to `n` bytes into buf. Answers the
// number of bytes read (fewer at the end of the file), or -1 on an error.
int32_t displayio_file_read_at(om_obj_t file, uint32_t offset, void *buf, size_t n);
// Reads up to `n` bytes at the current position; -1 on an error.
int32_t displayio_file_read(om_obj_t file, void *buf, size_t n);
// Moves to `offset`; false on an error.
bool displayio_file_seek(om_obj_t file, uint32_t offset);
// The file's size, found by seeking to its end; -1 on an error.
int32_t displayio_file_size(om_obj_t file);
