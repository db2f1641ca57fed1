// shared/runtime/buffer_helper.cpp: buffer slices in elements of the
// buffer's item type, turned into byte ranges for the bus cores.
#include "shared/runtime/buffer_helper.h"

#include "py/binary.h"
#include "py/runtime.h"

void normalize_buffer_bounds(int32_t *start, int32_t end, size_t *length) {
    int32_t len = static_cast<int32_t>(*length);
    if (end < 0) {
        end += len;
    } else if (end > len) {
        end = len;
    }
    if (*start < 0) {
        *start += len;
        if (*start < 0) {
            *start = 0;
        }
    }
    *length = end > *start ? static_cast<size_t>(end - *start) : 0;
}

buffer_slice_t buffer_slice_of(om_obj_t buffer, unsigned access, int32_t start, int32_t end) {
    om_buffer_info_t info;
    om_get_buffer_raise(buffer, &info, access);
    size_t item = om_binary_get_size('@', static_cast<char>(info.typecode), nullptr);
    if (item == 0) {
        item = 1;
    }
    size_t elements = info.len / item;
    normalize_buffer_bounds(&start, end, &elements);
    // An empty slice may start past the end; it is never read or written.
    size_t offset = elements > 0 ? static_cast<size_t>(start) * item : 0;
    return {static_cast<uint8_t *>(info.buf) + offset, elements * item, elements};
}
