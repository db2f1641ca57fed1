// shared/runtime/buffer_helper.h: the slice rule of every buffer method of
// the bus modules (start=, end= arguments).
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

// On entry *length is the buffer's length in elements; on return *start is
// the first element of the slice and *length the slice's length. A negative
// start or end counts from the end (a start still below 0 is 0); end is
// limited to the length; an end before the start gives an empty slice.
void normalize_buffer_bounds(int32_t *start, int32_t end, size_t *length);

// A buffer argument's slice in bytes: `data` at the slice's first byte,
// `len` its byte count, `elements` its element count.
struct buffer_slice_t {
    uint8_t *data;
    size_t len;
    size_t elements;
};
// The slice [start, end) of `buffer` (elements of its item type), taken with
// `access` (OM_BUFFER_READ or OM_BUFFER_WRITE); TypeError when the object
// has no such buffer.
buffer_slice_t buffer_slice_of(om_obj_t buffer, unsigned access, int32_t start, int32_t end);
