// shared-module/terminalio/Terminal.cpp: the terminal's state machine. Input
// is cut into units (one character, or one escape sequence, or the end of a
// title) and each unit is handled in turn; see Terminal.h for the model.
//
// Escape sequences understood, with n and m decimal numbers (absent: 0):
//   ESC [ n D      cursor n columns left, not past column 0
//   ESC [ n ; m H  cursor to screen row n, column m (from 1), within the area
//   ESC [ 2 J      clear the area; the cursor goes to the top-left corner
//   ESC [ K        clear from the cursor to the end of its row
//   ESC ] n ; ... ESC \   operating-system command n; for n = 0 (the window
//                  title) the text goes to the status bar
// ESC [ ? leaves the rest ("?25l" and so on) to be drawn as text; any other
// sequence is consumed without effect.
#include "shared-module/terminalio/Terminal.h"

#include <cstring>

#include "shared-module/fontio/BuiltinFont.h"

namespace {

constexpr uint8_t ESC = 0x1B;
constexpr uint16_t NO_GLYPH = 0xFFFF;
// The parser looks at the characters at offsets 0 to 11 after the ESC.
constexpr size_t ESCAPE_OFFSETS = TERMINALIO_SEQUENCE_MAX - 1;
constexpr uint32_t NOT_A_CHARACTER = 0xFFFFFFFF;

enum class unit_kind : uint8_t {
    character,  // `codepoint` (NOT_A_CHARACTER for a malformed byte)
    escape,     // a sequence outside a title: `command` and its arguments
    osc_end,    // ESC \ inside an operating-system command
};

struct unit_t {
    unit_kind kind;
    uint8_t len;  // bytes of input the unit takes
    uint32_t codepoint;
    uint8_t command;  // 0: a sequence without effect
    uint32_t arg[2];
};

// ---- Cutting the input into units ---------------------------------------------------

// The UTF-8 character at p; false when it is cut off by the end of the data.
// A malformed byte is a unit of its own that draws nothing.
bool utf8_unit(const uint8_t *p, size_t n, unit_t *u) {
    uint8_t lead = p[0];
    size_t extra = lead >= 0xF0 && lead < 0xF8 ? 3 : lead >= 0xE0 && lead < 0xF0 ? 2 : lead >= 0xC2 && lead < 0xE0 ? 1 : 0;
    u->kind = unit_kind::character;
    u->len = 1;
    if (lead < 0x80) {
        u->codepoint = lead;
        return true;
    }
    u->codepoint = NOT_A_CHARACTER;
    if (extra == 0) {
        return true;
    }
    uint32_t cp = lead & (0x3F >> extra);
    for (size_t k = 1; k <= extra; k++) {
        if (k >= n) {
            return false;
        }
        if ((p[k] & 0xC0) != 0x80) {
            return true;  // the lead byte alone is malformed; p[k] starts afresh
        }
        cp = (cp << 6) | (p[k] & 0x3F);
    }
    u->len = static_cast<uint8_t>(1 + extra);
    u->codepoint = cp;
    return true;
}

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// Reads digits from offset *k (counted from the character after the ESC) while
// below `limit`; false when the data ends first. Large numbers saturate.
bool read_number(const uint8_t *p, size_t n, size_t *k, size_t limit, uint32_t *value) {
    *value = 0;
    while (*k < limit) {
        if (1 + *k >= n) {
            return false;
        }
        uint8_t c = p[1 + *k];
        if (!is_digit(c)) {
            return true;
        }
        *value = *value > 100000000 ? 999999999 : *value * 10 + static_cast<uint32_t>(c - '0');
        (*k)++;
    }
    return true;
}

// The sequence starting with the ESC at p[0]; false when it is cut off.
bool escape_unit(const uint8_t *p, size_t n, unit_t *u) {
    u->kind = unit_kind::escape;
    u->command = 0;
    u->arg[0] = u->arg[1] = 0;
    u->len = 1;  // by default only the ESC is consumed
    if (n < 2) {
        return false;
    }
    uint8_t intro = p[1];
    if (intro != '[' && intro != ']') {
        return true;
    }
    size_t k = 1;
    if (!read_number(p, n, &k, 6, &u->arg[0])) {
        return false;
    }
    if (k == 6) {
        // Five digits and no command: the digits are consumed, to no effect.
        if (intro == '[') {
            u->len = 7;
        }
        return true;
    }
    uint8_t command = p[1 + k];
    if (intro == ']') {
        if (command == ';') {
            u->command = ']';
            u->len = static_cast<uint8_t>(2 + k);
        }
        return true;
    }
    if (command == '?') {
        u->len = 2;  // ESC [ go; what follows is drawn
        return true;
    }
    if (command == ';') {
        k++;
        if (!read_number(p, n, &k, ESCAPE_OFFSETS, &u->arg[1])) {
            return false;
        }
        if (k < ESCAPE_OFFSETS && p[1 + k] == ';') {
            uint32_t ignored;
            k++;
            if (!read_number(p, n, &k, ESCAPE_OFFSETS, &ignored)) {
                return false;
            }
        }
        if (k == ESCAPE_OFFSETS) {
            u->len = static_cast<uint8_t>(1 + ESCAPE_OFFSETS);  // no command in reach: no effect
            return true;
        }
        command = p[1 + k];
    }
    u->command = command;
    u->len = static_cast<uint8_t>(2 + k);
    return true;
}

// The next unit of p[0..n); false when the data ends inside it (then fewer
// than TERMINALIO_SEQUENCE_MAX bytes are left).
bool next_unit(const terminalio_terminal_obj_t *self, const uint8_t *p, size_t n, unit_t *u) {
    if (p[0] != ESC) {
        return utf8_unit(p, n, u);
    }
    if (!self->in_osc_command) {
        return escape_unit(p, n, u);
    }
    if (n < 2) {
        return false;
    }
    if (p[1] == '\\') {
        u->kind = unit_kind::osc_end;
        u->len = 2;
    } else {
        u->kind = unit_kind::character;
        u->len = 1;
        u->codepoint = ESC;
    }
    return true;
}

// ---- Cells --------------------------------------------------------------------------

displayio_tilegrid_t *grid_of(terminalio_terminal_obj_t *self, bool status_bar) {
    return status_bar ? self->status_bar : self->scroll_area;
}

// The tile of `codepoint`, or NO_GLYPH (also for a glyph the grid's bitmap
// does not hold).
uint16_t glyph_index(terminalio_terminal_obj_t *self, displayio_tilegrid_t *grid, uint32_t codepoint) {
    if (codepoint == NOT_A_CHARACTER) {
        return NO_GLYPH;
    }
    uint8_t index = fontio_builtinfont_get_glyph_index(om_obj_to_ptr<fontio_builtinfont_t>(self->font), codepoint);
    if (index == FONTIO_NO_GLYPH || index >= grid->tiles_in_bitmap) {
        return NO_GLYPH;
    }
    return index;
}

// One cell on, to the next row after the last column, to row 0 after the last row.
void wrap_cursor(uint16_t width, uint16_t height, uint16_t *x, uint16_t *y) {
    (*x)++;
    if (*x >= width) {
        *y = static_cast<uint16_t>(*y + 1);
        *x = static_cast<uint16_t>(*x % width);
    }
    if (*y >= height) {
        *y = static_cast<uint16_t>(*y % height);
    }
}

// Puts a character at the cursor of the scroll area or the status bar and
// advances; a character the font lacks is not drawn and does not move.
void set_tile(terminalio_terminal_obj_t *self, bool status_bar, uint32_t codepoint) {
    displayio_tilegrid_t *grid = grid_of(self, status_bar);
    uint16_t *x = status_bar ? &self->status_x : &self->cursor_x;
    uint16_t *y = status_bar ? &self->status_y : &self->cursor_y;
    uint16_t index = glyph_index(self, grid, codepoint);
    if (index == NO_GLYPH) {
        return;
    }
    common_hal_displayio_tilegrid_set_tile(grid, *x, *y, index);
    wrap_cursor(grid->width_in_tiles, grid->height_in_tiles, x, y);
}

// Every cell of the grid becomes a space (left as it is when the font has no
// space, so the fill always ends), and its cursor goes to (0, 0).
void set_all_tiles(terminalio_terminal_obj_t *self, bool status_bar) {
    displayio_tilegrid_t *grid = grid_of(self, status_bar);
    uint16_t space = glyph_index(self, grid, ' ');
    for (uint16_t y = 0; y < grid->height_in_tiles && space != NO_GLYPH; y++) {
        for (uint16_t x = 0; x < grid->width_in_tiles; x++) {
            common_hal_displayio_tilegrid_set_tile(grid, x, y, space);
        }
    }
    if (status_bar) {
        self->status_x = self->status_y = 0;
    } else {
        self->cursor_x = self->cursor_y = 0;
    }
}

// Spaces from column `from` to the end of grid row `row` of the scroll area.
void clear_row_from(terminalio_terminal_obj_t *self, uint16_t from, uint16_t row) {
    displayio_tilegrid_t *grid = self->scroll_area;
    uint16_t space = glyph_index(self, grid, ' ');
    for (uint16_t x = from; x < grid->width_in_tiles && space != NO_GLYPH; x++) {
        common_hal_displayio_tilegrid_set_tile(grid, x, row, space);
    }
}

// A grid may have been resized under a terminal made from Python (the
// console's own grids are, when the console terminal restarts): cursors
// outside it start again at its corner, so no write lands outside the tiles.
void keep_in_bounds(terminalio_terminal_obj_t *self) {
    displayio_tilegrid_t *area = self->scroll_area;
    if (self->cursor_x >= area->width_in_tiles || self->cursor_y >= area->height_in_tiles) {
        self->cursor_x = self->cursor_y = 0;
    }
    self->vt_scroll_end = static_cast<uint16_t>(area->height_in_tiles - 1);
    if (self->status_bar != nullptr &&
        (self->status_x >= self->status_bar->width_in_tiles || self->status_y >= self->status_bar->height_in_tiles)) {
        self->status_x = self->status_y = 0;
    }
}

// ---- Handling units -----------------------------------------------------------------

void run_escape(terminalio_terminal_obj_t *self, const unit_t &u, uint16_t *start_y) {
    displayio_tilegrid_t *area = self->scroll_area;
    uint16_t width = area->width_in_tiles;
    uint16_t height = area->height_in_tiles;
    switch (u.command) {
    case 'D':
        self->cursor_x = u.arg[0] >= self->cursor_x ? 0 : static_cast<uint16_t>(self->cursor_x - u.arg[0]);
        break;
    case 'H': {
        uint32_t row = u.arg[0] > 0 ? u.arg[0] - 1 : 0;
        uint32_t col = u.arg[1] > 0 ? u.arg[1] - 1 : 0;
        row = row < height ? row : height - 1u;
        col = col < width ? col : width - 1u;
        self->cursor_x = static_cast<uint16_t>(col);
        self->cursor_y = static_cast<uint16_t>((area->top_left_y + row) % height);
        *start_y = self->cursor_y;
        break;
    }
    case 'J':
        if (u.arg[0] == 2) {
            common_hal_displayio_tilegrid_set_top_left(area, 0, 0);
            set_all_tiles(self, false);
            *start_y = 0;
        }
        break;
    case 'K':
        clear_row_from(self, self->cursor_x, self->cursor_y);
        break;
    case ']':
        self->in_osc_command = true;
        self->osc_command = static_cast<uint16_t>(u.arg[0] > 0xFFFF ? 0xFFFF : u.arg[0]);
        break;
    default:
        break;
    }
}

// A character of an operating-system command: the title goes to the status
// bar, each title replacing the last; other commands are dropped.
void handle_osc(terminalio_terminal_obj_t *self, const unit_t &u) {
    if (u.kind == unit_kind::osc_end) {
        self->in_osc_command = false;
        self->status_x = self->status_y = 0;
        return;
    }
    if (self->osc_command != 0 || self->status_bar == nullptr ||
        self->status_y >= self->status_bar->height_in_tiles) {
        return;
    }
    if (self->status_x == 0 && self->status_y == 0) {
        set_all_tiles(self, true);
    }
    set_tile(self, true, u.codepoint);
}

void handle_character(terminalio_terminal_obj_t *self, uint32_t c) {
    if (c >= 32) {
        set_tile(self, false, c);
        return;
    }
    switch (c) {
    case '\b':
        if (self->cursor_x > 0) {
            self->cursor_x--;
        }
        break;
    case '\t':
        for (int i = 0; i < 4; i++) {
            set_tile(self, false, ' ');
        }
        break;
    case '\n':
        self->cursor_y++;
        break;
    case '\r':
        self->cursor_x = 0;
        break;
    default:
        break;  // other control characters draw nothing
    }
}

// After each unit outside a title: keep the cursor in the area, and scroll
// when it has just left the bottom screen row of the scroll region.
void wrap_and_scroll(terminalio_terminal_obj_t *self, uint16_t *start_y) {
    displayio_tilegrid_t *area = self->scroll_area;
    uint16_t width = area->width_in_tiles;
    uint16_t height = area->height_in_tiles;
    if (self->cursor_x >= width) {
        self->cursor_y++;
        self->cursor_x = static_cast<uint16_t>(self->cursor_x % width);
    }
    if (self->cursor_y >= height) {
        self->cursor_y = static_cast<uint16_t>(self->cursor_y % height);
    }
    uint16_t row_above = static_cast<uint16_t>((self->cursor_y + height - 1) % height);
    uint16_t bottom = static_cast<uint16_t>((area->top_left_y + self->vt_scroll_end) % height);
    if (self->cursor_y != *start_y && row_above == bottom) {
        if (self->vt_scroll_top == 0 && self->vt_scroll_end == height - 1) {
            common_hal_displayio_tilegrid_set_top_left(area, 0, static_cast<uint16_t>((self->cursor_y + 1) % height));
        }
        clear_row_from(self, 0, self->cursor_y);
        self->cursor_x = 0;
    }
    *start_y = self->cursor_y;
}

void handle_unit(terminalio_terminal_obj_t *self, const unit_t &u, uint16_t *start_y) {
    if (self->in_osc_command) {
        handle_osc(self, u);
        return;
    }
    if (u.kind == unit_kind::escape) {
        run_escape(self, u, start_y);
    } else {
        handle_character(self, u.codepoint);
    }
    wrap_and_scroll(self, start_y);
}

}  // namespace

void common_hal_terminalio_terminal_construct(terminalio_terminal_obj_t *self, displayio_tilegrid_t *scroll_area,
                                              om_obj_t font, displayio_tilegrid_t *status_bar) {
    self->font = font;
    self->scroll_area = scroll_area;
    self->status_bar = status_bar;
    self->cursor_x = self->cursor_y = 0;
    self->status_x = self->status_y = 0;
    self->first_row = 0;
    self->vt_scroll_top = 0;
    self->vt_scroll_end = static_cast<uint16_t>(scroll_area->height_in_tiles - 1);
    self->osc_command = 0;
    self->in_osc_command = false;
    self->pending_len = 0;
    set_all_tiles(self, false);
    if (status_bar != nullptr) {
        set_all_tiles(self, true);
    }
    // Grid row 0, where the cursor starts, becomes the bottom screen row.
    common_hal_displayio_tilegrid_set_top_left(scroll_area, 0, static_cast<uint16_t>(1 % scroll_area->height_in_tiles));
}

size_t common_hal_terminalio_terminal_write(terminalio_terminal_obj_t *self, const uint8_t *data, size_t len) {
    if (self->scroll_area == nullptr) {
        return len;
    }
    keep_in_bounds(self);
    uint16_t start_y = self->cursor_y;
    size_t i = 0;
    unit_t u;
    // First the unit the last write left unfinished, a byte at a time.
    while (self->pending_len > 0) {
        if (!next_unit(self, self->pending, self->pending_len, &u)) {
            if (i == len) {
                return len;
            }
            self->pending[self->pending_len++] = data[i++];
            continue;
        }
        handle_unit(self, u, &start_y);
        self->pending_len = static_cast<uint8_t>(self->pending_len - u.len);
        memmove(self->pending, self->pending + u.len, self->pending_len);
    }
    while (i < len) {
        if (!next_unit(self, data + i, len - i, &u)) {
            // Cut off: fewer bytes are left than the longest unit.
            self->pending_len = static_cast<uint8_t>(len - i);
            memcpy(self->pending, data + i, len - i);
            break;
        }
        handle_unit(self, u, &start_y);
        i += u.len;
    }
    return len;
}

uint16_t common_hal_terminalio_terminal_get_cursor_x(terminalio_terminal_obj_t *self) { return self->cursor_x; }

uint16_t common_hal_terminalio_terminal_get_cursor_y(terminalio_terminal_obj_t *self) { return self->cursor_y; }

bool common_hal_terminalio_terminal_ready_to_tx(terminalio_terminal_obj_t *self) {
    return self->scroll_area != nullptr;
}

void terminalio_terminal_clear_status_bar(terminalio_terminal_obj_t *self) {
    if (self->status_bar != nullptr) {
        set_all_tiles(self, true);
    }
}

void terminalio_terminal_stop(terminalio_terminal_obj_t *self) {
    self->scroll_area = nullptr;
    self->status_bar = nullptr;
    self->pending_len = 0;
}
