// supervisor/display.h: the supervisor's side of the display: the console
// terminal drawn on the board display, its built-in font, and the built-in
// root group TAVELO_TERMINAL (read-only; every display shows it until a
// program sets another root group, and again after each run). The group
// holds, bottom first, the terminal's text area, a 12 x 12 logo at (0, 0)
// and the status line to the right of the logo.
#pragma once

#include <cstdint>

#include "shared-module/displayio/Group.h"
#include "shared-module/fontio/BuiltinFont.h"
#include "shared-module/terminalio/Terminal.h"

extern displayio_group_t tavelo_splash;
// The console terminal: every console byte is written to it.
extern terminalio_terminal_obj_t supervisor_terminal;
// The built-in 6 x 12 font (terminalio.FONT) and its glyph bitmap.
extern const fontio_builtinfont_t supervisor_terminal_font;
extern displayio_bitmap_t supervisor_terminal_font_bitmap;

// Lays the terminal out for a display of width_px x height_px pixels, with
// its tile storage from the port heap; nothing when it is already started.
// Without storage the terminal stays stopped.
void supervisor_start_terminal(uint16_t width_px, uint16_t height_px);
// Frees the tile storage; later console output is dropped by the terminal.
void supervisor_stop_terminal();
// True while the terminal has its tile storage.
bool supervisor_terminal_started();
// Blanks the status line (for the status bar's switches).
void supervisor_terminal_clear_status_bar();

// Where the terminal's pieces go on a display, in the group's (unscaled)
// pixels. `scale_setting` is QUELLO_TERMINAL_SCALE, 0 when not set.
struct supervisor_terminal_layout_t {
    uint16_t scale;
    uint16_t cols;          // text columns
    uint16_t rows;          // text rows, the status line's included (at least 2)
    uint16_t status_cells;  // 0: no room for a status line
    int16_t status_x, status_y;
    int16_t scroll_x, scroll_y;  // the text area: cols x (rows - 1) cells
};
supervisor_terminal_layout_t supervisor_terminal_layout(uint16_t width_px, uint16_t height_px, uint8_t glyph_width,
                                                        uint8_t glyph_height, int32_t scale_setting);
