// shared-module/displayio/OnDiskBitmap.cpp: BMP headers, colour tables and
// pixels read on demand.
#include "shared-module/displayio/OnDiskBitmap.h"

#include <cstring>

#include "shared-bindings/displayio/__init__.h"
#include "shared-module/displayio/ColorConverter.h"
#include "shared-module/displayio/Palette.h"
#include "shared-module/displayio/file_io.h"

namespace {

using result_t = displayio_ondiskbitmap_result_t;

// BMP numbers are little-endian; assembling them from bytes works for odd offsets and on either
// kind of host.
uint32_t le16(const uint8_t *p) { return static_cast<uint32_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t *p) {
    // The casts come before the shifts because a byte of 0x80 or more shifted by 24 would not fit
    // a signed int.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

bool depth_supported(uint32_t bits) {
    return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Header fields common to both header kinds, from the first 12 bytes after
// the file header (core) or the first 40 (Windows).
struct header_t {
    uint32_t size;
    int32_t width;
    int32_t height;
    uint32_t bits;
    uint32_t compression;
    uint32_t colors;        // palette entries given (0: 2^bits)
    uint32_t entry_size;    // bytes per palette entry
};

// h points at the start of the file, so the offsets include the 14-byte file header: 18 is byte 4
// of the information header. The caller must have read the full header and accepted its size.
header_t parse_header(const uint8_t *h, uint32_t header_size) {
    header_t out = {};
    out.size = header_size;
    // compression and colors stay zero here, which later means uncompressed and a full-size colour
    // table. The unsigned 16-bit height cannot be negative, so such files are read bottom-up.
    if (header_size == 12) {
        // The core header: 16-bit sizes, no compression, 3-byte colour entries.
        out.width = static_cast<int32_t>(le16(h + 18));
        out.height = static_cast<int32_t>(le16(h + 20));
        out.bits = le16(h + 24);
        out.entry_size = 3;
        return out;
    }
    // Sizes of 2^31 and above turn negative in the cast; the constructor then refuses such a width
    // and takes such a height as top-down.
    out.width = static_cast<int32_t>(le32(h + 18));
    out.height = static_cast<int32_t>(le32(h + 22));
    out.bits = le16(h + 28);
    out.compression = le32(h + 30);
    out.colors = le32(h + 46);
    out.entry_size = 4;
    return out;
}

om_obj_t make_palette(uint32_t count) {
    auto *palette = om_obj_malloc<displayio_palette_t>(&displayio_palette_type);
    common_hal_displayio_palette_construct(palette, count, false);
    return palette;
}

// Reads the colour table into a Palette.
result_t read_palette(displayio_ondiskbitmap_t *self, const header_t &h) {
    // Depth is at most 8 here, so the count is at most 256 and the table below is large enough
    // even with 4-byte entries.
    uint32_t count = h.colors == 0 ? 1u << h.bits : h.colors;
    if (count > 1u << h.bits) {
        count = 1u << h.bits;  // values cannot reach further entries
    }
    if (count == 1) {
        // A one-colour table means black and white.
        om_obj_t palette = make_palette(2);
        common_hal_displayio_palette_set_color(om_obj_to_ptr<displayio_palette_t>(palette), 1, 0xFFFFFF);
        self->pixel_shader = palette;
        return result_t::ok;
    }
    uint8_t table[256 * 4];
    int32_t want = static_cast<int32_t>(count * h.entry_size);
    // The colour table follows the 14-byte file header and the information header, so with a
    // 40-byte header it starts at 54.
    int32_t got = displayio_file_read_at(self->file, 14 + h.size, table, static_cast<size_t>(want));
    if (got < 0) {
        return result_t::read_error;
    }
    if (got < want) {
        return result_t::palette_short;
    }
    om_obj_t palette = make_palette(count);
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t *e = table + i * h.entry_size;
        // Entries are stored blue, green, red; a fourth byte, when there is one, is skipped by
        // entry_size. Bytes 10 20 30 (hex) become 0x302010.
        uint32_t color = static_cast<uint32_t>(e[2]) << 16 | static_cast<uint32_t>(e[1]) << 8 | e[0];
        common_hal_displayio_palette_set_color(om_obj_to_ptr<displayio_palette_t>(palette), i, color);
    }
    self->pixel_shader = palette;
    return result_t::ok;
}

// Reads the 16-bit colour masks, or takes 5-5-5 when the file gives none.
result_t read_masks(displayio_ondiskbitmap_t *self, const header_t &h) {
    self->r_bitmask = 0x7C00;
    self->g_bitmask = 0x03E0;
    self->b_bitmask = 0x001F;
    // Offset 54 is 14 + 40. The masks lie there both in the 108- and 124-byte headers, which
    // contain them, and after a 40-byte header with compression 3.
    if (h.size > 55 || h.compression == 3) {
        uint8_t m[12];
        int32_t got = displayio_file_read_at(self->file, 54, m, sizeof(m));
        if (got < 0) {
            return result_t::read_error;
        }
        if (got < static_cast<int32_t>(sizeof(m))) {
            return result_t::invalid_file;
        }
        // The masks are stored as 32-bit values, but a 16-bit pixel can use just their low half.
        self->r_bitmask = static_cast<uint16_t>(le32(m));
        self->g_bitmask = static_cast<uint16_t>(le32(m + 4));
        self->b_bitmask = static_cast<uint16_t>(le32(m + 8));
    }
    return result_t::ok;
}

// `n` bytes of the file at `offset`, through the cache; false when they cannot be read.
bool read_bytes(displayio_ondiskbitmap_t *self, uint32_t offset, uint8_t *out, uint32_t n) {
    // An empty cache fails this test whatever cache_offset holds, because offset + n is then
    // beyond cache_offset. The sum cannot wrap, since get_pixel refuses rows that end past 32
    // bits.
    if (offset < self->cache_offset || offset + n > self->cache_offset + self->cache_len) {
        // The cache is refilled starting at the wanted byte, so the pixels to its right are likely
        // to be found in it.
        int32_t got = displayio_file_read_at(self->file, offset, self->cache, sizeof(self->cache));
        // Near the end of the file fewer than 60 bytes are normal; the read fails just when it
        // does not supply the n bytes asked for.
        if (got < static_cast<int32_t>(n)) {
            // The failed read may have overwritten part of the cache, so its old contents can no
            // longer be used.
            self->cache_len = 0;
            return false;
        }
        self->cache_offset = offset;
        self->cache_len = static_cast<uint8_t>(got);
    }
    memcpy(out, self->cache + (offset - self->cache_offset), n);
    return true;
}

}  // namespace

displayio_ondiskbitmap_result_t common_hal_displayio_ondiskbitmap_construct(displayio_ondiskbitmap_t *self,
                                                                            om_obj_t file, uint32_t *header_size) {
    self->file = file;
    self->pixel_shader = OM_NONE;
    self->cache_len = 0;
    uint8_t head[14 + 124];
    // 26 bytes are the 14-byte file header plus the 12 bytes of the shortest information header,
    // enough to learn the real header size.
    int32_t got = displayio_file_read_at(file, 0, head, 26);
    if (got < 0) {
        return result_t::read_error;
    }
    if (got < 26 || head[0] != 'B' || head[1] != 'M') {
        return result_t::invalid_file;
    }
    *header_size = le32(head + 14);
    if (*header_size == 40 || *header_size == 108 || *header_size == 124) {
        // 12 bytes of the information header are already in head, so a 40-byte header needs 28
        // more. This read continues where the first one stopped, and the largest header, 124,
        // exactly fills the buffer.
        int32_t rest = static_cast<int32_t>(*header_size - 12);
        got = displayio_file_read(file, head + 26, static_cast<size_t>(rest));
        if (got < 0) {
            return result_t::read_error;
        }
        if (got < rest) {
            return result_t::invalid_file;
        }
    } else if (*header_size != 12) {
        return result_t::unsupported_header;
    }
    header_t h = parse_header(head, *header_size);
    // This comes before the depth and size checks, so a compressed file is reported as compressed
    // even if its other fields are unusable.
    if (h.compression != 0 && h.compression != 3) {
        return result_t::compressed;
    }
    // A negative height stores the rows top-down.
    int64_t height = h.height < 0 ? -int64_t{h.height} : h.height;
    // The height was negated in 64 bits, so even the lowest 32-bit value is handled and refused
    // here as too large.
    if (!depth_supported(h.bits) || h.width <= 0 || h.width > 32767 || height == 0 || height > 32767) {
        return result_t::invalid_file;
    }
    self->data_offset = le32(head + 10);
    self->width = static_cast<uint16_t>(h.width);
    self->height = static_cast<uint16_t>(height);
    self->top_down = h.height < 0;
    self->bits_per_pixel = static_cast<uint16_t>(h.bits);
    self->bitfield_compressed = h.compression == 3;
    // Rows are padded to whole 32-bit words. At 24 bits, 5 pixels take 120 bits; (120 + 31) / 32 *
    // 4 gives 16 bytes, one of them padding.
    self->stride = (h.bits * static_cast<uint32_t>(h.width) + 31) / 32 * 4;
    result_t res = result_t::ok;
    if (h.bits <= 8) {
        res = read_palette(self, h);
    } else {
        if (h.bits == 16) {
            res = read_masks(self, h);
        }
        // Deeper pixels carry their colour directly. get_pixel expands them to RGB888, so the
        // converter is set up for that input whatever the depth in the file.
        auto *converter = om_obj_malloc<displayio_colorconverter_t>(&displayio_colorconverter_type);
        common_hal_displayio_colorconverter_construct(converter, false, DISPLAYIO_COLORSPACE_RGB888);
        self->pixel_shader = converter;
    }
    return res;
}

uint16_t common_hal_displayio_ondiskbitmap_get_width(displayio_ondiskbitmap_t *self) { return self->width; }
uint16_t common_hal_displayio_ondiskbitmap_get_height(displayio_ondiskbitmap_t *self) { return self->height; }
om_obj_t common_hal_displayio_ondiskbitmap_get_pixel_shader(displayio_ondiskbitmap_t *self) {
    return self->pixel_shader;
}

uint32_t common_hal_displayio_ondiskbitmap_get_pixel(displayio_ondiskbitmap_t *self, int16_t x, int16_t y) {
    if (x < 0 || y < 0 || x >= self->width || y >= self->height) {
        return 0;
    }
    // In a bottom-up file the first stored row is the lowest: with height 10, y 0 is row 9.
    uint32_t row = self->top_down ? static_cast<uint32_t>(y) : self->height - static_cast<uint32_t>(y) - 1;
    // The data offset comes from the file and can be any 32-bit value, so the sum is formed in 64
    // bits before it is checked.
    uint64_t row_at = uint64_t{self->data_offset} + uint64_t{self->stride} * row;
    if (row_at + self->stride > UINT32_MAX) {
        return 0;  // past any file this can read
    }
    auto row_start = static_cast<uint32_t>(row_at);
    uint32_t bits = self->bits_per_pixel;
    uint8_t b[4];
    if (bits < 8) {
        uint32_t per_byte = 8 / bits;
        if (!read_bytes(self, row_start + static_cast<uint32_t>(x) / per_byte, b, 1)) {
            return 0;
        }
        // The leftmost pixel sits in the highest bits. At 2 bits, x 5 is the second pixel of byte
        // 1: shift 8 - 2 * 2 = 4, then the mask 3 picks it out.
        uint32_t shift = 8 - bits * (static_cast<uint32_t>(x) % per_byte + 1);
        return (b[0] >> shift) & ((1u << bits) - 1);
    }
    uint32_t n = bits / 8;
    if (!read_bytes(self, row_start + static_cast<uint32_t>(x) * n, b, n)) {
        return 0;
    }
    switch (bits) {
    case 8:
        return b[0];
    case 16: {
        uint32_t p = le16(b);
        // The green mask alone tells 5-6-5 from 5-5-5. The fields are moved to the top of their
        // bytes with zeros below, so 0xFFFF gives 0xF8FCF8 as 5-6-5 and 0xF8F8F8 as 5-5-5.
        if (self->g_bitmask == 0x07E0) {
            return ((p >> 11) & 0x1F) << 19 | ((p >> 5) & 0x3F) << 10 | (p & 0x1F) << 3;
        }
        return ((p >> 10) & 0x1F) << 19 | ((p >> 5) & 0x1F) << 11 | (p & 0x1F) << 3;
    }
    case 24:
        // The file stores blue first and red last.
        return static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[1]) << 8 | b[0];
    default:
        // The top byte is alpha or padding, never part of the colour.
        return le32(b) & 0xFFFFFF;
    }
}
