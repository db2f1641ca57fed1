// The board display on the simulated LCD controller: the pixel format chosen
// from what the controller supports, what reaches the wire for each format,
// the writes that changes cause (one changed pixel writes one pixel; a grid
// moved far writes two areas), and a failing write ending the refresh.
#include <gtest/gtest.h>

#include <zephyr/sim/lcd_sim.h>

#include "interp_fixture.h"
#include "ports/zephyr/common-hal/zephyr_display/Display.h"
#include "shared-bindings/displayio/__init__.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/displayio/Group.h"
#include "shared-module/displayio/Palette.h"
#include "shared-module/displayio/TileGrid.h"

namespace {

// A test opens the display on a controller configured for it, shows a one-colour grid, refreshes,
// and then looks at the recorded writes or at the panel's pixels. The write log adds up over
// refreshes, so it is cleared before the step under test.
class DisplayBoard : public InterpTest {
protected:
    zephyr_display_display_obj_t display_{};

    // The display goes before the interpreter that InterpTest ends, and the simulated controller,
    // which is shared state, gets the board's configuration back for the tests that follow.
    void TearDown() override {
        if (display_.device != nullptr) {
            release_zephyr_display(&display_);
        }
        sim_lcd_configure(sim_lcd_board_config());
        InterpTest::TearDown();
    }

    void open(uint16_t w, uint16_t h, uint32_t formats, display_pixel_format current, uint32_t screen_info = 0) {
        // This must come before the construction, which picks its pixel format from what the
        // controller reports at that moment.
        sim_lcd_configure({w, h, formats, current, screen_info, true, true});
        display_.base.type = &zephyr_display_display_type;
        common_hal_zephyr_display_display_construct_from_device(&display_, sim_lcd_device(), 0, false);
    }

    // A w x h grid of one colour at (x, y) on a fresh root group shown now.
    displayio_tilegrid_t *show_solid(uint16_t w, uint16_t h, int16_t x, int16_t y, uint32_t colour) {
        auto *bitmap = om_obj_malloc<displayio_bitmap_t>(&displayio_bitmap_type);
        // The new bitmap holds zeros, so the whole grid shows palette entry 0. Entry 1 is kept for
        // set_value().
        common_hal_displayio_bitmap_construct(bitmap, w, h, 1);
        auto *palette = om_obj_malloc<displayio_palette_t>(&displayio_palette_type);
        common_hal_displayio_palette_construct(palette, 2, false);
        common_hal_displayio_palette_set_color(palette, 0, colour);
        common_hal_displayio_palette_set_color(palette, 1, 0x0000FF);
        auto *grid = om_obj_malloc<displayio_tilegrid_t>(&displayio_tilegrid_type);
        // One tile as large as the bitmap: bitmap pixel (px, py) appears on the screen at (x + px,
        // y + py).
        common_hal_displayio_tilegrid_construct(grid, bitmap, w, h, palette, 1, 1, w, h, x, y, 0);
        auto *group = om_obj_malloc<displayio_group_t>(&displayio_group_type);
        common_hal_displayio_group_construct(group, om_obj_to_ptr<om_obj_list_t>(om_obj_new_list(0, nullptr)), 1,
                                             0, 0);
        common_hal_displayio_group_insert(group, 0, grid);
        EXPECT_TRUE(common_hal_zephyr_display_display_set_root_group(&display_, group));
        return grid;
    }

    bool refresh() { return common_hal_zephyr_display_display_refresh(&display_, 0, 0); }

    // Turns one pixel blue through palette entry 1 and so dirties just that pixel of the bitmap.
    static void set_value(displayio_tilegrid_t *grid, int16_t x, int16_t y) {
        common_hal_displayio_bitmap_set_pixel(om_obj_to_ptr<displayio_bitmap_t>(grid->bitmap), x, y, 1);
    }
};

TEST_F(DisplayBoard, FormatChosenFromWhatTheControllerSupports) {
    struct Case {
        uint32_t supported;
        display_pixel_format current;
        uint32_t screen_info;
        display_pixel_format chosen;
        uint8_t depth;
        bool grayscale;
        bool share_row;
        bool reverse_pixels;
    };
    // A supported preferred format wins over the current one: RGB_565 is taken though RGB_888 was
    // set. With nothing reported as supported, the current format stays. AL_88 counts as 8-bit
    // grey, its alpha byte not being part of the depth. In the monochrome rows, both screen_info
    // flags together mean that the pixels of a byte do not share a row and that their order is
    // reversed; without flags it is the other way round.
    const Case cases[] = {
        {PIXEL_FORMAT_RGB_565 | PIXEL_FORMAT_RGB_888, PIXEL_FORMAT_RGB_888, 0, PIXEL_FORMAT_RGB_565, 16, false, false,
         false},
        {PIXEL_FORMAT_RGB_888 | PIXEL_FORMAT_AL_88, PIXEL_FORMAT_AL_88, 0, PIXEL_FORMAT_RGB_888, 24, false, false,
         false},
        {PIXEL_FORMAT_AL_88, PIXEL_FORMAT_AL_88, 0, PIXEL_FORMAT_AL_88, 8, true, false, false},
        {PIXEL_FORMAT_L_8 | PIXEL_FORMAT_MONO10, PIXEL_FORMAT_MONO10, 0, PIXEL_FORMAT_L_8, 8, true, false, false},
        {PIXEL_FORMAT_MONO10, PIXEL_FORMAT_MONO10, SCREEN_INFO_MONO_VTILED | SCREEN_INFO_MONO_MSB_FIRST,
         PIXEL_FORMAT_MONO10, 1, true, false, true},
        {PIXEL_FORMAT_MONO01, PIXEL_FORMAT_MONO01, 0, PIXEL_FORMAT_MONO01, 1, true, true, false},
        {0, PIXEL_FORMAT_ARGB_8888, 0, PIXEL_FORMAT_ARGB_8888, 32, false, false, false},
    };
    for (const Case &c : cases) {
        open(64, 32, c.supported, c.current, c.screen_info);
        const _displayio_colorspace_t &cs = display_.core.colorspace;
        EXPECT_EQ(sim_lcd_current_format(), c.chosen) << c.supported;
        EXPECT_EQ(cs.depth, c.depth) << c.supported;
        EXPECT_EQ(cs.grayscale, c.grayscale) << c.supported;
        EXPECT_EQ(cs.pixels_in_byte_share_row, c.share_row) << c.supported;
        EXPECT_EQ(cs.reverse_pixels_in_byte, c.reverse_pixels) << c.supported;
        EXPECT_FALSE(sim_lcd_blanked());
        // The same display object is opened again in the next round, so it has to be released
        // here.
        release_zephyr_display(&display_);
    }
}

TEST_F(DisplayBoard, WireBytesOfEachFormat) {
    struct Case {
        display_pixel_format format;
        uint32_t bytes_for_8_pixels;
        uint32_t shown;  // the panel's colour of the 0x808080 grid
    };
    // In RGB565, 0x80 keeps 5 bits (16) or 6 bits (32). The panel widens them by repeating the top
    // bits: 16 becomes 0x84 and 32 becomes 0x82, hence 0x848284.
    const Case cases[] = {
        {PIXEL_FORMAT_RGB_565, 16, 0x848284},
        {PIXEL_FORMAT_RGB_888, 24, 0x808080},
        {PIXEL_FORMAT_ARGB_8888, 32, 0x808080},
        {PIXEL_FORMAT_AL_88, 16, 0x808080},  // luminance then an opaque alpha
    };
    for (const Case &c : cases) {
        open(64, 32, c.format, c.format);
        displayio_tilegrid_t *grid = show_solid(8, 1, 4, 2, 0x808080);
        ASSERT_TRUE(refresh());
        // The first refresh paints the whole screen, and its writes would hide the single one that
        // the move causes.
        sim_lcd_clear_writes();
        common_hal_displayio_tilegrid_set_x(grid, 5);  // moved by one: the union, 9 x 1
        ASSERT_TRUE(refresh());
        ASSERT_EQ(sim_lcd_writes().size(), 1u) << c.format;
        const sim_lcd_write_record &w = sim_lcd_writes()[0];
        EXPECT_EQ(w.width * w.height, 9) << c.format;
        // The size is scaled from 8 to 9 pixels: 16 * 9 / 8 = 18 bytes for RGB565 and 27 for
        // RGB888.
        EXPECT_EQ(w.buf_size, c.bytes_for_8_pixels * 9 / 8) << c.format;
        // Column 4 was given up by the move and must be painted black; column 12 is the last one
        // of the grid's new place.
        EXPECT_EQ(sim_lcd_rgb888(4, 2), 0u) << c.format;
        EXPECT_EQ(sim_lcd_rgb888(5, 2), c.shown) << c.format;
        EXPECT_EQ(sim_lcd_rgb888(12, 2), c.shown) << c.format;
        release_zephyr_display(&display_);
    }
}

TEST_F(DisplayBoard, ChangesWriteOnlyWhatChanged) {
    open(480, 64, PIXEL_FORMAT_RGB_565, PIXEL_FORMAT_RGB_565);
    displayio_tilegrid_t *grid = show_solid(16, 16, 10, 10, 0xFF0000);
    ASSERT_TRUE(refresh());
    sim_lcd_clear_writes();
    ASSERT_TRUE(refresh());
    EXPECT_TRUE(sim_lcd_writes().empty()) << "nothing changed";

    // One pixel of a single-tile grid's bitmap: one pixel written.
    set_value(grid, 3, 4);
    ASSERT_TRUE(refresh());
    ASSERT_EQ(sim_lcd_writes().size(), 1u);
    const sim_lcd_write_record w = sim_lcd_writes()[0];
    EXPECT_EQ(w.x, 13);
    EXPECT_EQ(w.y, 14);
    EXPECT_EQ(w.width, 1);
    EXPECT_EQ(w.height, 1);
    EXPECT_EQ(sim_lcd_rgb888(13, 14), 0x0000FFu);

    // Moved far: the new area and the old one, not their union.
    sim_lcd_clear_writes();
    common_hal_displayio_tilegrid_set_x(grid, 400);
    ASSERT_TRUE(refresh());
    uint32_t written = 0;
    // Areas are summed because one area may arrive as several writes. Two 16 x 16 squares are 512
    // pixels, while the union from column 10 to 416 would be 406 x 16 = 6496.
    for (const sim_lcd_write_record &r : sim_lcd_writes()) {
        written += static_cast<uint32_t>(r.width) * r.height;
    }
    EXPECT_EQ(written, 2u * 16 * 16);
    EXPECT_EQ(sim_lcd_rgb888(10, 10), 0u);
    EXPECT_EQ(sim_lcd_rgb888(400, 10), 0xFF0000u);
}

TEST_F(DisplayBoard, FailedWriteEndsTheRefresh) {
    open(480, 64, PIXEL_FORMAT_RGB_565, PIXEL_FORMAT_RGB_565);
    show_solid(8, 8, 0, 0, 0x00FF00);
    // A full refresh of a 480-wide 16-bit display is one row per band.
    sim_lcd_fail_nth_write(3, -5);
    // A failed write does not show in the return value: the refresh still reports true.
    ASSERT_TRUE(refresh());
    // The failing write is recorded as well, and no further band is sent after it.
    ASSERT_EQ(sim_lcd_writes().size(), 3u);
    EXPECT_EQ(sim_lcd_writes()[2].result, -5);
    EXPECT_EQ(sim_lcd_rgb888(0, 1), 0x00FF00u);
    EXPECT_EQ(sim_lcd_rgb888(0, 2), 0u) << "the failed band";
    EXPECT_EQ(sim_lcd_rgb888(0, 3), 0u) << "bands after the failure";
    // The change flags were cleared all the same: nothing is redrawn.
    sim_lcd_clear_writes();
    // The panel therefore keeps its stale rows until something marks them as changed again.
    ASSERT_TRUE(refresh());
    EXPECT_TRUE(sim_lcd_writes().empty());
    // The flag has to be cleared on the failure path too, not just after a complete pass.
    EXPECT_FALSE(display_.core.refresh_in_progress);
}

}  // namespace
