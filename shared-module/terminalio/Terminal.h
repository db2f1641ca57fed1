// shared-module/terminalio/Terminal.h: terminalio.Terminal, a text terminal
// drawn into tile grids: a scroll area with a cursor, wrapping and scrolling,
// a few escape sequences, and an optional one-line status bar that shows the
// text of the window-title sequence (ESC ] 0 ; text ESC \).
//
// The cursor is kept in grid rows, not screen rows: the scroll area wraps,
// screen row r shows grid row (top_left_y + r) mod height, and scrolling
// moves top_left_y instead of copying tiles. A new terminal starts with grid
// row 0, where the cursor is, as the bottom screen row.
//
// Input is UTF-8 with escape sequences. A character or sequence cut off by
// the end of one write is kept (`pending`) and finished by the next, so the
// console may hand the terminal its bytes one at a time; nothing past the
// data of a write is ever read.
#pragma once

#include "py/obj.h"
#include "shared-module/displayio/TileGrid.h"

// The longest sequence: ESC and the twelve characters the parser looks at.
constexpr size_t TERMINALIO_SEQUENCE_MAX = 13;

struct terminalio_terminal_obj_t {
    om_obj_base_t base;
    om_obj_t font;  // the native fontio.BuiltinFont
    uint16_t cursor_x;
    uint16_t cursor_y;
    displayio_tilegrid_t *scroll_area;  // null while stopped
    displayio_tilegrid_t *status_bar;   // null for none
    uint16_t status_x;
    uint16_t status_y;
    uint16_t first_row;
    uint16_t vt_scroll_top;  // the scroll region in screen rows: the whole area
    uint16_t vt_scroll_end;
    uint16_t osc_command;  // the operating-system command being received
    bool in_osc_command;
    uint8_t pending_len;
    uint8_t pending[TERMINALIO_SEQUENCE_MAX];
};

// The caller has checked the arguments: the scroll area holds at least two
// tiles and the font is a BuiltinFont. Fills both areas with spaces.
void common_hal_terminalio_terminal_construct(terminalio_terminal_obj_t *self, displayio_tilegrid_t *scroll_area,
                                              om_obj_t font, displayio_tilegrid_t *status_bar);
// Draws the bytes; answers how many were consumed (all of them; a stopped
// terminal drops them).
size_t common_hal_terminalio_terminal_write(terminalio_terminal_obj_t *self, const uint8_t *data, size_t len);
uint16_t common_hal_terminalio_terminal_get_cursor_x(terminalio_terminal_obj_t *self);
uint16_t common_hal_terminalio_terminal_get_cursor_y(terminalio_terminal_obj_t *self);
bool common_hal_terminalio_terminal_ready_to_tx(terminalio_terminal_obj_t *self);
// Blanks the status bar (when there is one) and puts its cursor at its start.
void terminalio_terminal_clear_status_bar(terminalio_terminal_obj_t *self);
// Detaches the grids: later writes are dropped.
void terminalio_terminal_stop(terminalio_terminal_obj_t *self);
