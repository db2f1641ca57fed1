// shared-module/zlib/zlib.cpp: zlib.decompress over the inflater of
// lib/uzlib. The decompressor's state and the output buffer are collected
// blocks; the output buffer is the inflater's only history, and it grows by
// half (at least 256 bytes) whenever it fills, so a large output costs a
// logarithmic number of moves, then it is cut to the exact length and handed
// to the result without a copy.
#include "lib/uzlib/uzlib.h"
#include "py/misc.h"
#include "py/objarray.h"
#include "py/runtime.h"
#include "shared-bindings/zlib/__init__.h"

namespace {

constexpr size_t MIN_GROWTH = 256;

OM_NORETURN void raise_status(int status) { om_raise_type_arg(&om_type_ValueError, om_obj_new_small_int(status)); }

int parse_header(uzlib_uncomp_t *d, om_int_t wbits) {
    if (wbits >= 16) {
        return uzlib_gzip_parse_header(d);
    }
    if (wbits >= 0) {
        return uzlib_zlib_parse_header(d);
    }
    return UZLIB_OK;  // raw DEFLATE
}

}  // namespace

om_obj_t common_hal_zlib_decompress(const uint8_t *data, size_t len, om_int_t wbits) {
    // Scanned: the record points at the input and the output buffer.
    auto *d = static_cast<uzlib_uncomp_t *>(m_malloc(sizeof(uzlib_uncomp_t)));
    uzlib_uncompress_init(d);
    d->source = data;
    d->source_limit = data + len;
    int status = parse_header(d, wbits);
    if (status < 0) {
        raise_status(status);
    }
    // The input's length rounded up to 16 bytes, at least 16.
    size_t size = len == 0 ? 16 : m_size_add(len, 15) & ~static_cast<size_t>(15);
    d->dest = static_cast<uint8_t *>(m_malloc_without_collect(size));
    d->dest_size = size;
    while ((status = uzlib_uncompress_chksum(d)) != UZLIB_DONE) {
        if (status < 0) {
            raise_status(status);
        }
        size_t grow = size / 2 > MIN_GROWTH ? size / 2 : MIN_GROWTH;
        size = m_size_add(size, grow);
        d->dest = static_cast<uint8_t *>(m_realloc(d->dest, size));
        d->dest_size = size;
    }
    size_t len_out = d->dest_pos;
    char *buf = reinterpret_cast<char *>(d->dest);
    m_free(d);
    if (len_out != 0 && len_out != size) {
        buf = static_cast<char *>(m_realloc(buf, len_out));
        size = len_out;
    }
    vstr_t out = {size, len_out, buf, false};
    return om_obj_new_bytearray_from_vstr(&out);
}
