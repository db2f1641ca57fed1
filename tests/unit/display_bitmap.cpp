// Bitmaps and areas: widths of values, the packed storage order, reads and
// writes at every width and outside the bitmap, fills, the dirty rectangle,
// read-only storage, blits within one bitmap in both directions with skip
// values and clipping, and the area arithmetic the refresh relies on.
#include <gtest/gtest.h>

#include "interp_fixture.h"
#include "shared-bindings/displayio/__init__.h"
#include "shared-module/displayio/Bitmap.h"

namespace {

// The helpers share one convention: rectangles are half-open, so x2 and y2 lie one past the last
// column and row. Expected contents are read back with row() where the packing does not matter,
// and straight from b->data where it does.
class DisplayBitmap : public InterpTest {
protected:
    // The constructor raises for an unsupported width, so a test that expects that has to call
    // make() inside raised_by().
    displayio_bitmap_t *make(uint32_t w, uint32_t h, uint32_t bits) {
        auto *b = om_obj_malloc<displayio_bitmap_t>(&displayio_bitmap_type);
        common_hal_displayio_bitmap_construct(b, w, h, bits);
        return b;
    }
    // Going through the pixel getter keeps these checks independent of how many values share a
    // byte.
    static std::vector<uint32_t> row(displayio_bitmap_t *b, int16_t y) {
        std::vector<uint32_t> out;
        for (int16_t x = 0; x < b->width; x++) {
            out.push_back(common_hal_displayio_bitmap_get_pixel(b, x, y));
        }
        return out;
    }
    // A new bitmap starts wholly dirty, so a test of what a write marks must call this first;
    // otherwise the rectangle already covers everything and cannot grow.
    static void clean(displayio_bitmap_t *b) { displayio_bitmap_finish_refresh(b); }
    // The corners are passed on unordered, which lets a test hand in a reversed rectangle on
    // purpose.
    static displayio_area_t area(int16_t x1, int16_t y1, int16_t x2, int16_t y2) { return {x1, y1, x2, y2, nullptr}; }
};

// The argument is a number of values, not the highest value: 256 values still fit 8 bits and 257
// need 16. Widths are rounded up to a supported one, so 17 values, which need 5 bits, get 8.
TEST_F(DisplayBitmap, BitsForValueCount) {
    const std::pair<uint32_t, uint8_t> rows[] = {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 4}, {16, 4},
                                                 {17, 8}, {256, 8}, {257, 16}, {65536, 16}};
    for (auto [count, bits] : rows) {
        EXPECT_EQ(displayio_bitmap_bits_for_value_count(count), bits) << count;
    }
}

TEST_F(DisplayBitmap, LayoutOfSubByteValues) {
    // Ten 1-bit values need 10 bits and so fill part of one 32-bit word; stride counts words, not
    // bytes.
    displayio_bitmap_t *b = make(10, 1, 1);
    EXPECT_EQ(b->stride, 1);
    common_hal_displayio_bitmap_set_pixel(b, 0, 0, 1);
    EXPECT_EQ(reinterpret_cast<uint8_t *>(b->data)[0], 0x80);  // value 0 is the top bit
    // Pixel 9 is the second one of byte 1, and 0x80 >> 1 gives 0x40.
    common_hal_displayio_bitmap_set_pixel(b, 9, 0, 1);
    EXPECT_EQ(reinterpret_cast<uint8_t *>(b->data)[1], 0x40);
    // Five 2-bit values take 10 bits, again one word per row, so the second row starts at byte 4.
    // The value 1 is 01 in binary, and four of them make 0x55.
    displayio_bitmap_t *two = make(5, 2, 2);
    common_hal_displayio_bitmap_fill(two, 1);
    EXPECT_EQ(reinterpret_cast<uint8_t *>(two->data)[0], 0x55);
    EXPECT_EQ(reinterpret_cast<uint8_t *>(two->data)[4], 0x55);  // second row, word-aligned
    displayio_bitmap_t *four = make(3, 1, 4);
    // The first pixel of a byte takes the high nibble, so pixel 1 lands in the low one and leaves
    // 0x0A.
    common_hal_displayio_bitmap_set_pixel(four, 1, 0, 0xA);
    EXPECT_EQ(reinterpret_cast<uint8_t *>(four->data)[0], 0x0A);
}

TEST_F(DisplayBitmap, EveryWidthKeepsNeighbours) {
    for (uint32_t bits : {1u, 2u, 4u, 8u, 16u, 32u}) {
        // A width of 37 is no multiple of 8 or 32, so sub-byte rows end inside a byte, and at 1
        // bit the row runs on into a second word.
        displayio_bitmap_t *b = make(37, 3, bits);
        // Shifting a 32-bit one by 32 is undefined in C++, hence the separate case for the full
        // width.
        uint32_t max = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
        for (int16_t x = 0; x < 37; x++) {
            // The multiplier is odd, so neighbouring pixels get different values even after
            // masking to one bit. The product wraps modulo 2^32, which is well defined for
            // unsigned numbers.
            common_hal_displayio_bitmap_set_pixel(b, x, 1, (x * 2654435761u) & max);
        }
        // Reading starts once the whole row is written, so a write that damaged a pixel set
        // earlier is noticed. Rows 0 and 2 must still hold their initial zeros.
        for (int16_t x = 0; x < 37; x++) {
            EXPECT_EQ(common_hal_displayio_bitmap_get_pixel(b, x, 1), (x * 2654435761u) & max) << bits << " " << x;
            EXPECT_EQ(common_hal_displayio_bitmap_get_pixel(b, x, 0), 0u) << bits;
            EXPECT_EQ(common_hal_displayio_bitmap_get_pixel(b, x, 2), 0u) << bits;
        }
        // Values wider than the width are cut to it.
        if (bits < 32) {
            // The value is 2^bits + 1, for example 257 at 8 bits, so cutting it to the width
            // leaves 1. At 32 bits there is nothing above the width to cut.
            common_hal_displayio_bitmap_set_pixel(b, 3, 0, max + 1 + 1);
            EXPECT_EQ(common_hal_displayio_bitmap_get_pixel(b, 3, 0), bits < 16 ? 1u : (max + 2) & 0xFFFF) << bits;
        }
    }
}

TEST_F(DisplayBitmap, OutsideReadsZeroAndWritesNothing) {
    displayio_bitmap_t *b = make(4, 4, 8);
    // With 7 everywhere inside, a zero read outside cannot have come from a neighbouring pixel,
    // and a stray write of 1 would show.
    common_hal_displayio_bitmap_fill(b, 7);
    // One step past each edge, then the extremes of int16_t, where careless offset arithmetic
    // would reach far from the storage.
    for (auto [x, y] : {std::pair<int16_t, int16_t>{-1, 0}, {0, -1}, {4, 0}, {0, 4}, {-32768, 32767}}) {
        EXPECT_EQ(common_hal_displayio_bitmap_get_pixel(b, x, y), 0u);
        displayio_bitmap_write_pixel(b, x, y, 1);
    }
    for (int16_t y = 0; y < 4; y++) {
        EXPECT_EQ(row(b, y), std::vector<uint32_t>(4, 7));
    }
}

TEST_F(DisplayBitmap, FillPatternsPerWidth) {
    const std::pair<uint32_t, uint32_t> rows[] = {{1, 0xFFFFFFFF}, {2, 0xAAAAAAAA}, {4, 0xCCCCCCCC},
                                                  {8, 0x0C0C0C0C}, {16, 0x01230123}, {32, 0x89ABCDEF}};
    // Paired by index with rows: 2 in two bits is 10, which repeats as 0xA, while 0xC in eight
    // bits keeps its leading zero nibble and repeats as 0x0C.
    const uint32_t values[] = {1, 2, 0xC, 0xC, 0x123, 0x89ABCDEF};
    for (size_t i = 0; i < 6; i++) {
        displayio_bitmap_t *b = make(3, 2, rows[i].first);
        common_hal_displayio_bitmap_fill(b, values[i]);
        // Whole words are compared, padding included: at 1 bit only 3 bits of each word belong to
        // the row, yet the fill sets all 32.
        for (size_t w = 0; w < static_cast<size_t>(b->stride) * 2; w++) {
            EXPECT_EQ(b->data[w], rows[i].second) << rows[i].first;
        }
    }
}

TEST_F(DisplayBitmap, DirtyRectangleGrowsAndClips) {
    displayio_bitmap_t *b = make(10, 8, 4);
    EXPECT_TRUE(displayio_area_equal(&b->dirty_area, &(const displayio_area_t &)area(0, 0, 10, 8)));
    clean(b);
    EXPECT_TRUE(displayio_area_empty(&b->dirty_area));
    common_hal_displayio_bitmap_set_pixel(b, 3, 2, 1);
    displayio_area_t one = area(3, 2, 4, 3);
    EXPECT_TRUE(displayio_area_equal(&b->dirty_area, &one));
    // The rectangle is a bounding box: (3,2) and (7,5) together give (3,2)-(8,6), unchanged pixels
    // between them included.
    common_hal_displayio_bitmap_set_pixel(b, 7, 5, 1);
    displayio_area_t both = area(3, 2, 8, 6);
    EXPECT_TRUE(displayio_area_equal(&b->dirty_area, &both));
    // A reversed rectangle reaching outside is made canonical and clipped.
    displayio_area_t wide = area(20, 30, -5, 6);
    // Put in order, the corners are (-5,6)-(20,30). Joined with the (3,2)-(8,6) already marked and
    // cut to 10 x 8, that leaves (0,2)-(10,8).
    displayio_bitmap_set_dirty_area(b, &wide);
    displayio_area_t clipped = area(0, 2, 10, 8);
    EXPECT_TRUE(displayio_area_equal(&b->dirty_area, &clipped));
    // The refresh hook hands the rectangle over once.
    displayio_area_t tail = area(0, 0, 1, 1);
    // The bitmap links its own dirty_area in front of the list it is given, so the result points
    // into the bitmap and holds no copy.
    EXPECT_EQ(displayio_bitmap_get_refresh_areas(b, &tail), &b->dirty_area);
    EXPECT_EQ(b->dirty_area.next, &tail);
    clean(b);
    // With an empty rectangle the list comes back as it was passed in.
    EXPECT_EQ(displayio_bitmap_get_refresh_areas(b, &tail), &tail);
}

TEST_F(DisplayBitmap, ReadOnlyStorageRefusesEveryWrite) {
    // The storage belongs to the test, and 32 x 2 pixels at 1 bit fill exactly these two words.
    // Little-endian order puts 0x80 into byte 0.
    static uint32_t words[2] = {0x80u, 0};  // byte 0, top bit: value 0
    auto *b = om_obj_malloc<displayio_bitmap_t>(&displayio_bitmap_type);
    common_hal_displayio_bitmap_construct_from_buffer(b, 32, 2, 1, words, true);
    EXPECT_EQ(common_hal_displayio_bitmap_get_pixel(b, 0, 0), 1u);
    // Both pixel writers are tried, as is a blit of the bitmap onto itself, which would change
    // nothing but must be refused too.
    const std::function<void()> writes[] = {
        [&] { common_hal_displayio_bitmap_set_pixel(b, 1, 0, 1); },
        [&] { common_hal_displayio_bitmap_fill(b, 0); },
        [&] { displayio_bitmap_write_pixel(b, 1, 1, 1); },
        [&] { common_hal_displayio_bitmap_blit(b, 0, 0, b, 0, 0, 1, 1, 0, true, 0, true); },
    };
    for (const auto &write : writes) {
        om_obj_t exc = raised_by(write);
        // OM_NO_OBJ means nothing was raised, and there would be no exception to take the text
        // from.
        ASSERT_NE(exc, OM_NO_OBJ);
        EXPECT_EQ(exception_text(exc), "RuntimeError: Read-only");
    }
    EXPECT_EQ(words[0], 0x80u);
    EXPECT_EQ(words[1], 0u);
    // Refused writes mark nothing, and unlike an ordinary new bitmap this one does not start
    // dirty.
    EXPECT_EQ(displayio_bitmap_get_refresh_areas(b, nullptr), nullptr);
}

TEST_F(DisplayBitmap, UnsupportedWidthsAreRefused) {
    for (uint32_t bits : {0u, 3u, 5u, 6u, 7u, 12u, 24u, 64u}) {
        // The 4 x 4 size is fine, so the width is the sole reason for the refusal.
        om_obj_t exc = raised_by([&] { make(4, 4, bits); });
        ASSERT_NE(exc, OM_NO_OBJ) << bits;
        EXPECT_EQ(exception_text(exc), "NotImplementedError: Invalid bits per value");
    }
}

// When source and destination overlap, the copy direction matters: copying row 0 one to the right
// from left to right would read pixels just written and give 1 1 1 1 1 6.
TEST_F(DisplayBitmap, BlitWithinOneBitmapDoesNotSmear) {
    struct row_case {
        const char *what;
        int16_t x, y, x1, y1, x2, y2;
        std::vector<uint32_t> row0;
    };
    const row_case cases[] = {
        {"right by one", 1, 0, 0, 0, 4, 1, {1, 1, 2, 3, 4, 6}},
        {"left by one", 0, 0, 1, 0, 5, 1, {2, 3, 4, 5, 5, 6}},
        {"right by two, cut at the edge", 4, 0, 0, 0, 6, 1, {1, 2, 3, 4, 1, 2}},
        {"from below", 0, 0, 0, 1, 6, 2, {7, 8, 9, 10, 11, 12}},
    };
    for (const row_case &c : cases) {
        displayio_bitmap_t *b = make(6, 2, 8);
        for (int16_t x = 0; x < 6; x++) {
            common_hal_displayio_bitmap_set_pixel(b, x, 0, x + 1);
            common_hal_displayio_bitmap_set_pixel(b, x, 1, x + 7);
        }
        // The two true flags switch the skip values off, so the zeros before them are ordinary
        // values. In the case cut at the edge, x = 4 leaves room for two of the six source pixels.
        common_hal_displayio_bitmap_blit(b, c.x, c.y, b, c.x1, c.y1, c.x2, c.y2, 0, true, 0, true);
        EXPECT_EQ(row(b, 0), c.row0) << c.what;
    }
    // Downwards within one bitmap: rows are read before they are overwritten.
    displayio_bitmap_t *col = make(1, 4, 8);
    for (int16_t y = 0; y < 4; y++) {
        common_hal_displayio_bitmap_set_pixel(col, 0, y, y + 1);
    }
    // Rows 0 to 2 go to rows 1 to 3. Copying from the top down would spread the first value and
    // give 1 1 1 1.
    common_hal_displayio_bitmap_blit(col, 0, 1, col, 0, 0, 1, 3, 0, true, 0, true);
    std::vector<uint32_t> got;
    for (int16_t y = 0; y < 4; y++) {
        got.push_back(common_hal_displayio_bitmap_get_pixel(col, 0, y));
    }
    EXPECT_EQ(got, (std::vector<uint32_t>{1, 1, 2, 3}));
}

TEST_F(DisplayBitmap, BlitSkipsAndMarksItsRectangle) {
    displayio_bitmap_t *src = make(4, 1, 8);
    displayio_bitmap_t *dst = make(4, 2, 8);
    for (int16_t x = 0; x < 4; x++) {
        common_hal_displayio_bitmap_set_pixel(src, x, 0, x);  // 0 1 2 3
        common_hal_displayio_bitmap_set_pixel(dst, x, 0, x == 2 ? 9 : 5);  // 5 5 9 5
    }
    clean(dst);
    // Source 1 is skipped; destination 9 is kept.
    common_hal_displayio_bitmap_blit(dst, 0, 0, src, 0, 0, 4, 1, 1, false, 9, false);
    // Pixel by pixel: 0 is copied, 1 is skipped and leaves 5, 9 is protected from 2, and 3
    // replaces 5.
    EXPECT_EQ(row(dst, 0), (std::vector<uint32_t>{0, 5, 9, 3}));
    // The whole target rectangle is marked, including the two pixels the skip values left alone.
    displayio_area_t marked = area(0, 0, 4, 1);
    EXPECT_TRUE(displayio_area_equal(&dst->dirty_area, &marked));
    // A destination beyond the right edge writes only what fits, and marks that.
    clean(dst);
    common_hal_displayio_bitmap_blit(dst, 2, 1, src, 0, 0, 4, 1, 0, true, 0, true);
    // Source values 0 and 1 fit at columns 2 and 3; the first equals what was there, so the 1
    // alone shows the copy.
    EXPECT_EQ(row(dst, 1), (std::vector<uint32_t>{0, 0, 0, 1}));
    marked = area(2, 1, 4, 2);
    EXPECT_TRUE(displayio_area_equal(&dst->dirty_area, &marked));
}

TEST(DisplayArea, OverlapUnionTransform) {
    displayio_area_t a = {0, 0, 10, 10, nullptr}, touching = {10, 0, 20, 10, nullptr}, b = {5, 5, 20, 20, nullptr};
    displayio_area_t o;
    // Column 10 is outside a and inside touching, so areas that merely share an edge have no pixel
    // in common.
    EXPECT_FALSE(displayio_area_compute_overlap(&a, &touching, &o));
    ASSERT_TRUE(displayio_area_compute_overlap(&a, &b, &o));
    displayio_area_t want = {5, 5, 10, 10, nullptr};
    EXPECT_TRUE(displayio_area_equal(&o, &want));
    displayio_area_t empty = {3, 3, 3, 9, nullptr}, u;
    // An area of no width counts as nothing even though it has a height; otherwise its corner
    // would pull the union out to (3,3).
    displayio_area_union(&empty, &b, &u);
    EXPECT_TRUE(displayio_area_equal(&u, &b));
    displayio_area_union(&a, &b, &u);
    want = {0, 0, 20, 20, nullptr};
    EXPECT_TRUE(displayio_area_equal(&u, &want));
    // Mirroring and transposing within a whole of (10, 20)-(30, 60).
    displayio_area_t whole = {10, 20, 30, 60, nullptr}, part = {12, 25, 15, 30, nullptr}, t;
    struct row {
        bool mx, my, tr;
        displayio_area_t want;
    };
    const row rows[] = {
        {false, false, false, {12, 25, 15, 30, nullptr}},
        {true, false, false, {25, 25, 28, 30, nullptr}},
        {false, true, false, {12, 50, 15, 55, nullptr}},
        {false, false, true, {15, 22, 20, 25, nullptr}},
        {true, true, true, {40, 35, 45, 38, nullptr}},
    };
    for (const row &r : rows) {
        // Mirroring comes first, within the whole, and then the offsets swap axes. Mirrored in x,
        // 12..15 becomes 10 + (30 - 15) = 25 up to 28. With all three flags the mirrored offsets
        // are 15..18 and 30..35, and swapping them onto the origin (10,20) gives (40,35)-(45,38).
        displayio_area_transform_within(r.mx, r.my, r.tr, &part, &whole, &t);
        EXPECT_TRUE(displayio_area_equal(&t, &r.want)) << r.mx << r.my << r.tr << ": " << t.x1 << "," << t.y1 << ","
                                                       << t.x2 << "," << t.y2;
    }
}

}  // namespace
