// Colour conversion of the display pixel shaders: every output colour space
// (RGB565 in both byte orders, RGB332, RGBD, grey levels of 1 to 8 bits,
// 24/32-bit pass-through, six- and seven-colour, tri- and four-colour),
// every input colour space of a ColorConverter, the helpers (luma, chroma,
// hue), dithering, and the caches of palettes and converters. Expected
// values are worked out by hand from the 8-bit channel formulas.
#include <gtest/gtest.h>

#include "interp_fixture.h"
#include "shared-bindings/displayio/__init__.h"
#include "shared-module/displayio/ColorConverter.h"
#include "shared-module/displayio/Palette.h"

namespace {

// The fields not set here are zero, which means no swapping and no special inks. grayscale_bit is
// the shift that brings an 8-bit luma down to the depth: 6 for 2 bits, and 0 from 8 bits up.
_displayio_colorspace_t space(uint8_t depth, bool grayscale = false) {
    _displayio_colorspace_t cs = {};
    cs.depth = depth;
    cs.grayscale = grayscale;
    cs.grayscale_bit = static_cast<uint8_t>(depth < 8 ? 8 - depth : 0);
    return cs;
}

// Converts one pixel without a cache. The output starts as not opaque and with a marker value, so
// a conversion that forgets to set either one is noticed. The tile position matters for dithering.
displayio_output_pixel_t convert(const _displayio_colorspace_t &cs, uint32_t rgb, bool dither = false,
                                 uint16_t tx = 0, uint16_t ty = 0) {
    displayio_input_pixel_t in = {};
    in.pixel = rgb;
    in.tile_x = tx;
    in.tile_y = ty;
    displayio_output_pixel_t out = {0xDEADBEEF, false};
    displayio_convert_color(&cs, dither, &in, &out);
    return out;
}

struct output_case {
    const char *what;
    _displayio_colorspace_t cs;
    uint32_t rgb;
    uint32_t pixel;
};

// The two bytes of the finished word change places, so red 0xF800 goes out as 0x00F8.
_displayio_colorspace_t swapped565() {
    _displayio_colorspace_t cs = space(16);
    cs.reverse_bytes_in_word = true;
    return cs;
}

// For the six- and seven-colour panels the result is an ink number rather than a colour, and the
// two numberings differ: red is 3 on one and 4 on the other.
_displayio_colorspace_t flagged(uint8_t depth, bool six, bool seven) {
    _displayio_colorspace_t cs = space(depth);
    cs.sixcolor = six;
    cs.sevencolor = seven;
    return cs;
}

TEST(DisplayColour, OutputColourSpaces) {
    // In RGB565, 0x83 gives 16 in five bits and 32 in six, which packs to 0x8410. The luma weights
    // are 19, 182 and 54 out of 255, so a pure channel yields its own weight. Lower grey depths
    // keep the top bits of the luma: 128 >> 4 is 8 and 128 >> 6 is 2. RGBD takes the top bit of
    // each channel, so 0x7F counts as off.
    const output_case cases[] = {
        {"565 red", space(16), 0xFF0000, 0xF800},
        {"565 green", space(16), 0x00FF00, 0x07E0},
        {"565 blue", space(16), 0x0000FF, 0x001F},
        {"565 grey drops low bits", space(16), 0x838383, 0x8410},
        {"565 swapped red", swapped565(), 0xFF0000, 0x00F8},
        {"565 swapped blue", swapped565(), 0x0000FF, 0x1F00},
        {"332 red", space(8), 0xFF0000, 0xE0},
        {"332 green", space(8), 0x00FF00, 0x1C},
        {"332 blue", space(8), 0x0000FF, 0x03},
        {"332 white", space(8), 0xFFFFFF, 0xFF},
        {"rgbd red", space(4), 0xFF0000, 0x8},
        {"rgbd green", space(4), 0x00FF00, 0x4},
        {"rgbd blue", space(4), 0x0000FF, 0x2},
        {"rgbd half is off", space(4), 0x7F7F7F, 0x0},
        {"grey 8 white", space(8, true), 0xFFFFFF, 255},
        {"grey 8 red is its luma", space(8, true), 0xFF0000, 19},
        {"grey 8 green", space(8, true), 0x00FF00, 182},
        {"grey 8 blue", space(8, true), 0x0000FF, 54},
        {"grey 4 mid", space(4, true), 0x808080, 8},
        {"grey 2 mid", space(2, true), 0x808080, 2},
        {"grey 1 at 128", space(1, true), 0x808080, 1},
        {"grey 1 at 127", space(1, true), 0x7F7F7F, 0},
        {"24 passes", space(24), 0x123456, 0x123456},
        {"32 passes", space(32), 0xABCDEF, 0xABCDEF},
        {"grey 24 passes", space(24, true), 0x123456, 0x123456},
        {"six red", flagged(4, true, false), 0xFF0000, 3},
        {"six yellow", flagged(4, true, false), 0xFFFF00, 2},
        {"six green", flagged(4, true, false), 0x00FF00, 6},
        {"six blue", flagged(4, true, false), 0x0000FF, 5},
        {"six dark grey is black", flagged(4, true, false), 0x202020, 0},
        {"six light grey is white", flagged(4, true, false), 0xE0E0E0, 1},
        {"seven red", flagged(4, false, true), 0xFF0000, 4},
        {"seven orange", flagged(4, false, true), 0xFF8000, 6},
        {"seven yellow", flagged(4, false, true), 0xFFFF00, 5},
        {"seven green", flagged(4, false, true), 0x00FF00, 2},
        {"seven blue", flagged(4, false, true), 0x0000FF, 3},
    };
    for (const output_case &c : cases) {
        displayio_output_pixel_t out = convert(c.cs, c.rgb);
        // Checked apart from the value, since convert() starts with opaque false and a right
        // number alone would not get drawn.
        EXPECT_TRUE(out.opaque) << c.what;
        EXPECT_EQ(out.pixel, c.pixel) << c.what;
    }
}

// Two bits is a valid grey depth but not a colour one, and 12 bits has no format either way. Such
// a pixel must come out transparent instead of carrying a made-up value.
TEST(DisplayColour, DepthsWithoutAFormatAreTransparent) {
    for (uint8_t depth : {2, 12}) {
        EXPECT_FALSE(convert(space(depth), 0xFFFFFF).opaque) << int(depth);
    }
    EXPECT_FALSE(convert(space(12, true), 0xFFFFFF).opaque);
}

TEST(DisplayColour, TriAndFourColour) {
    // A three-colour panel is sent two planes from the same pixels. This space describes the grey
    // plane, and its copy below, with grayscale off, the colour plane. Hue 0 makes red the ink.
    _displayio_colorspace_t tri_grey = space(1, true);
    tri_grey.tricolor = true;
    tri_grey.tricolor_hue = 0;
    _displayio_colorspace_t tri_colour = tri_grey;
    tri_colour.grayscale = false;
    _displayio_colorspace_t four = space(2, true);
    four.fourcolor = true;
    four.tricolor_hue = 0;
    // Hue 40 is yellow, so the second ink answers to that colour.
    four.fourcolor_hue = 40;
    // The hue circle has 240 steps, so 230 is 10 away from 0 and still counts as red. White has no
    // chroma and so gets no ink. With four colours the inks are 2 and 3, and halving the luma
    // keeps greys at 0 and 1: white gives 127 >> 6 = 1, where an unhalved 255 >> 6 would collide
    // with the second ink.
    const output_case cases[] = {
        {"tri grey plane: red is ink-free", tri_grey, 0xFF0000, 0},
        {"tri grey plane: white keeps luma", tri_grey, 0xFFFFFF, 1},
        {"tri grey plane: blue keeps luma", tri_grey, 0x0000FF, 0},
        {"tri colour plane: red", tri_colour, 0xFF0000, 1},
        {"tri colour plane: hue 230 is near 0", tri_colour, 0xFF0040, 1},
        {"tri colour plane: green", tri_colour, 0x00FF00, 0},
        {"tri colour plane: white", tri_colour, 0xFFFFFF, 0},
        {"four: red", four, 0xFF0000, 2},
        {"four: yellow", four, 0xFFFF00, 3},
        {"four: white halves its luma", four, 0xFFFFFF, 1},
        {"four: blue halves its luma", four, 0x0000FF, 0},
    };
    for (const output_case &c : cases) {
        EXPECT_EQ(convert(c.cs, c.rgb).pixel, c.pixel) << c.what;
    }
}

TEST(DisplayColour, Helpers) {
    struct row {
        uint32_t rgb;
        uint8_t luma, chroma, hue;
    };
    // Chroma is the largest channel minus the smallest. For 0x102030 that is 48 - 16 = 32, and the
    // hue is 160 + 40 * (16 - 32) / 32 = 140. A negative hue wraps by 240, so 0xFF0040 goes from
    // -10 to 230. Greys have no chroma to divide by, and their hue is 0.
    const row rows[] = {
        {0xFF0000, 19, 255, 0},  {0x00FF00, 182, 255, 80}, {0x0000FF, 54, 255, 160},
        {0xFFFF00, 201, 255, 40}, {0x00FFFF, 236, 255, 120}, {0xFF00FF, 73, 255, 200},
        {0x808080, 128, 0, 0},   {0xFF0040, 32, 255, 230},  {0x102030, 34, 32, 140},
    };
    for (const row &r : rows) {
        EXPECT_EQ(displayio_colorconverter_compute_luma(r.rgb), r.luma) << std::hex << r.rgb;
        EXPECT_EQ(displayio_colorconverter_compute_chroma(r.rgb), r.chroma) << std::hex << r.rgb;
        EXPECT_EQ(displayio_colorconverter_compute_hue(r.rgb), r.hue) << std::hex << r.rgb;
    }
}

TEST(DisplayColour, InputColourSpaces) {
    struct row {
        displayio_colorspace_t space;
        uint32_t pixel;
        uint32_t rgb;
    };
    // The 565 inputs are widened with zero low bits, so a full 5-bit channel becomes 0xF8. The 555
    // inputs repeat their top bits and reach 0xFF: green 16 becomes 16 << 3 | 16 >> 2 = 0x84. The
    // swapped spaces exchange the two bytes before the channels are taken apart, and the BGR ones
    // read the top bits as blue. L8 uses the low byte alone, so 0x1FF is white.
    const row rows[] = {
        {DISPLAYIO_COLORSPACE_RGB888, 0x123456, 0x123456},
        {DISPLAYIO_COLORSPACE_RGB565, 0xF800, 0xF80000},
        {DISPLAYIO_COLORSPACE_RGB565, 0x07E0, 0x00FC00},
        {DISPLAYIO_COLORSPACE_RGB565, 0x001F, 0x0000F8},
        {DISPLAYIO_COLORSPACE_RGB555, 0x7C00, 0xFF0000},
        {DISPLAYIO_COLORSPACE_RGB555, 0x0200, 0x008400},
        {DISPLAYIO_COLORSPACE_RGB565_SWAPPED, 0x00F8, 0xF80000},
        {DISPLAYIO_COLORSPACE_RGB555_SWAPPED, 0x007C, 0xFF0000},
        {DISPLAYIO_COLORSPACE_BGR565, 0xF800, 0x0000F8},
        {DISPLAYIO_COLORSPACE_BGR565, 0x001F, 0xF80000},
        {DISPLAYIO_COLORSPACE_BGR555, 0x7C00, 0x0000FF},
        {DISPLAYIO_COLORSPACE_BGR565_SWAPPED, 0x1F00, 0xF80000},
        {DISPLAYIO_COLORSPACE_BGR555_SWAPPED, 0x1F00, 0xFF0000},
        {DISPLAYIO_COLORSPACE_L8, 0x80, 0x808080},
        {DISPLAYIO_COLORSPACE_L8, 0x1FF, 0xFFFFFF},
    };
    for (const row &r : rows) {
        EXPECT_EQ(displayio_colorconverter_to_rgb888(r.space, r.pixel), r.rgb) << int(r.space) << " " << r.pixel;
    }
}

// These tests allocate palettes and converters as interpreter objects, which the plain
// DisplayColour tests do without.
class DisplayShaders : public InterpTest {};

TEST_F(DisplayShaders, ConverterOwnOutputIsRgb565) {
    auto *cc = om_obj_malloc<displayio_colorconverter_t>(&displayio_colorconverter_type);
    common_hal_displayio_colorconverter_construct(cc, false, DISPLAYIO_COLORSPACE_RGB888);
    EXPECT_EQ(common_hal_displayio_colorconverter_convert(cc, 0xFF0000), 0xF800u);
    // The same object is constructed again, so nothing of the earlier input space may survive in
    // it. The colour makes a round trip here: 0xF800 widens to 0xF80000 and packs back to 0xF800.
    common_hal_displayio_colorconverter_construct(cc, false, DISPLAYIO_COLORSPACE_RGB565);
    EXPECT_EQ(common_hal_displayio_colorconverter_convert(cc, 0xF800), 0xF800u);
    common_hal_displayio_colorconverter_construct(cc, false, DISPLAYIO_COLORSPACE_L8);
    EXPECT_EQ(common_hal_displayio_colorconverter_convert(cc, 0x80), 0x8410u);
}

TEST_F(DisplayShaders, ConverterTransparencyIsItsOwnFlag) {
    auto *cc = om_obj_malloc<displayio_colorconverter_t>(&displayio_colorconverter_type);
    common_hal_displayio_colorconverter_construct(cc, false, DISPLAYIO_COLORSPACE_RGB888);
    _displayio_colorspace_t cs = space(16);
    displayio_input_pixel_t in = {};
    displayio_output_pixel_t out;
    // A raw value that looks like the "no colour" marker is just a colour.
    in.pixel = 0x1000000;
    out.opaque = true;
    displayio_colorconverter_convert(cc, &cs, &in, &out);
    EXPECT_TRUE(out.opaque);
    // A converter holds one transparent colour at a time: the second request is refused and green
    // stays the transparent one.
    EXPECT_TRUE(common_hal_displayio_colorconverter_make_transparent(cc, 0x00FF00));
    EXPECT_FALSE(common_hal_displayio_colorconverter_make_transparent(cc, 0x0000FF));
    in.pixel = 0x00FF00;
    displayio_colorconverter_convert(cc, &cs, &in, &out);
    EXPECT_FALSE(out.opaque);
    // The argument does not have to name the held colour: passing 0 still makes green opaque
    // again.
    common_hal_displayio_colorconverter_make_opaque(cc, 0);
    out.opaque = true;
    displayio_colorconverter_convert(cc, &cs, &in, &out);
    EXPECT_TRUE(out.opaque);
    EXPECT_EQ(out.pixel, 0x07E0u);
}

TEST_F(DisplayShaders, PaletteCacheFollowsGreyLevelsOfTheSameSpace) {
    auto *p = om_obj_malloc<displayio_palette_t>(&displayio_palette_type);
    common_hal_displayio_palette_construct(p, 4, false);
    common_hal_displayio_palette_set_color(p, 1, 0x808080);
    _displayio_colorspace_t cs = space(1, true);
    displayio_input_pixel_t in = {};
    in.pixel = 1;
    displayio_output_pixel_t out = {0, true};
    // Fills the cache for this colour space: 128 >> 7 = 1.
    displayio_palette_get_color(p, &cs, &in, &out);
    EXPECT_EQ(out.pixel, 1u);
    // The same record read at another grey depth (as an e-paper plane does):
    // the cached 1-bit value must not be used.
    cs.depth = 2;
    // Depth and shift have to change together. The space keeps its address, so a cache that
    // compared the address alone would return the old 1 instead of 128 >> 6 = 2.
    cs.grayscale_bit = 6;
    displayio_palette_get_color(p, &cs, &in, &out);
    EXPECT_EQ(out.pixel, 2u);
    // Changing the colour clears the cache and marks the palette changed.
    displayio_palette_finish_refresh(p);
    common_hal_displayio_palette_set_color(p, 1, 0xFFFFFF);
    EXPECT_TRUE(displayio_palette_needs_refresh(p));
    displayio_palette_get_color(p, &cs, &in, &out);
    // White is 255 >> 6 = 3; a cached 2 would mean that the colour change had not reached the
    // cache.
    EXPECT_EQ(out.pixel, 3u);
    // Beyond the colours, and transparent entries, give no pixel.
    in.pixel = 5;
    displayio_palette_get_color(p, &cs, &in, &out);
    EXPECT_FALSE(out.opaque);
    in.pixel = 1;
    common_hal_displayio_palette_make_transparent(p, 1);
    // Set to true beforehand, so the false below must have been written by the palette and is not
    // left over from the index check.
    out.opaque = true;
    displayio_palette_get_color(p, &cs, &in, &out);
    EXPECT_FALSE(out.opaque);
}

TEST(DisplayColour, DitherAddsBoundedNoiseThatVariesByPosition) {
    _displayio_colorspace_t cs = space(16);
    // These channels lie halfway between two output steps: 0x3C is 7 * 8 + 4 in five bits and 0x3E
    // is 15 * 4 + 2 in six. A little noise can therefore tip them to the next step, while without
    // dithering they round down.
    uint32_t plain = convert(cs, 0x3C3E3C).pixel;
    bool varied = false;
    for (uint16_t x = 0; x < 64; x++) {
        for (uint16_t y = 0; y < 8; y++) {
            // White stays white: the sums are capped at 255.
            EXPECT_EQ(convert(cs, 0xFFFFFF, true, x, y).pixel, 0xFFFFu);
            uint32_t d = convert(cs, 0x3C3E3C, true, x, y).pixel;
            // At most one step of each channel above the plain value.
            EXPECT_LE(d >> 11, (plain >> 11) + 1);
            EXPECT_LE((d >> 5) & 0x3F, ((plain >> 5) & 0x3F) + 1);
            EXPECT_LE(d & 0x1F, (plain & 0x1F) + 1);
            varied |= d != plain;
            EXPECT_LE(displayio_colorconverter_dither_noise_2(x, y), 255u);
        }
    }
    // The bounds above would also hold if no noise were added at all, so at least one position has
    // to differ from the plain value.
    EXPECT_TRUE(varied);
}

}  // namespace
