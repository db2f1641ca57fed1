// shared-module/displayio/file_io.cpp: positioned reads over the stream
// protocol, without raising.
#include "shared-module/displayio/file_io.h"

#include "py/stream.h"

// Reads, seeks and sizes a stream, turning each failure into -1 or false; a positioned read is a
// seek followed by a plain read.
int32_t displayio_file_read(om_obj_t file, void *buf, size_t n) {
    int err = 0;
    om_uint_t got = om_stream_rw(file, buf, n, &err, OM_STREAM_RW_READ);
    // Zero bytes with no error code is the end of the file and answers 0.
    if (got == OM_STREAM_ERROR || (err != 0 && got == 0)) {
        return -1;
    }
    return static_cast<int32_t>(got);
}

bool displayio_file_seek(om_obj_t file, uint32_t offset) {
    int err = 0;
    return om_stream_seek(file, offset, 0, &err) == static_cast<om_off_t>(offset);
}

int32_t displayio_file_read_at(om_obj_t file, uint32_t offset, void *buf, size_t n) {
    if (!displayio_file_seek(file, offset)) {
        return -1;
    }
    return displayio_file_read(file, buf, n);
}

int32_t displayio_file_size(om_obj_t file) {
    int err = 0;
    // This leaves the position at the end, so seek before reading again.
    om_off_t end = om_stream_seek(file, 0, 2, &err);
    if (end < 0 || end > INT32_MAX) {
        return -1;
    }
    return static_cast<int32_t>(end);
}
