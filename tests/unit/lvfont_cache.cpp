// tests/unit/lvfont_cache.cpp: on-disk LVGL fonts on the internal drive: the
// cell width and slot count taken from the glyphs, glyphs drawn into their
// slots, the slot cache (hits, reference counts, reuse, double-width pairs),
// and the files the reader refuses. Each font is written by a small writer of
// the converter's binary layout, so that each case can set the one field it
// is about.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <zephyr/sim/flash_sim.h>

#include "extmod/vfs_fat.h"
#include "interp_fixture.h"
#include "shared-module/lvfontio/OnDiskFont.h"
#include "supervisor/filesystem.h"

namespace {

const device *ospi() { return DEVICE_DT_GET(DT_NODELABEL(s28hl512t)); }

struct glyph_t {
    uint32_t codepoint;
    uint32_t advance;  // as stored: pixels, or sixteenths with advance format 1
    int32_t x, y;      // bounding box corner
    std::vector<std::string> rows;  // one char per pixel: '0'..'7'
};

struct font_t {
    uint16_t size = 8;
    int16_t ascent = 7;
    uint16_t default_advance = 0;
    uint8_t bpp = 1;
    uint8_t advance_bits = 8;
    uint8_t advance_format = 0;
    uint8_t compression = 0;
    uint8_t loc_format = 0;
    std::vector<glyph_t> glyphs;
    // Extra cmap ranges as raw records (after the format-2 range the glyphs get).
    bool format0_with_hole = false;
    uint32_t cmap_count_override = 0;
    uint32_t loca_count_override = 0;
};

void put16(std::vector<uint8_t> &v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
void put32(std::vector<uint8_t> &v, uint32_t x) {
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}

struct bit_writer_t {
    std::vector<uint8_t> bytes;
    int used = 8;
    void put(uint32_t v, int bits) {
        for (int i = bits - 1; i >= 0; i--) {
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            bytes.back() |= static_cast<uint8_t>(((v >> i) & 1) << (7 - used));
            used++;
        }
    }
};

std::vector<uint8_t> table(const char *tag, const std::vector<uint8_t> &body) {
    std::vector<uint8_t> t;
    put32(t, static_cast<uint32_t>(8 + body.size()));
    t.insert(t.end(), tag, tag + 4);
    t.insert(t.end(), body.begin(), body.end());
    return t;
}

// The font file: glyph ids follow the order of `glyphs` from 1; the glyphs'
// codepoints must be consecutive for the format-2 range.
std::vector<uint8_t> font_file(const font_t &f) {
    std::vector<uint8_t> head(36, 0);
    head[6] = static_cast<uint8_t>(f.size);
    head[8] = static_cast<uint8_t>(f.ascent);
    head[9] = static_cast<uint8_t>(static_cast<uint16_t>(f.ascent) >> 8);
    head[22] = static_cast<uint8_t>(f.default_advance);
    head[26] = f.loc_format;
    head[28] = f.advance_format;
    head[29] = f.bpp;
    head[30] = 4;  // bbox x and y bits
    head[31] = 5;  // bbox width and height bits
    head[32] = f.advance_bits;
    head[33] = f.compression;
    std::vector<uint8_t> glyf;
    std::vector<uint32_t> offsets = {8};
    glyf.push_back(0);  // glyph 0: an empty record
    glyf.push_back(0);
    glyf.push_back(0);
    glyf.push_back(0);
    for (const glyph_t &g : f.glyphs) {
        offsets.push_back(static_cast<uint32_t>(8 + glyf.size()));
        bit_writer_t w;
        uint32_t height = static_cast<uint32_t>(g.rows.size()), width = height ? static_cast<uint32_t>(g.rows[0].size()) : 0;
        w.put(g.advance, f.advance_bits);
        w.put(static_cast<uint32_t>(g.x) & 15, 4);
        w.put(static_cast<uint32_t>(g.y) & 15, 4);
        w.put(width, 5);
        w.put(height, 5);
        for (const std::string &row : g.rows) {
            for (char c : row) {
                w.put(static_cast<uint32_t>(c - '0'), f.bpp);
            }
        }
        glyf.insert(glyf.end(), w.bytes.begin(), w.bytes.end());
    }
    std::vector<uint8_t> loca;
    put32(loca, f.loca_count_override ? f.loca_count_override : static_cast<uint32_t>(offsets.size()));
    for (uint32_t o : offsets) {
        f.loc_format ? put32(loca, o) : put16(loca, o);
    }
    // cmap: one format-2 range over the glyphs; optionally a format-0 range
    // 0x100..0x103 whose third entry is a hole.
    uint32_t ranges = f.format0_with_hole ? 2 : 1;
    std::vector<uint8_t> cmap;
    put32(cmap, f.cmap_count_override ? f.cmap_count_override : ranges);
    uint32_t data_at = 12 + 16 * ranges;
    put32(cmap, data_at);
    put32(cmap, f.glyphs.empty() ? 0 : f.glyphs[0].codepoint);
    put16(cmap, static_cast<uint32_t>(f.glyphs.size()));
    put16(cmap, 1);
    put16(cmap, 0);
    cmap.push_back(2);
    cmap.push_back(0);
    if (f.format0_with_hole) {
        put32(cmap, data_at);
        put32(cmap, 0x100);
        put16(cmap, 4);
        put16(cmap, 1);
        put16(cmap, 4);
        cmap.push_back(0);
        cmap.push_back(0);
        for (uint8_t delta : {0, 1, 0, 2}) {
            cmap.push_back(delta);
        }
    }
    std::vector<uint8_t> file;
    for (const auto &t : {table("head", head), table("cmap", cmap), table("loca", loca), table("glyf", glyf)}) {
        file.insert(file.end(), t.begin(), t.end());
    }
    put32(file, 0);
    return file;
}

glyph_t box(uint32_t codepoint, uint32_t advance, uint32_t width, uint32_t height, char value = '1') {
    return {codepoint, advance, 0, 0, std::vector<std::string>(height, std::string(width, value))};
}

// A font of `count` glyphs 'A'.. of `advance` pixels.
font_t mono(uint32_t count, uint32_t advance = 6) {
    font_t f;
    for (uint32_t i = 0; i < count; i++) {
        f.glyphs.push_back(box('A' + i, advance, 1 + i % 4, 2 + i % 3));
    }
    return f;
}

class LvFont : public InterpTest {
protected:
    void SetUp() override {
        InterpTest::SetUp();
        std::string error;
        ASSERT_TRUE(sim_flash_attach_memory(ospi(), &error)) << error;
        ASSERT_TRUE(filesystem_init(true, true));
        filesystem_set_internal_concurrent_write_protection(false);
    }
    void TearDown() override {
        if (opened_) {
            common_hal_lvfontio_ondiskfont_deinit(&font_);
        }
        gc_sweep_all();
        filesystem_flush();
        InterpTest::TearDown();
    }

    void write_file(const char *path, const std::vector<uint8_t> &data) {
        FIL fil;
        UINT done = 0;
        ASSERT_EQ(f_open(&filesystem_quello()->fatfs, &fil, path, FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
        ASSERT_EQ(f_write(&fil, data.data(), static_cast<UINT>(data.size()), &done), FR_OK);
        ASSERT_EQ(f_close(&fil), FR_OK);
    }

    lvfontio_result_t open(const font_t &f, uint16_t max_glyphs = 100) {
        write_file("/font.bin", font_file(f));
        memset(&font_, 0, sizeof(font_));
        lvfontio_result_t res = common_hal_lvfontio_ondiskfont_construct(&font_, "/font.bin", max_glyphs, false);
        opened_ = res == lvfontio_result_t::ok;
        return res;
    }

    uint16_t cache(uint32_t cp, bool *wide = nullptr) {
        bool w;
        uint16_t slot = common_hal_lvfontio_ondiskfont_cache_glyph(&font_, cp, &w);
        if (wide != nullptr) {
            *wide = w;
        }
        return slot;
    }

    // The cell of slot `slot` (cells wide) as rows of value digits.
    std::vector<std::string> cell(uint16_t slot, uint32_t cells = 1) {
        displayio_bitmap_t *b = common_hal_lvfontio_ondiskfont_get_bitmap(&font_);
        uint16_t w, h;
        common_hal_lvfontio_ondiskfont_get_dimensions(&font_, &w, &h);
        std::vector<std::string> rows;
        for (int y = 0; y < h; y++) {
            std::string row;
            for (uint32_t x = 0; x < w * cells; x++) {
                row += static_cast<char>('0' + common_hal_displayio_bitmap_get_pixel(
                                                   b, static_cast<int16_t>(slot * w + x), static_cast<int16_t>(y)));
            }
            rows.push_back(row);
        }
        return rows;
    }

    lvfontio_ondiskfont_t font_;
    bool opened_ = false;
};

// ---- Cell sizes and slot counts ---------------------------------------------------------

TEST_F(LvFont, CellWidthAndSlotsComeFromTheGlyphs) {
    struct case_t {
        const char *name;
        font_t font;
        uint16_t max_glyphs;
        uint16_t width;
        uint16_t slots;
    };
    font_t no_advance_bits = mono(5);
    no_advance_bits.default_advance = 7;
    no_advance_bits.advance_bits = 0;
    font_t sixteenths = mono(4, 6 * 16);
    sixteenths.advance_format = 1;
    font_t mixed = mono(3, 8);
    mixed.glyphs.push_back(box('D', 16, 14, 8));
    mixed.glyphs.push_back(box('E', 16, 9, 3));
    font_t zero_advances = mono(3, 0);
    font_t long_loca = mono(4);
    long_loca.loc_format = 1;
    const case_t cases[] = {
        {"every glyph 6 wide", mono(9), 100, 6, 9},
        {"fewer slots asked for", mono(9), 4, 6, 4},
        {"width from the head, no advances stored", no_advance_bits, 100, 7, 5},
        {"advances in sixteenths", sixteenths, 100, 6, 4},
        {"8 and 16 wide: half the wider, two slots each", mixed, 100, 8, 3 + 2 * 2},
        {"no advances at all", zero_advances, 100, 1, 1},
        {"4-byte loca offsets", long_loca, 100, 6, 4},
    };
    for (const case_t &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(open(c.font, c.max_glyphs), lvfontio_result_t::ok);
        uint16_t w, h;
        common_hal_lvfontio_ondiskfont_get_dimensions(&font_, &w, &h);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, 8);
        EXPECT_EQ(font_.max_glyphs, c.slots);
        EXPECT_EQ(common_hal_lvfontio_ondiskfont_get_bitmap(&font_)->width, c.width * c.slots);
        common_hal_lvfontio_ondiskfont_deinit(&font_);
        opened_ = false;
    }
}

TEST_F(LvFont, RefusedFiles) {
    struct case_t {
        const char *name;
        font_t font;
        lvfontio_result_t result;
    };
    font_t compressed = mono(2);
    compressed.compression = 1;
    compressed.bpp = 2;
    font_t five_bits = mono(2);
    five_bits.bpp = 5;
    font_t huge_cmap = mono(2);
    huge_cmap.cmap_count_override = 0x10000001;
    const case_t cases[] = {
        {"compressed glyphs", compressed, lvfontio_result_t::invalid_file},
        {"5 bits per pixel", five_bits, lvfontio_result_t::invalid_file},
        {"more cmap records than the table holds", huge_cmap, lvfontio_result_t::invalid_file},
    };
    for (const case_t &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(open(c.font), c.result);
        EXPECT_TRUE(common_hal_lvfontio_ondiskfont_deinited(&font_));
    }
    // A file without its glyf table, and a file that is not there.
    std::vector<uint8_t> whole = font_file(mono(2));
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
    write_file("/cut.bin", cut);
    EXPECT_EQ(common_hal_lvfontio_ondiskfont_construct(&font_, "/cut.bin", 10, false), lvfontio_result_t::invalid_file);
    EXPECT_EQ(common_hal_lvfontio_ondiskfont_construct(&font_, "/none.bin", 10, false), lvfontio_result_t::not_found);
}

TEST_F(LvFont, LocaCountBeyondItsTableIsCut) {
    font_t f = mono(3);
    f.loca_count_override = 0xFFFFFFFF;
    ASSERT_EQ(open(f), lvfontio_result_t::ok);
    EXPECT_EQ(font_.max_glyphs, 3);
    EXPECT_NE(cache('C'), OM_LVFONT_NO_GLYPH);
}

// ---- Glyphs in their slots --------------------------------------------------------------

TEST_F(LvFont, GlyphsAreDrawnAtTheirBoxInsideTheirCell) {
    font_t f;
    f.size = 6;
    f.ascent = 5;
    f.bpp = 2;
    f.glyphs = {
        {'a', 5, 1, 0, {"12", "30"}},            // rows ascent - 2 - 0 = 3 and 4, from column 1
        {'b', 5, 0, -1, {"3"}},                  // below the baseline: row 5
        {'c', 5, -2, 2, {"1111111", "2222222"}}, // left of and past its cell: clipped to it
    };
    ASSERT_EQ(open(f), lvfontio_result_t::ok);
    uint16_t a = cache('a'), b = cache('b'), c = cache('c');
    ASSERT_NE(a, OM_LVFONT_NO_GLYPH);
    EXPECT_EQ(cell(a), (std::vector<std::string>{"00000", "00000", "00000", "01200", "03000", "00000"}));
    EXPECT_EQ(cell(b), (std::vector<std::string>{"00000", "00000", "00000", "00000", "00000", "30000"}));
    EXPECT_EQ(cell(c), (std::vector<std::string>{"00000", "11111", "22222", "00000", "00000", "00000"}));
}

TEST_F(LvFont, ThreeBitGlyphsFillAFourBitBitmap) {
    font_t f = mono(1);
    f.bpp = 3;
    f.glyphs = {{'A', 6, 0, 0, {"0137"}}};
    ASSERT_EQ(open(f), lvfontio_result_t::ok);
    EXPECT_EQ(common_hal_lvfontio_ondiskfont_get_bitmap(&font_)->bits_per_value, 4);
    uint16_t slot = cache('A');
    displayio_bitmap_t *bm = common_hal_lvfontio_ondiskfont_get_bitmap(&font_);
    std::vector<uint32_t> row;
    for (int x = 0; x < 4; x++) {
        row.push_back(common_hal_displayio_bitmap_get_pixel(bm, static_cast<int16_t>(slot * 6 + x), 6));
    }
    // 3-bit levels spread over 4 bits: v * 15 / 7, rounded.
    std::vector<uint32_t> expected;
    for (uint32_t v : {0, 1, 3, 7}) {
        expected.push_back((v * 15 + 3) / 7);
    }
    EXPECT_EQ(row, expected);
}

TEST_F(LvFont, CmapFormatZeroHolesHaveNoGlyph) {
    font_t f = mono(8);
    f.format0_with_hole = true;
    ASSERT_EQ(open(f), lvfontio_result_t::ok);
    // 0x100 -> glyph 1 ('A'), 0x101 -> glyph 2, 0x102 a hole, 0x103 -> glyph 3.
    uint16_t s100 = cache(0x100), s101 = cache(0x101), s103 = cache(0x103);
    EXPECT_EQ(cell(s100), cell(cache('A')));
    EXPECT_EQ(cell(s101), cell(cache('B')));
    EXPECT_EQ(cell(s103), cell(cache('C')));
    EXPECT_EQ(cache(0x102), OM_LVFONT_NO_GLYPH);
    EXPECT_EQ(cache(0x104), OM_LVFONT_NO_GLYPH);
    EXPECT_EQ(cache('Z'), OM_LVFONT_NO_GLYPH);
}

// ---- The slot cache --------------------------------------------------------------------

TEST_F(LvFont, SameCharacterSharesItsSlotUntilReleased) {
    ASSERT_EQ(open(mono(6), 3), lvfontio_result_t::ok);
    uint16_t a = cache('A');
    EXPECT_EQ(cache('A'), a);
    EXPECT_EQ(font_.reference_counts[a], 2);
    uint16_t b = cache('B'), c = cache('C');
    EXPECT_TRUE(a != b && b != c && a != c && c != OM_LVFONT_NO_GLYPH);
    EXPECT_EQ(cache('D'), OM_LVFONT_NO_GLYPH);  // every slot referenced
    common_hal_lvfontio_ondiskfont_release_glyph(&font_, a);
    EXPECT_EQ(cache('D'), OM_LVFONT_NO_GLYPH);  // 'A' is still referenced once
    common_hal_lvfontio_ondiskfont_release_glyph(&font_, a);
    // A released glyph is found again without the file, until its slot is needed.
    EXPECT_EQ(cache('A'), a);
    common_hal_lvfontio_ondiskfont_release_glyph(&font_, a);
    uint16_t d = cache('D');
    EXPECT_EQ(d, a);
    // 'D' (4 x 2) replaces 'A' (1 x 2) completely.
    EXPECT_EQ(cell(d), (std::vector<std::string>{"000000", "000000", "000000", "000000", "000000", "111100",
                                                 "111100", "000000"}));
    common_hal_lvfontio_ondiskfont_release_glyph(&font_, 99);  // out of range: ignored
}

TEST_F(LvFont, DoubleWidthGlyphsTakeTwoSlotsAndGiveThemBackWhole) {
    font_t f = mono(2, 8);
    f.glyphs.push_back(box('C', 16, 12, 4));
    ASSERT_EQ(open(f, 3), lvfontio_result_t::ok);
    ASSERT_EQ(font_.max_glyphs, 3);
    const std::string c_row = "1111111111110000";  // 'C' is 12 x 4 on rows 3 to 6
    bool wide = false;
    uint16_t c = cache('C', &wide);
    ASSERT_EQ(c, 0);
    EXPECT_TRUE(wide);
    EXPECT_EQ(font_.codepoints[1], 'C');
    EXPECT_EQ(cell(c, 2)[6], c_row);
    EXPECT_EQ(cell(c, 2)[7], std::string(16, '0'));
    // A second lookup finds the pair and counts both halves.
    EXPECT_EQ(cache('C', &wide), c);
    EXPECT_TRUE(wide);
    EXPECT_EQ(font_.reference_counts[1], 2);
    uint16_t a = cache('A', &wide);
    EXPECT_EQ(a, 2);
    EXPECT_FALSE(wide);
    // Released, one half of the pair goes to 'B'; the other half is forgotten
    // with it, so 'C' can never come back as half a glyph.
    for (int i = 0; i < 2; i++) {
        common_hal_lvfontio_ondiskfont_release_glyph(&font_, 0);
        common_hal_lvfontio_ondiskfont_release_glyph(&font_, 1);
    }
    EXPECT_EQ(cache('B'), 0);
    EXPECT_EQ(font_.codepoints[1], OM_LVFONT_EMPTY);
    common_hal_lvfontio_ondiskfont_release_glyph(&font_, 0);
    common_hal_lvfontio_ondiskfont_release_glyph(&font_, 2);
    // Drawn anew over the unreferenced single glyphs.
    EXPECT_EQ(cache('C', &wide), 0);
    EXPECT_TRUE(wide);
    EXPECT_EQ(cell(0, 2)[6], c_row);
    EXPECT_EQ(cell(0, 2)[2], std::string(16, '0'));
    EXPECT_EQ(font_.codepoints[2], 'A');  // untouched
}

}  // namespace
