// The display terminal's state machine on small grids: what each input puts
// on the screen rows, the cursor and the status line (escape sequences,
// wrapping, scrolling, titles), the same result however the input is cut
// into writes, the cells a write marks changed, and the console terminal's
// layout for a display size and its start and stop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interp_fixture.h"
#include "shared-bindings/displayio/__init__.h"
#include "shared-bindings/terminalio/__init__.h"
#include "shared-module/displayio/Palette.h"
#include "shared-module/displayio/TileGrid.h"
#include "supervisor/display.h"

namespace {

constexpr uint16_t COLS = 10;
constexpr uint16_t ROWS = 4;
constexpr uint16_t STATUS_COLS = 8;

class TerminalState : public InterpTest {
protected:
    displayio_tilegrid_t *area_ = nullptr;
    displayio_tilegrid_t *status_ = nullptr;
    terminalio_terminal_obj_t term_{};

    void SetUp() override {
        InterpTest::SetUp();
        auto *palette = om_obj_malloc<displayio_palette_t>(&displayio_palette_type);
        common_hal_displayio_palette_construct(palette, 2, false);
        area_ = grid(COLS, ROWS, palette);
        status_ = grid(STATUS_COLS, 1, palette);
        term_.base.type = &terminalio_terminal_type;
        common_hal_terminalio_terminal_construct(&term_, area_, om_obj_from_ptr(&supervisor_terminal_font), status_);
    }

    static displayio_tilegrid_t *grid(uint16_t cols, uint16_t rows, displayio_palette_t *palette) {
        auto *g = om_obj_malloc<displayio_tilegrid_t>(&displayio_tilegrid_type);
        const displayio_bitmap_t &font = supervisor_terminal_font_bitmap;
        common_hal_displayio_tilegrid_construct(g, om_obj_from_ptr(&font), font.width, font.height, palette, cols,
                                                rows, 6, 12, 0, 0, 0);
        return g;
    }

    // The bytes in a block of exactly their size, so that a read past them is
    // caught by the sanitizer build.
    void write(const std::string &text) {
        std::vector<uint8_t> bytes(text.begin(), text.end());
        EXPECT_EQ(common_hal_terminalio_terminal_write(&term_, bytes.data(), bytes.size()), bytes.size());
    }

    static std::string cells(displayio_tilegrid_t *g, uint16_t grid_row) {
        std::string s;
        for (uint16_t x = 0; x < g->width_in_tiles; x++) {
            s += static_cast<char>(common_hal_displayio_tilegrid_get_tile(g, x, grid_row) + 32);
        }
        return s;
    }

    // Screen row r (from the top) shows grid row (top_left_y + r) mod ROWS.
    std::string screen_row(uint16_t r) const { return cells(area_, (area_->top_left_y + r) % ROWS); }

    std::vector<std::string> screen() const {
        std::vector<std::string> rows;
        for (uint16_t r = 0; r < ROWS; r++) {
            rows.push_back(screen_row(r));
        }
        return rows;
    }

    // The cursor as (screen row, column).
    std::pair<int, int> cursor() const {
        return {(term_.cursor_y + ROWS - area_->top_left_y) % ROWS, term_.cursor_x};
    }

    std::string status() const { return cells(status_, 0); }
};

std::string pad(const std::string &s, size_t width) { return s + std::string(width - s.size(), ' '); }

struct screen_case_t {
    const char *name;
    std::string input;
    std::vector<std::string> rows;  // screen rows top first, unpadded
    std::pair<int, int> cursor;     // screen row, column
    std::string status;
};

const std::string ESC = "\x1b";
const std::string CLEAR = ESC + "[2J";

const screen_case_t screen_cases[] = {
    {"text starts on the bottom row", "hello", {"", "", "", "hello"}, {3, 5}, ""},
    {"a line feed scrolls up and clears the new row", "ab\r\ncd", {"", "", "ab", "cd"}, {3, 2}, ""},
    {"a full line wraps and scrolls", "0123456789AB", {"", "", "0123456789", "AB"}, {3, 2}, ""},
    {"scrolling drops the top row", "1\r\n2\r\n3\r\n4\r\n5", {"2", "3", "4", "5"}, {3, 1}, ""},
    {"clear puts the cursor top left", "old" + CLEAR + "top", {"top", "", "", ""}, {0, 3}, ""},
    {"after a clear a line feed keeps the column", CLEAR + "ab\ncd", {"ab", "  cd", "", ""}, {1, 4}, ""},
    {"after a clear the first line feed past the last row scrolls",
     CLEAR + "1\r\n2\r\n3\r\n4\r\n5", {"2", "3", "4", "5"}, {3, 1}, ""},
    {"H counts rows and columns from 1", ESC + "[3;5HX", {"", "", "    X", ""}, {2, 5}, ""},
    {"H with zeros is the corner", ESC + "[0;0HX", {"X", "", "", ""}, {0, 1}, ""},
    {"H alone is the corner", "abc" + ESC + "[HX", {"X", "", "", "abc"}, {0, 1}, ""},
    {"H rows count from the top of the scrolled screen", "a\r\nb\r\n" + ESC + "[1;1HX",
     {"X", "a", "b", ""}, {0, 1}, ""},
    {"H beyond the screen stops at its last cell", ESC + "[99;99HX", {"", "", "         X", ""}, {3, 0}, ""},
    {"D without a number moves nothing", "abc" + ESC + "[Dd", {"", "", "", "abcd"}, {3, 4}, ""},
    {"D stops at column 0", "ab" + ESC + "[4Dc", {"", "", "", "cb"}, {3, 1}, ""},
    {"K clears to the end of the row and leaves the cursor", "abcdef" + ESC + "[3D" + ESC + "[K",
     {"", "", "", "abc"}, {3, 3}, ""},
    {"K with a number clears the same", "abcdef" + ESC + "[3D" + ESC + "[1KX", {"", "", "", "abcX"}, {3, 4}, ""},
    {"J with another number does nothing", "ab" + ESC + "[1Jc", {"", "", "", "abc"}, {3, 3}, ""},
    {"a title goes to the status line", "ab" + ESC + "]0;Hello" + ESC + "\\", {"", "", "", "ab"}, {3, 2},
     "Hello"},
    {"a new title replaces the old", ESC + "]0;Hello" + ESC + "\\" + ESC + "]0;Hi" + ESC + "\\",
     {"", "", "", ""}, {3, 0}, "Hi"},
    {"a long title wraps to the start and clears", ESC + "]0;ABCDEFGHIJ" + ESC + "\\", {"", "", "", ""},
     {3, 0}, "IJ"},
    {"text after a title is drawn", ESC + "]0;T" + ESC + "\\x", {"", "", "", "x"}, {3, 1}, "T"},
    {"other commands show nothing", ESC + "]2;x" + ESC + "\\", {"", "", "", ""}, {3, 0}, ""},
    {"an ESC inside a title draws nothing", ESC + "]0;A" + ESC + "B" + ESC + "\\", {"", "", "", ""}, {3, 0},
     "AB"},
    {"a question mark sequence is drawn", ESC + "[?25l", {"", "", "", "?25l"}, {3, 4}, ""},
    {"tab puts four spaces", "a\tb", {"", "", "", "a    b"}, {3, 6}, ""},
    {"backspace moves left without erasing", "abc\b\bX", {"", "", "", "aXc"}, {3, 2}, ""},
    {"a character the font lacks neither draws nor moves", "a\xc3\xa9" "b", {"", "", "", "ab"}, {3, 2}, ""},
    {"other control characters draw nothing", "a\x07\x7f" "b", {"", "", "", "ab"}, {3, 2}, ""},
    {"malformed UTF-8 draws nothing", "a\xff" "b\x80" "c\xc3", {"", "", "", "abc"}, {3, 3}, ""},
    {"a sequence without a command in reach is consumed", ESC + "[1;2;3456789AB", {"", "", "", "AB"}, {3, 2},
     ""},
    {"five digits end a sequence", ESC + "[12345X", {"", "", "", "X"}, {3, 1}, ""},
    {"an unknown command is consumed", ESC + "[5Zq", {"", "", "", "q"}, {3, 1}, ""},
    {"an unknown introducer leaves all but the ESC", ESC + "Zq", {"", "", "", "Zq"}, {3, 2}, ""},
    {"a command without a semicolon leaves all but the ESC", ESC + "]5x", {"", "", "", "]5x"}, {3, 3}, ""},
};

TEST_F(TerminalState, ScreensCursorAndStatusLine) {
    for (const screen_case_t &c : screen_cases) {
        SCOPED_TRACE(c.name);
        common_hal_terminalio_terminal_construct(&term_, area_, om_obj_from_ptr(&supervisor_terminal_font), status_);
        write(c.input);
        std::vector<std::string> want;
        for (const std::string &row : c.rows) {
            want.push_back(pad(row, COLS));
        }
        EXPECT_EQ(screen(), want);
        EXPECT_EQ(cursor(), c.cursor);
        EXPECT_EQ(status(), pad(c.status, STATUS_COLS));
    }
}

// The console may hand over its output in pieces of any size: a sequence or
// character cut off by the end of one write is finished by the next.
TEST_F(TerminalState, AnyCutIntoWritesGivesTheSameScreen) {
    for (const screen_case_t &c : screen_cases) {
        SCOPED_TRACE(c.name);
        common_hal_terminalio_terminal_construct(&term_, area_, om_obj_from_ptr(&supervisor_terminal_font), status_);
        write(c.input);
        std::vector<std::string> whole = screen();
        std::pair<int, int> whole_cursor = cursor();
        std::string whole_status = status();
        for (size_t cut = 1; cut < c.input.size(); cut++) {
            SCOPED_TRACE(cut);
            common_hal_terminalio_terminal_construct(&term_, area_, om_obj_from_ptr(&supervisor_terminal_font),
                                                     status_);
            write(c.input.substr(0, cut));
            write(c.input.substr(cut));
            EXPECT_EQ(screen(), whole);
            EXPECT_EQ(cursor(), whole_cursor);
            EXPECT_EQ(status(), whole_status);
        }
        common_hal_terminalio_terminal_construct(&term_, area_, om_obj_from_ptr(&supervisor_terminal_font), status_);
        for (char b : c.input) {
            write(std::string(1, b));
        }
        EXPECT_EQ(screen(), whole);
        EXPECT_EQ(cursor(), whole_cursor);
        EXPECT_EQ(status(), whole_status);
    }
}

TEST_F(TerminalState, TitleStaysOpenAcrossWrites) {
    write(ESC + "]0;Ti");
    write("tle");
    EXPECT_EQ(screen_row(3), pad("", COLS));
    write(ESC + "\\ok");
    EXPECT_EQ(status(), pad("Title", STATUS_COLS));
    EXPECT_EQ(screen_row(3), pad("ok", COLS));
}

// A character marks its one cell changed; a line feed scrolls by moving the
// grid's top row instead of copying tiles.
TEST_F(TerminalState, ChangesMarkedForTheRefresh) {
    displayio_tilegrid_finish_refresh(area_);
    write("x");
    EXPECT_FALSE(area_->full_change);
    EXPECT_TRUE(area_->partial_change);
    // Grid row 0 is screen row 3: the cell spans y 36..48.
    displayio_area_t cell = {0, 36, 6, 48, nullptr};
    EXPECT_TRUE(displayio_area_equal(&area_->dirty_area, &cell));
    uint16_t top = area_->top_left_y;
    displayio_tilegrid_finish_refresh(area_);
    write("\r\n");
    EXPECT_EQ(area_->top_left_y, (top + 1) % ROWS);
    EXPECT_TRUE(area_->full_change);
}

TEST_F(TerminalState, StatusLineClearedOnRequest) {
    write(ESC + "]0;Hello" + ESC + "\\");
    terminalio_terminal_clear_status_bar(&term_);
    EXPECT_EQ(status(), pad("", STATUS_COLS));
    write(ESC + "]0;X" + ESC + "\\");
    EXPECT_EQ(status(), pad("X", STATUS_COLS));
}

TEST_F(TerminalState, WithoutStatusBarTitlesAreDropped) {
    common_hal_terminalio_terminal_construct(&term_, area_, om_obj_from_ptr(&supervisor_terminal_font), nullptr);
    write(ESC + "]0;Hello" + ESC + "\\ab");
    EXPECT_EQ(screen_row(3), pad("ab", COLS));
    terminalio_terminal_clear_status_bar(&term_);
}

TEST_F(TerminalState, StoppedTerminalDropsWrites) {
    write("ab");
    terminalio_terminal_stop(&term_);
    EXPECT_FALSE(common_hal_terminalio_terminal_ready_to_tx(&term_));
    write("cd");
    EXPECT_EQ(screen_row(3), pad("ab", COLS));
}

// ---- The console's terminal -------------------------------------------------------

struct layout_case_t {
    uint16_t width, height;
    int32_t scale_setting;
    supervisor_terminal_layout_t want;
};

const layout_case_t layout_cases[] = {
    // The board panel: 80 columns at scale 1, the status line right of the logo.
    {480, 854, 0, {1, 80, 71, 77, 18, 0, 0, 14}},
    // 120 columns still fit at scale 1; one more pixel-column of glyphs does not.
    {720, 100, 0, {1, 120, 8, 117, 18, 0, 0, 16}},
    {726, 100, 0, {2, 60, 4, 58, 15, 0, 3, 14}},
    {726, 100, 1, {1, 121, 8, 118, 18, 0, 0, 16}},
    // The board panel turned: 854 wide.
    {854, 480, 0, {2, 71, 20, 69, 13, 0, 1, 12}},
    // Scales below 1 or wider than the display are kept within it.
    {480, 854, -3, {1, 80, 71, 77, 18, 0, 0, 14}},
    {480, 854, 1000, {80, 1, 2, 0, 6, 0, 0, -2}},
    // Too narrow for a status cell beside the logo, too low for two rows.
    {12, 5, 0, {1, 2, 2, 0, 12, 0, 0, -7}},
    {0, 0, 0, {1, 1, 2, 0, 0, 0, -6, -12}},
};

TEST(TerminalLayout, ForDisplaySizesAndScales) {
    for (const layout_case_t &c : layout_cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " scale " << c.scale_setting);
        supervisor_terminal_layout_t l = supervisor_terminal_layout(c.width, c.height, 6, 12, c.scale_setting);
        const supervisor_terminal_layout_t &w = c.want;
        EXPECT_EQ(l.scale, w.scale);
        EXPECT_EQ(l.cols, w.cols);
        EXPECT_EQ(l.rows, w.rows);
        EXPECT_EQ(l.status_cells, w.status_cells);
        EXPECT_EQ(l.status_x, w.status_x);
        EXPECT_EQ(l.status_y, w.status_y);
        EXPECT_EQ(l.scroll_x, w.scroll_x);
        EXPECT_EQ(l.scroll_y, w.scroll_y);
    }
}

TEST_F(TerminalState, ConsoleTerminalStartAndStop) {
    supervisor_stop_terminal();
    ASSERT_FALSE(supervisor_terminal_started());
    supervisor_start_terminal(480, 854);
    ASSERT_TRUE(supervisor_terminal_started());
    displayio_tilegrid_t *area = supervisor_terminal.scroll_area;
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->width_in_tiles, 80);
    EXPECT_EQ(area->height_in_tiles, 70);
    EXPECT_EQ(area->y, 14);
    ASSERT_NE(supervisor_terminal.status_bar, nullptr);
    EXPECT_EQ(supervisor_terminal.status_bar->width_in_tiles, 77);
    EXPECT_EQ(tavelo_splash.scale, 1);
    const std::string text = "hi" + ESC + "]0;up" + ESC + "\\";
    common_hal_terminalio_terminal_write(&supervisor_terminal, reinterpret_cast<const uint8_t *>(text.data()),
                                         text.size());
    EXPECT_EQ(cells(area, 0).substr(0, 3), "hi ");
    EXPECT_EQ(cells(supervisor_terminal.status_bar, 0).substr(0, 3), "up ");
    // A start while started keeps the layout.
    supervisor_start_terminal(854, 480);
    EXPECT_EQ(supervisor_terminal.scroll_area->width_in_tiles, 80);

    supervisor_stop_terminal();
    EXPECT_FALSE(supervisor_terminal_started());
    EXPECT_FALSE(common_hal_terminalio_terminal_ready_to_tx(&supervisor_terminal));
    // What a program can still reach through TAVELO_TERMINAL is a hidden
    // one-tile grid, not the freed storage.
    EXPECT_TRUE(area->hidden);
    EXPECT_TRUE(area->inline_tiles);
    EXPECT_EQ(area->width_in_tiles * area->height_in_tiles, 1);
    EXPECT_EQ(common_hal_terminalio_terminal_write(&supervisor_terminal, reinterpret_cast<const uint8_t *>("x"), 1),
              1u);

    // Restarted for the turned panel: scale 2 and the layout of that size.
    supervisor_start_terminal(854, 480);
    EXPECT_EQ(tavelo_splash.scale, 2);
    EXPECT_EQ(supervisor_terminal.scroll_area->width_in_tiles, 71);
    EXPECT_EQ(supervisor_terminal.scroll_area->height_in_tiles, 19);
    EXPECT_FALSE(supervisor_terminal.scroll_area->hidden);
    supervisor_stop_terminal();
}

}  // namespace
