// shared-module/displayio/Bitmap.cpp: bitmap storage, pixel access, fills,
// blits and the dirty rectangle (see Bitmap.h for the layout).
#include "shared-module/displayio/Bitmap.h"

#include <cstring>

#include "py/misc.h"
#include "py/runtime.h"

// Stores a 2-D array of small values in rows of 32-bit words and keeps one rectangle covering what
// changed since the last refresh. Construction derives the row stride, shift and masks that the
// pixel reads and writes depend on. The changing operations refuse a read-only bitmap, and the
// pixel setter, fill and blit mark their area dirty before they write. A refresh takes that area
// through displayio_bitmap_get_refresh_areas and then calls displayio_bitmap_finish_refresh to
// empty it.
bool displayio_bitmap_bits_supported(uint32_t bits) {
    return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 32;
}

// Doubles the width until the largest value fits: 5 values have the maximum 4, which still has
// bits left after shifts by 1 and 2 but none after 4, so the result is 4. A count of 0 gives 1
// bit. The bits < 32 test comes first because shifting a 32-bit value by 32 is undefined.
uint8_t displayio_bitmap_bits_for_value_count(uint32_t value_count) {
    uint32_t max_value = value_count > 0 ? value_count - 1 : 0;
    uint8_t bits = 1;
    while (bits < 32 && (max_value >> bits) != 0) {
        bits = static_cast<uint8_t>(bits * 2);
    }
    return bits;
}

static void setup(displayio_bitmap_t *self, uint32_t width, uint32_t height, uint32_t bits) {
    if (!displayio_bitmap_bits_supported(bits)) {
        om_raise_NotImplementedError(OM_ERROR_TEXT("Invalid bits per value"));
    }
    self->width = static_cast<uint16_t>(width);
    self->height = static_cast<uint16_t>(height);
    // Rounds each row up to whole words: 10 values of 4 bits are 40 bits, and (40 + 31) / 32 gives
    // 2 words.
    self->stride = static_cast<uint16_t>((width * bits + 31) / 32);
    self->bits_per_value = static_cast<uint8_t>(bits);
    uint8_t shift = 0;
    // Counts the halvings of the values per byte: at 2 bits there are 4, so x_shift is 2 and
    // x_mask is 3. From 8 bits up the loop does not run and both are 0.
    for (uint32_t per_byte = bits < 8 ? 8 / bits : 1; per_byte > 1; per_byte >>= 1) {
        shift++;
    }
    self->x_shift = shift;
    self->x_mask = (1u << shift) - 1;
    self->bitmask = static_cast<uint16_t>(bits >= 16 ? 0xFFFF : (1u << bits) - 1);
    self->dirty_area = {0, 0, static_cast<int16_t>(width), static_cast<int16_t>(height), nullptr};
}

void common_hal_displayio_bitmap_construct(displayio_bitmap_t *self, uint32_t width, uint32_t height,
                                           uint32_t bits_per_value) {
    // Comes before the allocation, which needs the stride; an unsupported width raises before any
    // memory is requested.
    setup(self, width, height, bits_per_value);
    // An empty bitmap still requests one word, because a null data pointer stands for a
    // deinitialised bitmap.
    size_t words = m_size_mul(self->stride, height);
    // Values hold no pointers: the storage is not scanned.
    self->data = static_cast<uint32_t *>(m_malloc_without_collect(m_size_mul(words > 0 ? words : 1, 4)));
    self->read_only = false;
    self->data_alloc = true;
}

// Borrows the caller's buffer, which must hold stride * height words and outlive its use here.
// Clearing data_alloc keeps deinit from freeing it.
void common_hal_displayio_bitmap_construct_from_buffer(displayio_bitmap_t *self, uint32_t width, uint32_t height,
                                                       uint32_t bits_per_value, uint32_t *data, bool read_only) {
    setup(self, width, height, bits_per_value);
    self->data = data;
    self->read_only = read_only;
    self->data_alloc = false;
}

void common_hal_displayio_bitmap_deinit(displayio_bitmap_t *self) {
    if (!self->data_alloc && self->read_only) {
        // A read-only bitmap over the firmware's own data (the built-in
        // font's glyphs) outlives every run and the terminal draws from it:
        // there is nothing to free and it must stay usable.
        return;
    }
    // A borrowed writable buffer is not freed, only forgotten below. A second call finds data null
    // and data_alloc false, so it frees nothing twice.
    if (self->data_alloc && self->data != nullptr) {
        m_free(self->data);
    }
    self->data = nullptr;
    self->data_alloc = false;
}

bool common_hal_displayio_bitmap_deinited(displayio_bitmap_t *self) { return self->data == nullptr; }

uint16_t common_hal_displayio_bitmap_get_width(displayio_bitmap_t *self) { return self->width; }

uint16_t common_hal_displayio_bitmap_get_height(displayio_bitmap_t *self) { return self->height; }

uint32_t common_hal_displayio_bitmap_get_bits_per_value(displayio_bitmap_t *self) { return self->bits_per_value; }

void displayio_bitmap_check_writable(displayio_bitmap_t *self) {
    if (self->read_only) {
        om_raise_RuntimeError(OM_ERROR_TEXT("Read-only"));
    }
}

// The offset is counted in words because data points to 32-bit words; the cast to bytes comes
// after it. Callers check y first.
static uint8_t *row_bytes(displayio_bitmap_t *self, int16_t y) {
    return reinterpret_cast<uint8_t *>(self->data + static_cast<size_t>(y) * self->stride);
}

// Bit position of value x within its byte, for sub-byte values.
static uint32_t sub_byte_shift(displayio_bitmap_t *self, int16_t x) {
    // At 2 bits, x = 5 is the second of four values in its byte: 5 & 3 = 1, so the shift is (4 - 1
    // - 1) * 2 = 4.
    uint32_t per_byte = 8u / self->bits_per_value;
    return (per_byte - 1 - (static_cast<uint32_t>(x) & self->x_mask)) * self->bits_per_value;
}

uint32_t common_hal_displayio_bitmap_get_pixel(displayio_bitmap_t *self, int16_t x, int16_t y) {
    if (x < 0 || y < 0 || x >= self->width || y >= self->height) {
        return 0;
    }
    uint8_t *row = row_bytes(self, y);
    switch (self->bits_per_value) {
    case 8: return row[x];
    case 16: return reinterpret_cast<uint16_t *>(row)[x];
    case 32: return reinterpret_cast<uint32_t *>(row)[x];
    // At 2 bits, x = 5 reads byte 5 >> 2 = 1, moves its value down by 4 and masks off the
    // neighbours with 3.
    default: return (row[x >> self->x_shift] >> sub_byte_shift(self, x)) & self->bitmask;
    }
}

void displayio_bitmap_write_pixel(displayio_bitmap_t *self, int16_t x, int16_t y, uint32_t value) {
    // Tested before the bounds, so a read-only bitmap raises even for a position that would be
    // ignored.
    displayio_bitmap_check_writable(self);
    if (x < 0 || y < 0 || x >= self->width || y >= self->height) {
        return;
    }
    uint8_t *row = row_bytes(self, y);
    // Values too wide for the bitmap lose their high bits: 0x1FF stored at 8 bits becomes 0xFF.
    switch (self->bits_per_value) {
    case 8: row[x] = static_cast<uint8_t>(value); return;
    case 16: reinterpret_cast<uint16_t *>(row)[x] = static_cast<uint16_t>(value); return;
    case 32: reinterpret_cast<uint32_t *>(row)[x] = value; return;
    default: {
        uint32_t shift = sub_byte_shift(self, x);
        uint8_t &byte = row[x >> self->x_shift];
        // Clears only this value's bits and keeps its neighbours. At 4 bits, writing 0xA at x = 0
        // into byte 0x3C uses shift 4 and gives 0xAC.
        byte = static_cast<uint8_t>((byte & ~(self->bitmask << shift)) | ((value & self->bitmask) << shift));
        return;
    }
    }
}

void displayio_bitmap_set_dirty_area(displayio_bitmap_t *self, const displayio_area_t *dirty) {
    displayio_bitmap_check_writable(self);
    // The caller's area is const, so it is made canonical in a copy.
    displayio_area_t area = *dirty;
    displayio_area_canon(&area);
    displayio_area_t joined;
    displayio_area_union(&area, &self->dirty_area, &joined);
    displayio_area_t whole = {0, 0, static_cast<int16_t>(self->width), static_cast<int16_t>(self->height), nullptr};
    // When nothing of the joined area lies on the bitmap, the dirty area is reset to an empty one.
    if (!displayio_area_compute_overlap(&whole, &joined, &self->dirty_area)) {
        self->dirty_area = {0, 0, 0, 0, nullptr};
    }
}

void common_hal_displayio_bitmap_set_pixel(displayio_bitmap_t *self, int16_t x, int16_t y, uint32_t value) {
    displayio_area_t a = {x, y, static_cast<int16_t>(x + 1), static_cast<int16_t>(y + 1), nullptr};
    displayio_bitmap_set_dirty_area(self, &a);
    displayio_bitmap_write_pixel(self, x, y, value);
}

void common_hal_displayio_bitmap_fill(displayio_bitmap_t *self, uint32_t value) {
    displayio_bitmap_check_writable(self);
    displayio_area_t whole = {0, 0, static_cast<int16_t>(self->width), static_cast<int16_t>(self->height), nullptr};
    displayio_bitmap_set_dirty_area(self, &whole);
    uint32_t bits = self->bits_per_value;
    // The bitmask field holds only 16 ones even at 32 bits, so a 32-bit value must bypass it.
    uint32_t v = bits == 32 ? value : value & self->bitmask;
    uint32_t word = 0;
    // Repeats the value across a word: 0xA at 4 bits becomes 0xAAAAAAAA, and 0x1234 at 16 bits
    // becomes 0x12341234. A 32-bit value takes a single pass.
    for (uint32_t shift = 32; shift >= bits;) {
        shift -= bits;
        word |= v << shift;
        if (shift == 0) {
            break;
        }
    }
    // Covers whole rows, including the unused bits after the last value, which pixel reads never
    // reach.
    size_t words = static_cast<size_t>(self->stride) * self->height;
    for (size_t i = 0; i < words; i++) {
        self->data[i] = word;
    }
}

void common_hal_displayio_bitmap_blit(displayio_bitmap_t *self, int16_t x, int16_t y, displayio_bitmap_t *source,
                                      int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint32_t skip_source_index,
                                      bool skip_source_index_none, uint32_t skip_dest_index,
                                      bool skip_dest_index_none) {
    displayio_bitmap_check_writable(self);
    int32_t w = x2 - x1;
    int32_t h = y2 - y1;
    displayio_area_t dirty = {x, y, displayio_area_clamp_coord(x + w < self->width ? x + w : self->width),
                              displayio_area_clamp_coord(y + h < self->height ? y + h : self->height), nullptr};
    // Marks nothing for a copy without width or height, or one starting past the right or bottom
    // edge: with width 16, x = 20 gives x2 = 16, below x1.
    if (dirty.x2 > dirty.x1 && dirty.y2 > dirty.y1) {
        displayio_bitmap_set_dirty_area(self, &dirty);
    }
    // Copying towards higher positions runs from the far end, so that a copy
    // within one bitmap reads each pixel before it is overwritten.
    bool x_backwards = x1 < x;
    bool y_backwards = y1 < y;
    for (int32_t j = 0; j < h; j++) {
        int32_t row = y_backwards ? h - 1 - j : j;
        int32_t dy = y + row;
        if (dy < 0 || dy >= self->height) {
            continue;
        }
        for (int32_t i = 0; i < w; i++) {
            // Moving three pixels from column 0 to column 1 of the same row writes 3, 2, 1 from 2,
            // 1, 0; the other direction would spread the first pixel over all three.
            int32_t col = x_backwards ? w - 1 - i : i;
            int32_t dx = x + col;
            if (dx < 0 || dx >= self->width) {
                continue;
            }
            // The source rectangle is not clipped: a position outside the source reads as 0, and
            // that 0 is copied unless skip_source_index excludes it.
            uint32_t value = common_hal_displayio_bitmap_get_pixel(source, static_cast<int16_t>(x1 + col),
                                                                   static_cast<int16_t>(y1 + row));
            if (!skip_source_index_none && value == skip_source_index) {
                continue;
            }
            if (!skip_dest_index_none && common_hal_displayio_bitmap_get_pixel(self, static_cast<int16_t>(dx),
                                                                               static_cast<int16_t>(dy)) ==
                                             skip_dest_index) {
                continue;
            }
            displayio_bitmap_write_pixel(self, static_cast<int16_t>(dx), static_cast<int16_t>(dy), value);
        }
    }
}

const displayio_area_t *displayio_bitmap_get_refresh_areas(displayio_bitmap_t *self, const displayio_area_t *tail) {
    if (self->read_only || displayio_area_empty(&self->dirty_area)) {
        return tail;
    }
    // The link is stored in the bitmap's own area, so the returned list points into self and no
    // memory is allocated.
    self->dirty_area.next = tail;
    return &self->dirty_area;
}

void displayio_bitmap_finish_refresh(displayio_bitmap_t *self) {
    if (self->read_only) {
        return;
    }
    // Equal x edges leave a rectangle without width, which is enough to make it empty; the y edges
    // and the link keep their old values.
    self->dirty_area.x1 = 0;
    self->dirty_area.x2 = 0;
}
