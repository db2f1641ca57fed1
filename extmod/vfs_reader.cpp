// extmod/vfs_reader.cpp: the compiler's file reader: source bytes from a
// file opened through the virtual filesystem in binary mode, read through a
// small buffer sized by the stream's preference (9 to 255 bytes; 25 when the
// stream has none).
// Invariant: a read shorter than the buffer marks the end of the file, so
// once the buffer runs dry after one, readbyte answers OM_READER_EOF for good.
#include <cstring>

#include "extmod/vfs.h"
#include "py/misc.h"
#include "py/reader.h"
#include "py/runtime.h"
#include "py/stream.h"

namespace {

constexpr size_t DEFAULT_BUFSIZE = 25;
constexpr size_t MIN_BUFSIZE = 9;
constexpr size_t MAX_BUFSIZE = 255;

struct file_reader_t {
    om_obj_t file;
    uint8_t bufsize;
    uint8_t buflen;
    uint8_t bufpos;
    uint8_t buf[];
};

size_t preferred_bufsize(om_obj_t file) {
    const om_stream_p_t *stream = om_get_stream(file);
    int err = 0;
    om_uint_t size = stream->ioctl(file, OM_STREAM_GET_BUFFER_SIZE, 0, &err);
    if (size == OM_STREAM_ERROR || size == 0) {
        return DEFAULT_BUFSIZE;
    }
    return size < MIN_BUFSIZE ? MIN_BUFSIZE : size > MAX_BUFSIZE ? MAX_BUFSIZE : size;
}

// Fills the buffer; false at the end of the file or on an error.
bool refill(file_reader_t *reader) {
    const om_stream_p_t *stream = om_get_stream(reader->file);
    int err = 0;
    om_uint_t n = stream->read(reader->file, reader->buf, reader->bufsize, &err);
    if (n == OM_STREAM_ERROR || n == 0) {
        reader->buflen = 0;
        return false;
    }
    reader->buflen = static_cast<uint8_t>(n);
    reader->bufpos = 0;
    return true;
}

unichar readbyte(void *data) {
    auto *reader = static_cast<file_reader_t *>(data);
    if (reader->bufpos >= reader->buflen) {
        if (reader->buflen < reader->bufsize || !refill(reader)) {
            reader->buflen = 0;
            reader->bufpos = 0;
            return OM_READER_EOF;
        }
    }
    return reader->buf[reader->bufpos++];
}

void close(void *data) {
    auto *reader = static_cast<file_reader_t *>(data);
    om_stream_close(reader->file);
    m_free(reader);
}

}  // namespace

void om_reader_new_file(om_reader_t *reader, qstr filename) {
    om_obj_t args[2] = {om_obj_new_qstr(filename), om_obj_new_qstr(OM_QSTR_rb)};
    om_obj_t file = om_call_function_n_kw(om_obj_from_ptr(&om_builtin_open_obj), 2, 0, args);
    size_t bufsize = preferred_bufsize(file);
    auto *r = static_cast<file_reader_t *>(m_malloc(sizeof(file_reader_t) + bufsize));
    r->file = file;
    r->bufsize = static_cast<uint8_t>(bufsize);
    r->buflen = 0;
    r->bufpos = 0;
    refill(r);
    reader->data = r;
    reader->readbyte = readbyte;
    reader->close = close;
}
