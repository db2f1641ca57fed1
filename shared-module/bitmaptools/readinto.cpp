// shared-module/bitmaptools/readinto.cpp: filling a bitmap from a stream of
// raw pixels, row by row. A row is whole elements of element_size bytes;
// sub-byte pixels come from the low bits of each byte first unless
// reverse_pixels_in_element; 24-bit pixels are R, G, B bytes.
#include <cstring>

#include "py/misc.h"
#include "py/stream.h"
#include "shared-module/bitmaptools/__init__.h"

namespace {

// Reads one padded row at a time into a byte buffer, optionally reverses the bytes of each
// element, then picks out the pixels by index and writes them cut to the bitmap's depth. The
// exchange must come before the picking, because pixel positions are counted in the reordered
// bytes. A stream error or a short row ends the loop, with earlier rows kept and the buffer still
// released.
void swap_elements(uint8_t *row, size_t len, uint32_t element_size) {
    for (size_t i = 0; i + element_size <= len; i += element_size) {
        for (uint32_t a = 0, b = element_size - 1; a < b; a++, b--) {
            uint8_t t = row[i + a];
            row[i + a] = row[i + b];
            row[i + b] = t;
        }
    }
}

uint32_t pixel_at(const uint8_t *row, uint32_t x, const bitmaptools_readinto_args_t *a) {
    uint32_t bits = a->bits_per_pixel;
    switch (bits) {
    case 8:
        return row[x];
    case 16: {
        uint16_t v;
        // Copying bytes avoids an unaligned read; the value takes the processor's own byte order.
        std::memcpy(&v, row + 2 * x, 2);
        return v;
    }
    case 24:
        return static_cast<uint32_t>(row[3 * x]) << 16 | static_cast<uint32_t>(row[3 * x + 1]) << 8 | row[3 * x + 2];
    case 32: {
        uint32_t v;
        std::memcpy(&v, row + 4 * x, 4);
        return v;
    }
    default: {
        uint32_t per_byte = 8 / bits;
        uint32_t index = x % per_byte;
        // With 2 bits per pixel, x = 5 is index 1 of byte 1: shift 2 normally, 8 - 4 = 4 when
        // reversed.
        uint32_t shift = a->reverse_pixels_in_element ? 8 - bits * (index + 1) : bits * index;
        return (row[x / per_byte] >> shift) & ((1u << bits) - 1);
    }
    }
}

}  // namespace

int common_hal_bitmaptools_readinto(displayio_bitmap_t *dest, om_obj_t stream,
                                    const bitmaptools_readinto_args_t *a) {
    displayio_bitmap_check_writable(dest);
    displayio_area_t all = {0, 0, static_cast<int16_t>(dest->width), static_cast<int16_t>(dest->height), nullptr};
    // Marked before reading, so that rows stored ahead of a failed read are redrawn as well.
    displayio_bitmap_set_dirty_area(dest, &all);
    uint64_t row_bits = uint64_t{a->bits_per_pixel} * dest->width;
    uint64_t element_bits = 8 * uint64_t{a->element_size};
    // Rounds up to whole elements: 10 pixels of 1 bit with 4-byte elements take (10 + 31) / 32 = 1
    // element, so 4 bytes are read per row.
    size_t row_bytes = static_cast<size_t>((row_bits + element_bits - 1) / element_bits * a->element_size);
    uint8_t *row = m_new<uint8_t>(row_bytes > 0 ? row_bytes : 1);
    uint32_t mask = dest->bits_per_value >= 32 ? 0xFFFFFFFFu : (1u << dest->bits_per_value) - 1;
    int result = 0;
    for (int32_t i = 0; i < dest->height && result == 0; i++) {
        // With reversed rows the first row of the stream lands at the bottom.
        int32_t y = a->reverse_rows ? dest->height - 1 - i : i;
        int errcode = 0;
        om_uint_t got = om_stream_rw(stream, row, row_bytes, &errcode, OM_STREAM_RW_READ);
        if (errcode != 0) {
            result = errcode;
            break;
        }
        // A partly read row is not written at all.
        if (got != row_bytes) {
            result = -1;
            break;
        }
        if (a->swap_bytes_in_element && a->element_size > 1) {
            swap_elements(row, row_bytes, a->element_size);
        }
        for (int32_t x = 0; x < dest->width; x++) {
            displayio_bitmap_write_pixel(dest, static_cast<int16_t>(x), static_cast<int16_t>(y),
                                         pixel_at(row, static_cast<uint32_t>(x), a) & mask);
        }
    }
    m_free(row);
    return result;
}
