// py/reader.cpp: the memory reader, an om_reader_t over a byte buffer.
// Invariant: beg <= cur <= end; cur only moves forward.
#include "py/reader.h"

#include "py/misc.h"

static unichar mem_readbyte(void *data) {
    om_reader_mem_t *reader = static_cast<om_reader_mem_t *>(data);
    if (reader->cur < reader->end) {
        return *reader->cur++;
    }
    return OM_READER_EOF;
}

static void mem_close(void *data) {
    om_reader_mem_t *reader = static_cast<om_reader_mem_t *>(data);
    // 0 and SIZE_MAX both mean the buffer is the caller's.
    if (reader->free_len != 0 && reader->free_len != SIZE_MAX) {
        m_free(const_cast<uint8_t *>(reader->beg));
    }
    m_free(reader);
}

void om_reader_new_mem(om_reader_t *reader, const uint8_t *buf, size_t len, size_t free_len) {
    om_reader_mem_t *rm = m_new<om_reader_mem_t>(1);
    rm->free_len = free_len;
    rm->beg = buf;
    rm->cur = buf;
    rm->end = buf + len;
    reader->data = rm;
    reader->readbyte = mem_readbyte;
    reader->close = mem_close;
}
