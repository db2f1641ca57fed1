// shared-module/lvfontio/OnDiskFont.cpp: the font file's tables (head, cmap,
// loca, glyf), the measurement of glyph widths that sizes the slot bitmap,
// and the slot cache with its glyph drawing.
#include "shared-module/lvfontio/OnDiskFont.h"

#include <cstring>

#include "extmod/vfs_fat.h"
#include "ports/zephyr/port.h"
#include "py/misc.h"
#include "shared-bindings/displayio/__init__.h"

namespace {

// Renders glyphs from a font file on demand into a bitmap that is one row of equal slots, and
// keeps them cached there by codepoint. Construction opens the file, walks its tables, measures
// the glyphs to settle the slot width and count, and allocates the slots. Caching a glyph first
// searches the slots; on a miss it maps the codepoint to a glyph id, finds the glyph's bits, picks
// unreferenced slots and draws. A wide glyph takes two adjacent slots with the same codepoint,
// which is the only mark of a pair. Reference counts protect slots in use, and released glyphs
// stay cached until their slots are needed.
constexpr uint32_t HEAD_BYTES = 35;
// Fields start at bytes 0, 4, 8, 10, 12 and 14 of a record; the last byte is not used.
constexpr uint32_t CMAP_RECORD_BYTES = 16;

// Low byte first: 0x34, 0x12 gives 0x1234.
uint32_t le16(const uint8_t *p) { return static_cast<uint32_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// ---- Memory from the chosen allocator ------------------------------------------------

void *font_alloc(lvfontio_ondiskfont_t *self, size_t bytes) {
    if (self->use_gc_allocator) {
        return m_malloc_maybe_without_collect(bytes);  // zeroed
    }
    void *p = port_malloc(bytes, false);
    if (p != nullptr) {
        // Matches the zeroed memory of the other allocator, which callers rely on for reference
        // counts and the path's terminator.
        memset(p, 0, bytes);
    }
    return p;
}

// Picks the release function by the same flag as font_alloc, so use_gc_allocator must not change
// while the font holds memory.
void font_free(lvfontio_ondiskfont_t *self, void *p) {
    if (p == nullptr) {
        return;
    }
    if (self->use_gc_allocator) {
        m_free(p);
    } else {
        port_free(p);
    }
}

// ---- File access -----------------------------------------------------------------------

bool read_at(lvfontio_ondiskfont_t *self, uint32_t offset, void *buf, uint32_t n) {
    // A short read counts as a failure, so callers never work on a partly filled buffer.
    UINT got = 0;
    return f_lseek(&self->file, offset) == FR_OK && f_read(&self->file, buf, n, &got) == FR_OK && got == n;
}

// Reads bit fields most significant bit first from a position in the file.
struct bit_reader_t {
    lvfontio_ondiskfont_t *font;
    uint32_t next_byte;  // file offset of the next byte to fetch
    uint32_t end;        // the glyf table's end: nothing past it is read
    uint32_t bits;
    uint8_t count;
    bool failed;
};

// Carries unused bits of a byte over to the next call. Byte 0xB4 (10110100) read as 3 bits and
// then 5 gives 5 and 20. Zero bits give 0 without touching the file. A failure also gives 0 but
// leaves `failed` set, so a caller may read several fields and check once.
uint32_t read_bits(bit_reader_t *r, uint8_t n) {
    uint32_t v = 0;
    for (uint8_t i = 0; i < n; i++) {
        if (r->count == 0) {
            uint8_t b = 0;
            if (r->next_byte >= r->end || !read_at(r->font, r->next_byte, &b, 1)) {
                r->failed = true;
                return 0;
            }
            r->next_byte++;
            r->bits = b;
            r->count = 8;
        }
        r->count--;
        v = v << 1 | ((r->bits >> r->count) & 1);
    }
    return v;
}

int32_t sign_extend(uint32_t v, uint8_t bits) {
    // Without this the shift below would be by a negative amount.
    if (bits == 0) {
        return 0;
    }
    uint32_t sign = 1u << (bits - 1);
    // Flipping the sign bit and subtracting it maps the upper half to negatives: for 4 bits, 13
    // becomes 5 and then -3.
    return static_cast<int32_t>((v ^ sign) - sign);
}

struct glyph_header_t {
    uint32_t advance;  // whole pixels
    int32_t x;
    int32_t y;
    uint32_t width;
    uint32_t height;
};

// The advance of a glyph in whole pixels: the head's width when the file
// stores none, rounded sixteenths when the file stores those.
uint32_t advance_px(const lvfontio_ondiskfont_t *self, uint32_t raw) {
    if (self->header.glyph_advance_bits == 0) {
        return self->header.default_advance_width;
    }
    // Adding 8 rounds to the nearest pixel: 200 sixteenths, or 12.5 pixels, give 13.
    return self->header.advance_width_format == 1 ? (raw + 8) / 16 : raw;
}

// The fields lie in the file in this order and each read moves the reader on, so the order must
// stay. Afterwards the reader stands on the first bit of the glyph's image, where draw_glyph
// continues.
bool read_glyph_header(lvfontio_ondiskfont_t *self, bit_reader_t *r, glyph_header_t *g) {
    const lvfontio_header_t &h = self->header;
    g->advance = advance_px(self, read_bits(r, h.glyph_advance_bits));
    g->x = sign_extend(read_bits(r, h.glyph_bbox_xy_bits), h.glyph_bbox_xy_bits);
    g->y = sign_extend(read_bits(r, h.glyph_bbox_xy_bits), h.glyph_bbox_xy_bits);
    g->width = read_bits(r, h.glyph_bbox_wh_bits);
    g->height = read_bits(r, h.glyph_bbox_wh_bits);
    return !r->failed;
}

// The glyf-table offset of glyph `id`; false past the loca table or on an error.
bool glyph_location(lvfontio_ondiskfont_t *self, uint32_t id, uint32_t *offset) {
    if (id >= self->max_cid) {
        return false;
    }
    uint8_t b[4] = {};
    // Entries are 4 bytes wide in format 1 and 2 bytes in format 0, so glyph 5 is found 20 or 10
    // bytes into the list.
    if (self->header.index_to_loc_format == 1) {
        if (!read_at(self, self->loca_table_offset + 4 * id, b, 4)) {
            return false;
        }
        *offset = le32(b);
    } else {
        if (!read_at(self, self->loca_table_offset + 2 * id, b, 2)) {
            return false;
        }
        *offset = le16(b);
    }
    return true;
}

// Glyph offsets count from the start of the glyf table, including its length and tag. On success
// the reader is ready for the glyph's pixels.
bool start_glyph(lvfontio_ondiskfont_t *self, uint32_t id, bit_reader_t *r, glyph_header_t *g) {
    uint32_t offset;
    if (!glyph_location(self, id, &offset)) {
        return false;
    }
    *r = {self, self->glyf_table_offset + offset, self->glyf_table_end, 0, 0, false};
    return r->next_byte < r->end && read_glyph_header(self, r, g);
}

// ---- Tables ------------------------------------------------------------------------------

bool read_head(lvfontio_ondiskfont_t *self, uint32_t table, uint32_t length) {
    uint8_t d[HEAD_BYTES];
    // The first 8 bytes of a table are its length and tag, so d[0] is byte 8 of the table.
    if (length < 8 + HEAD_BYTES || !read_at(self, table + 8, d, HEAD_BYTES)) {
        return false;
    }
    lvfontio_header_t &h = self->header;
    h.font_size = static_cast<uint16_t>(le16(d + 6));
    h.ascent = static_cast<int16_t>(le16(d + 8));
    h.default_advance_width = static_cast<uint16_t>(le16(d + 22));
    h.index_to_loc_format = d[26];
    h.advance_width_format = d[28];
    h.bits_per_pixel = d[29];
    h.glyph_bbox_xy_bits = d[30];
    h.glyph_bbox_wh_bits = d[31];
    h.glyph_advance_bits = d[32];
    uint8_t compression = d[33];
    // Only plain 1- to 4-bit glyph images are drawn; bit fields wider than
    // their records could be are refused before they size anything.
    if (compression != 0 || h.bits_per_pixel < 1 || h.bits_per_pixel > 4 || h.glyph_bbox_xy_bits > 16 ||
        h.glyph_bbox_wh_bits > 16 || h.glyph_advance_bits > 32 || h.font_size == 0 || h.font_size > 1024 ||
        h.index_to_loc_format > 1 || h.advance_width_format > 1) {
        return false;
    }
    // An advance of 8 bits, positions of 4 and sizes of 5 give 8 + 2 * 9 = 26 bits, or 4 bytes.
    // The limits checked above keep the sum at 96 or less, which fits the field.
    h.glyph_header_bits = static_cast<uint8_t>(h.glyph_advance_bits + 2 * (h.glyph_bbox_xy_bits + h.glyph_bbox_wh_bits));
    h.glyph_header_bytes = static_cast<uint8_t>((h.glyph_header_bits + 7) / 8);
    return true;
}

// Keeps the range records in memory; the lists they point to stay in the file and are read at each
// lookup. A false answer can leave some ranges stored, which the caller's deinit frees.
bool read_cmap(lvfontio_ondiskfont_t *self, uint32_t table, uint32_t length) {
    uint8_t b[CMAP_RECORD_BYTES];
    if (length < 12 || !read_at(self, table + 8, b, 4)) {
        return false;
    }
    uint32_t count = le32(b);
    // Dividing the table's room, rather than multiplying the count, cannot overflow. A table of 60
    // bytes has room for (60 - 12) / 16 = 3 records.
    if (count > (length - 12) / CMAP_RECORD_BYTES || count > 0xFFFF) {
        return false;
    }
    // A file with a second cmap table replaces the first one's ranges instead of leaking them.
    font_free(self, self->cmap_ranges);
    self->cmap_ranges = nullptr;
    self->cmap_range_count = 0;
    if (count == 0) {
        return true;
    }
    self->cmap_ranges = static_cast<lvfontio_cmap_range_t *>(font_alloc(self, count * sizeof(lvfontio_cmap_range_t)));
    if (self->cmap_ranges == nullptr) {
        return false;
    }
    for (uint32_t i = 0; i < count; i++) {
        if (!read_at(self, table + 12 + i * CMAP_RECORD_BYTES, b, CMAP_RECORD_BYTES)) {
            return false;
        }
        uint8_t format = b[14];
        // Ranges of other formats are dropped, so the stored count can be lower than the array's
        // length.
        if (format != 0 && format != 2 && format != 3) {
            continue;
        }
        lvfontio_cmap_range_t &r = self->cmap_ranges[self->cmap_range_count++];
        // List offsets count from the start of the cmap table and are made file offsets here.
        r.data_offset = table + le32(b);
        r.range_start = le32(b + 4);
        // The end is exclusive: a start of 32 and a length of 95 give 127, so 126 is the last
        // codepoint.
        r.range_end = r.range_start + le16(b + 8);
        r.glyph_offset = static_cast<uint16_t>(le16(b + 10));
        r.entries_count = static_cast<uint16_t>(le16(b + 12));
        r.format_type = format;
    }
    return true;
}

bool read_loca(lvfontio_ondiskfont_t *self, uint32_t table, uint32_t length) {
    uint8_t b[4];
    if (length < 12 || !read_at(self, table + 8, b, 4)) {
        return false;
    }
    uint32_t entry = self->header.index_to_loc_format == 1 ? 4 : 2;
    uint32_t fits = (length - 12) / entry;
    // Trusts the stated count only as far as the table has room. With 2-byte entries, a table of
    // 212 bytes holds (212 - 12) / 2 = 100 glyphs at most.
    self->max_cid = le32(b) < fits ? le32(b) : fits;
    self->loca_table_offset = table + 12;
    return true;
}

// Counts the glyphs of the two advance widths the font uses, and sizes the
// cells from them; answers the number of slots the font needs.
uint32_t measure_glyphs(lvfontio_ondiskfont_t *self) {
    // w1 starts as the head's width with no glyph counted for it yet; w2 is free for a second
    // width. Glyph 0 is left out of the count.
    uint32_t w1 = self->header.default_advance_width, k1 = 0, w2 = 0, k2 = 0;
    bool head_width = w1 != 0;
    for (uint32_t id = 1; id < self->max_cid; id++) {
        bit_reader_t r;
        glyph_header_t g;
        if (!start_glyph(self, id, &r, &g)) {
            // Measuring ends at the first glyph that cannot be read, and the counts so far are
            // used.
            break;
        }
        // A glyph without an advance has no say in the slot width.
        if (g.advance == 0) {
            continue;
        }
        if (g.advance == w1) {
            k1++;
        } else if (g.advance == w2) {
            k2++;
        } else if (k1 == 0) {
            // While no glyph has matched w1, the width just met takes its place.
            w1 = g.advance;
            k1 = 1;
        } else if (k2 == 0) {
            w2 = g.advance;
            k2 = 1;
        } else {
            break;  // a third width: the font is not a cell font
        }
    }
    uint32_t needed;
    if (head_width) {
        // The head's width stays the slot width. With 95 glyphs of 8 pixels and 100 of 16, this
        // asks for 95 + 2 * 100 = 295 slots.
        needed = k1 + (w2 > w1 ? 2 : 1) * k2;
    } else if (k2 == 0) {
        // With a single width in use, each glyph fills one slot of that width.
        self->header.default_advance_width = static_cast<uint16_t>(w1);
        needed = k1;
    } else {
        // Without a width in the head, a slot is half the wider advance. For 20 glyphs of 8 pixels
        // and 16 of 16, slots are 8 wide and 20 + 2 * 16 = 52 are needed.
        uint32_t wide = w1 > w2 ? w1 : w2;
        uint32_t narrow_count = w1 > w2 ? k2 : k1, wide_count = w1 > w2 ? k1 : k2;
        self->header.default_advance_width = static_cast<uint16_t>(wide / 2);
        needed = narrow_count + 2 * wide_count;
    }
    // Reached when neither the head nor a glyph gave a width; a slot must be at least one pixel
    // wide.
    if (self->header.default_advance_width == 0) {
        self->header.default_advance_width = 1;
    }
    // Never 0, because the cache takes codepoints modulo the slot count.
    return needed == 0 ? 1 : needed;
}

// Walks the tables; false unless head, cmap, loca and glyf were all read.
bool read_tables(lvfontio_ondiskfont_t *self, uint32_t *slots_needed) {
    // One bit per table: 1 head, 2 cmap, 4 loca, 8 glyf. The walk stops as soon as all four are
    // set.
    uint8_t seen = 0;
    uint32_t offset = 0;
    uint32_t file_size = static_cast<uint32_t>(f_size(&self->file));
    while (seen != 0xF && offset + 8 <= file_size) {
        uint8_t b[8];
        if (!read_at(self, offset, b, 8)) {
            break;
        }
        uint32_t length = le32(b);
        // A length below 8 could keep the walk from moving on, and one beyond the rest of the file
        // would lead outside it.
        if (length < 8 || length > file_size - offset) {
            break;
        }
        bool ok = true;
        if (memcmp(b + 4, "head", 4) == 0) {
            // Must be read before the others, since loca's entry size and the glyph fields depend
            // on it. A cmap, loca or glyf table that comes too early is stepped over and its bit
            // stays clear.
            ok = read_head(self, offset, length);
            seen |= 1;
        } else if (memcmp(b + 4, "cmap", 4) == 0 && (seen & 1)) {
            ok = read_cmap(self, offset, length);
            seen |= 2;
        } else if (memcmp(b + 4, "loca", 4) == 0 && (seen & 1)) {
            ok = read_loca(self, offset, length);
            seen |= 4;
        } else if (memcmp(b + 4, "glyf", 4) == 0 && (seen & 5) == 5) {
            // Reached only after head and loca, because measuring needs the field widths and the
            // glyph offsets. The table's bounds are set first, as start_glyph and read_bits use
            // them.
            self->glyf_table_offset = offset;
            self->glyf_table_end = offset + length;
            *slots_needed = measure_glyphs(self);
            seen |= 8;
        }
        if (!ok) {
            return false;
        }
        // Tables with other tags are passed over by their length.
        offset += length;
    }
    return seen == 0xF;
}

lvfontio_result_t allocate_slots(lvfontio_ondiskfont_t *self, uint32_t n) {
    // Fits 16 bits because construct caps the number by its own 16-bit max_glyphs.
    self->max_glyphs = static_cast<uint16_t>(n);
    self->half_width_px = static_cast<uint8_t>(self->header.default_advance_width > 255 ? 255
                                                                                         : self->header.default_advance_width);
    self->codepoints = static_cast<uint32_t *>(font_alloc(self, n * sizeof(uint32_t)));
    self->reference_counts = static_cast<uint16_t *>(font_alloc(self, n * sizeof(uint16_t)));
    uint32_t width = n * self->header.default_advance_width;
    // A 3-bit font is stored 4 bits to a value: bitmaps hold only powers of two.
    uint32_t bits = self->header.bits_per_pixel == 3 ? 4 : self->header.bits_per_pixel;
    // Rows are padded to whole 32-bit words: 100 slots of 7 pixels at 1 bit are 700 bits, which
    // take 22 words.
    uint32_t stride = (width * bits + 31) / 32;
    // Pixel positions are passed as int16_t, hence the limit on the width, and the size is
    // computed in 64 bits so that the check itself cannot wrap. Arrays already allocated are left
    // to the deinit that construct runs on a failure.
    if (self->codepoints == nullptr || self->reference_counts == nullptr || width > 32767 ||
        uint64_t{stride} * self->header.font_size * 4 > 0x7FFFFFFF) {
        return self->codepoints == nullptr || self->reference_counts == nullptr ? lvfontio_result_t::no_memory
                                                                                : lvfontio_result_t::invalid_file;
    }
    // Only the codepoints need filling; the reference counts are already 0 from font_alloc.
    for (uint32_t i = 0; i < n; i++) {
        self->codepoints[i] = OM_LVFONT_EMPTY;
    }
    // On the collected heap the bitmap record is scanned: it is what keeps its pixels.
    self->bitmap = static_cast<displayio_bitmap_t *>(self->use_gc_allocator ? m_malloc_maybe(sizeof(displayio_bitmap_t))
                                                                            : font_alloc(self, sizeof(displayio_bitmap_t)));
    auto *data = static_cast<uint32_t *>(font_alloc(self, stride * self->header.font_size * 4));
    if (self->bitmap == nullptr || data == nullptr) {
        // No field holds `data` yet, so deinit could not free it. The bitmap record is left to
        // deinit, which finds a null data pointer in the zeroed record when the port allocator is
        // used.
        font_free(self, data);
        return lvfontio_result_t::no_memory;
    }
    // The record did not come from om_obj_malloc, so its type has to be set by hand before Python
    // code can see it.
    self->bitmap->base.type = &displayio_bitmap_type;
    common_hal_displayio_bitmap_construct_from_buffer(self->bitmap, width, self->header.font_size, bits, data, false);
    return lvfontio_result_t::ok;
}

// ---- Glyphs ------------------------------------------------------------------------------

// The glyph id of a codepoint; false when the font has none.
bool glyph_id(lvfontio_ondiskfont_t *self, uint32_t codepoint, uint32_t *id) {
    // The first range that contains the codepoint decides; when it has no glyph, later ranges are
    // not tried.
    for (uint32_t i = 0; i < self->cmap_range_count; i++) {
        const lvfontio_cmap_range_t &r = self->cmap_ranges[i];
        if (codepoint < r.range_start || codepoint >= r.range_end) {
            continue;
        }
        uint32_t delta = codepoint - r.range_start;
        // Consecutive glyphs: with a start of 32 and a glyph offset of 1, codepoint 65 is glyph
        // 34.
        if (r.format_type == 2) {
            *id = r.glyph_offset + delta;
            return true;
        }
        if (r.format_type == 3) {
            // A sparse range lists the distances from its start that have glyphs, and the place in
            // the list gives the glyph. The search reads the file once per entry, so a late entry
            // in a long list is slow to find.
            for (uint32_t k = 0; k < r.entries_count; k++) {
                uint8_t b[2];
                if (!read_at(self, r.data_offset + 2 * k, b, 2)) {
                    return false;
                }
                if (le16(b) == delta) {
                    *id = r.glyph_offset + k;
                    return true;
                }
            }
            return false;
        }
        // Format 0: one byte per codepoint; 0 after the first marks a hole.
        uint8_t b;
        if (delta >= r.entries_count || !read_at(self, r.data_offset + delta, &b, 1) || (b == 0 && delta > 0)) {
            return false;
        }
        *id = r.glyph_offset + b;
        return true;
    }
    return false;
}

uint32_t slot_count(const lvfontio_ondiskfont_t *self) { return self->max_glyphs; }

// Free means unreferenced; the slot may still hold a cached glyph that can be found again.
bool is_free(const lvfontio_ondiskfont_t *self, uint32_t i) { return self->reference_counts[i] == 0; }

// Forgets the glyph in slot i, and its other half when it was double width.
void forget_slot(lvfontio_ondiskfont_t *self, uint32_t i) {
    // Both halves go together, since a half left behind would be found later as a complete
    // single-width glyph. Counts and pixels are not touched, so the caller must have picked
    // unreferenced slots.
    uint32_t cp = self->codepoints[i];
    if (cp == OM_LVFONT_EMPTY) {
        return;
    }
    if (i > 0 && self->codepoints[i - 1] == cp) {
        self->codepoints[i - 1] = OM_LVFONT_EMPTY;
    }
    if (i + 1 < slot_count(self) && self->codepoints[i + 1] == cp) {
        self->codepoints[i + 1] = OM_LVFONT_EMPTY;
    }
    self->codepoints[i] = OM_LVFONT_EMPTY;
}

// The partner of slot i when it holds half of a double-width glyph, else i.
uint32_t partner_of(const lvfontio_ondiskfont_t *self, uint32_t i) {
    // Equal codepoints in neighbouring slots mean one wide glyph. This holds because cache_glyph
    // draws a codepoint only when it is not cached already.
    uint32_t cp = self->codepoints[i];
    if (cp == OM_LVFONT_EMPTY) {
        return i;
    }
    if (i > 0 && self->codepoints[i - 1] == cp) {
        return i - 1;
    }
    if (i + 1 < slot_count(self) && self->codepoints[i + 1] == cp) {
        return i + 1;
    }
    return i;
}

// A pair of adjacent unreferenced slots for a double-width glyph, empty ones
// first; false when there is none.
bool choose_pair(const lvfontio_ondiskfont_t *self, uint32_t *slot) {
    // The first pass takes only empty slots, so cached glyphs are given up only when no empty pair
    // is left.
    for (int pass = 0; pass < 2; pass++) {
        // With a single slot the loop does not run, and a wide glyph cannot be cached.
        for (uint32_t i = 0; i + 1 < slot_count(self); i++) {
            if (!is_free(self, i) || !is_free(self, i + 1)) {
                continue;
            }
            bool empty = self->codepoints[i] == OM_LVFONT_EMPTY && self->codepoints[i + 1] == OM_LVFONT_EMPTY;
            // Taking a half of a cached pair is fine only when its partner is free too.
            bool partners_free = is_free(self, partner_of(self, i)) && is_free(self, partner_of(self, i + 1));
            if ((pass == 0 && empty) || (pass == 1 && partners_free)) {
                *slot = i;
                return true;
            }
        }
    }
    return false;
}

// Starts at slot `h` and wraps around: with 10 slots and h = 8 the order is 8, 9, 0, 1 and so on.
// Starting where find_cached starts makes later searches short.
bool choose_single(const lvfontio_ondiskfont_t *self, uint32_t h, uint32_t *slot) {
    uint32_t n = slot_count(self);
    for (uint32_t j = 0; j < n; j++) {
        uint32_t i = (h + j) % n;
        if (is_free(self, i) && self->codepoints[i] == OM_LVFONT_EMPTY) {
            *slot = i;
            return true;
        }
    }
    // No empty slot is left, so an unreferenced glyph is given up. If it is half of a wide one,
    // the other half must be unreferenced too, because forget_slot drops both.
    for (uint32_t j = 0; j < n; j++) {
        uint32_t i = (h + j) % n;
        if (is_free(self, i) && is_free(self, partner_of(self, i))) {
            *slot = i;
            return true;
        }
    }
    return false;
}

// A glyph value of the file's depth as a value of the bitmap's.
uint32_t stored_value(const lvfontio_ondiskfont_t *self, uint32_t v) {
    // Repeats the top bit at the bottom so that the full range is used: 7 becomes 15, 5 becomes 11
    // and 0 stays 0.
    return self->header.bits_per_pixel == 3 ? (v << 1 | v >> 2) : v;
}

// Clears the cells from slot `slot` for `cells` slots and draws the glyph in
// them, clipped to them; false on a read error.
bool draw_glyph(lvfontio_ondiskfont_t *self, uint32_t slot, uint32_t cells, bit_reader_t *r, const glyph_header_t &g) {
    displayio_bitmap_t *bitmap = self->bitmap;
    int32_t cell_x = static_cast<int32_t>(slot * self->header.default_advance_width);
    int32_t cell_w = static_cast<int32_t>(cells * self->header.default_advance_width);
    int32_t rows = self->header.font_size;
    // The slots may hold an older glyph, and the drawing below writes only pixels that are not 0.
    for (int32_t y = 0; y < rows; y++) {
        for (int32_t x = 0; x < cell_w; x++) {
            displayio_bitmap_write_pixel(bitmap, static_cast<int16_t>(cell_x + x), static_cast<int16_t>(y), 0);
        }
    }
    displayio_area_t area = {static_cast<int16_t>(cell_x), 0, static_cast<int16_t>(cell_x + cell_w),
                             static_cast<int16_t>(rows), nullptr};
    displayio_bitmap_set_dirty_area(bitmap, &area);
    // g.y is the height of the image's bottom edge above the baseline. With an ascent of 12, a
    // height of 9 and y = -2, the top row is 12 - 9 + 2 = 5.
    int32_t top = self->header.ascent - static_cast<int32_t>(g.height) - g.y;
    for (uint32_t row = 0; row < g.height; row++) {
        for (uint32_t col = 0; col < g.width; col++) {
            // Read even for pixels that are clipped away, because the bits follow each other
            // without gaps and skipping one would shift the rest.
            uint32_t v = read_bits(r, self->header.bits_per_pixel);
            if (r->failed) {
                return false;
            }
            int32_t x = g.x + static_cast<int32_t>(col), y = top + static_cast<int32_t>(row);
            if (v != 0 && x >= 0 && x < cell_w && y >= 0 && y < rows) {
                displayio_bitmap_write_pixel(bitmap, static_cast<int16_t>(cell_x + x), static_cast<int16_t>(y),
                                             stored_value(self, v));
            }
        }
    }
    return true;
}

// Looks for a cached glyph: the slot, or OM_LVFONT_NO_GLYPH.
uint16_t find_cached(lvfontio_ondiskfont_t *self, uint32_t codepoint, bool *is_full_width) {
    uint32_t n = slot_count(self);
    uint32_t h = codepoint % n;
    // Looks at all slots and does not stop at an empty one: pairs are placed without regard to the
    // starting slot, and forgotten glyphs leave gaps.
    for (uint32_t j = 0; j < n; j++) {
        uint32_t i = (h + j) % n;
        if (self->codepoints[i] != codepoint) {
            continue;
        }
        // The search can meet the right half first. With 10 slots and a pair in 5 and 6, a
        // codepoint ending in 6 hits slot 6 and steps back to 5.
        if (i > 0 && self->codepoints[i - 1] == codepoint) {
            i--;
        }
        // Both halves are counted, so neither can be taken while the glyph is in use.
        self->reference_counts[i]++;
        if (i + 1 < n && self->codepoints[i + 1] == codepoint) {
            self->reference_counts[i + 1]++;
            *is_full_width = true;
        }
        return static_cast<uint16_t>(i);
    }
    return OM_LVFONT_NO_GLYPH;
}

}  // namespace

lvfontio_result_t common_hal_lvfontio_ondiskfont_construct(lvfontio_ondiskfont_t *self, const char *file_path,
                                                           uint16_t max_glyphs, bool use_gc_allocator) {
    // The fields are set before the first step that can fail, because deinit reads them to decide
    // what to free.
    self->file_path = nullptr;
    self->max_glyphs = max_glyphs;
    self->use_gc_allocator = use_gc_allocator;
    self->cmap_ranges = nullptr;
    self->cmap_range_count = 0;
    self->file_is_open = false;
    self->bitmap = nullptr;
    self->codepoints = nullptr;
    self->reference_counts = nullptr;
    self->header = {};
    self->max_cid = 0;
    const char *rest;
    fs_user_mount_t *vfs = filesystem_for_path(file_path, &rest);
    // The open flag is still false here, so the font counts as deinitialised and there is nothing
    // to free.
    if (vfs == nullptr || f_open(&vfs->fatfs, &self->file, rest, FA_READ) != FR_OK) {
        return lvfontio_result_t::not_found;
    }
    self->file_is_open = true;
    size_t path_len = strlen(file_path);
    char *path_copy = static_cast<char *>(font_alloc(self, path_len + 1));
    if (path_copy == nullptr) {
        common_hal_lvfontio_ondiskfont_deinit(self);
        return lvfontio_result_t::no_memory;
    }
    // The terminating zero is already there, as font_alloc zeroes its memory.
    memcpy(path_copy, file_path, path_len);
    self->file_path = path_copy;
    uint32_t needed = 1;
    if (!read_tables(self, &needed)) {
        common_hal_lvfontio_ondiskfont_deinit(self);
        return lvfontio_result_t::invalid_file;
    }
    // Takes no more slots than the font can fill: a limit of 300 with 295 needed gives 295, and a
    // limit of 64 gives 64.
    uint32_t n = max_glyphs < needed ? max_glyphs : needed;
    lvfontio_result_t res = allocate_slots(self, n == 0 ? 1 : n);
    if (res != lvfontio_result_t::ok) {
        common_hal_lvfontio_ondiskfont_deinit(self);
    }
    return res;
}

bool common_hal_lvfontio_ondiskfont_deinited(lvfontio_ondiskfont_t *self) { return !self->file_is_open; }

void common_hal_lvfontio_ondiskfont_deinit(lvfontio_ondiskfont_t *self) {
    // Makes a second call do nothing.
    if (!self->file_is_open) {
        return;
    }
    // Collected tables are left to the collector: Python code may still hold the bitmap.
    if (!self->use_gc_allocator) {
        // The pixels go first, since their pointer is inside the record freed next.
        if (self->bitmap != nullptr) {
            font_free(self, self->bitmap->data);
            font_free(self, self->bitmap);
        }
        font_free(self, self->codepoints);
        font_free(self, self->reference_counts);
        font_free(self, self->cmap_ranges);
        font_free(self, const_cast<char *>(self->file_path));
    }
    self->file_path = nullptr;
    self->bitmap = nullptr;
    self->codepoints = nullptr;
    self->reference_counts = nullptr;
    self->cmap_ranges = nullptr;
    self->cmap_range_count = 0;
    f_close(&self->file);
    self->file_is_open = false;
}

displayio_bitmap_t *common_hal_lvfontio_ondiskfont_get_bitmap(lvfontio_ondiskfont_t *self) { return self->bitmap; }

// The width is that of one slot; a full-width glyph covers two.
void common_hal_lvfontio_ondiskfont_get_dimensions(lvfontio_ondiskfont_t *self, uint16_t *width, uint16_t *height) {
    *width = self->header.default_advance_width;
    *height = self->header.font_size;
}

// Answers the glyph's left slot with a reference taken for the caller, or OM_LVFONT_NO_GLYPH when
// the font lacks the glyph, a read fails or the suitable slots are all in use.
uint16_t common_hal_lvfontio_ondiskfont_cache_glyph(lvfontio_ondiskfont_t *self, uint32_t codepoint,
                                                    bool *is_full_width) {
    *is_full_width = false;
    if (!self->file_is_open || codepoint == OM_LVFONT_EMPTY) {
        return OM_LVFONT_NO_GLYPH;
    }
    uint16_t found = find_cached(self, codepoint, is_full_width);
    if (found != OM_LVFONT_NO_GLYPH) {
        return found;
    }
    uint32_t id;
    bit_reader_t r;
    glyph_header_t g;
    if (!glyph_id(self, codepoint, &id) || !start_glyph(self, id, &r, &g)) {
        return OM_LVFONT_NO_GLYPH;
    }
    // With slots of 8 pixels, an advance of 8 takes one slot and 9 or more takes two. Parts beyond
    // the two slots are clipped when drawing.
    bool wide = g.advance > self->half_width_px;
    uint32_t slot;
    if (wide ? !choose_pair(self, &slot) : !choose_single(self, codepoint % slot_count(self), &slot)) {
        return OM_LVFONT_NO_GLYPH;
    }
    uint32_t cells = wide ? 2 : 1;
    // Done before drawing, so a read error halfway cannot leave an old codepoint on overwritten
    // pixels. The slots then simply stay empty and free.
    for (uint32_t c = 0; c < cells; c++) {
        forget_slot(self, slot + c);
    }
    if (!draw_glyph(self, slot, cells, &r, g)) {
        return OM_LVFONT_NO_GLYPH;
    }
    // Recorded only once the image is complete. Writing the same codepoint to both slots is what
    // makes them a pair.
    for (uint32_t c = 0; c < cells; c++) {
        self->codepoints[slot + c] = codepoint;
        self->reference_counts[slot + c] = 1;
    }
    *is_full_width = wide;
    return static_cast<uint16_t>(slot);
}

// Gives back one slot only, so the user of a full-width glyph must release both of its slots. At a
// count of 0 the glyph stays findable until its slot is reused, and a surplus release is ignored.
void common_hal_lvfontio_ondiskfont_release_glyph(lvfontio_ondiskfont_t *self, uint32_t slot) {
    if (self->file_is_open && slot < slot_count(self) && self->reference_counts[slot] > 0) {
        self->reference_counts[slot]--;
    }
}
