// shared-module/lvfontio/OnDiskFont.h: lvfontio.OnDiskFont, a bitmap font
// in the binary format of the LVGL font converter, read from a FAT file and
// cached glyph by glyph in a fixed number of slots of one bitmap.
//
// Slots: slot i is the cell at x = i * default_advance_width of `bitmap`. A
// glyph wider than half_width_px (double width) takes two adjacent slots i,
// i + 1 and both record its codepoint. A slot is empty (codepoint
// OM_LVFONT_EMPTY), referenced (count > 0) or cached (count 0, codepoint
// kept for reuse). Invariants: the two halves of a double-width glyph are
// always both recorded or both empty; glyph pixels never leave their own
// cells; every table size taken from the file is checked against its table
// before anything is allocated or read by it.
#pragma once

#include "lib/fatfs/ff.h"
#include "py/obj.h"
#include "shared-module/displayio/Bitmap.h"

constexpr uint32_t OM_LVFONT_EMPTY = 0xFFFFFFFF;
constexpr uint16_t OM_LVFONT_NO_GLYPH = 0xFFFF;

struct lvfontio_header_t {
    uint16_t font_size;
    int16_t ascent;
    uint16_t default_advance_width;
    uint8_t index_to_loc_format;
    uint8_t advance_width_format;  // 1: advances in 1/16 pixel
    uint8_t bits_per_pixel;
    uint8_t glyph_bbox_xy_bits;
    uint8_t glyph_bbox_wh_bits;
    uint8_t glyph_advance_bits;
    uint8_t glyph_header_bits;
    uint8_t glyph_header_bytes;
};

struct lvfontio_cmap_range_t {
    uint32_t range_start;
    uint32_t range_end;  // exclusive
    uint16_t glyph_offset;
    uint8_t format_type;
    uint16_t entries_count;
    uint32_t data_offset;  // absolute file offset
};

struct lvfontio_ondiskfont_t {
    om_obj_base_t base;
    displayio_bitmap_t *bitmap;
    const char *file_path;
    uint32_t *codepoints;
    uint16_t *reference_counts;
    uint16_t max_glyphs;
    bool use_gc_allocator;
    uint8_t half_width_px;
    FIL file;
    bool file_is_open;
    lvfontio_header_t header;
    lvfontio_cmap_range_t *cmap_ranges;
    uint16_t cmap_range_count;
    uint32_t loca_table_offset;
    uint32_t glyf_table_offset;
    uint32_t glyf_table_end;
    uint32_t max_cid;
};

// Why a font could not be opened.
enum class lvfontio_result_t : uint8_t {
    ok,
    not_found,     // no volume or no file
    invalid_file,  // missing tables, or a table this reader cannot use
    no_memory,
};

lvfontio_result_t common_hal_lvfontio_ondiskfont_construct(lvfontio_ondiskfont_t *self, const char *file_path,
                                                           uint16_t max_glyphs, bool use_gc_allocator);
bool common_hal_lvfontio_ondiskfont_deinited(lvfontio_ondiskfont_t *self);
void common_hal_lvfontio_ondiskfont_deinit(lvfontio_ondiskfont_t *self);
displayio_bitmap_t *common_hal_lvfontio_ondiskfont_get_bitmap(lvfontio_ondiskfont_t *self);
void common_hal_lvfontio_ondiskfont_get_dimensions(lvfontio_ondiskfont_t *self, uint16_t *width, uint16_t *height);
// The slot holding `codepoint`, loaded from the file if needed, with its
// reference count raised; OM_LVFONT_NO_GLYPH when the font has no such glyph
// or every slot is in use.
uint16_t common_hal_lvfontio_ondiskfont_cache_glyph(lvfontio_ondiskfont_t *self, uint32_t codepoint,
                                                    bool *is_full_width);
void common_hal_lvfontio_ondiskfont_release_glyph(lvfontio_ondiskfont_t *self, uint32_t slot);
