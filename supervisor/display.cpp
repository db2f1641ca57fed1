// supervisor/display.cpp: the console terminal on the display: the built-in
// root group, its three layers (the text area, the logo, the status line),
// and the terminal's start for a display size and its stop.
//
// Everything here is static storage or port heap, never the collected heap,
// so that it outlives every run. Invariants: the terminal is started exactly
// while `tile_storage` is set; while stopped both text grids are hidden 1 x 1
// grids with an inline tile, so that nothing a program reaches through
// TAVELO_TERMINAL can touch freed storage, and the terminal has no grids.
#include "supervisor/display.h"

#include <array>

#include "ports/zephyr/port.h"
#include "shared-bindings/displayio/__init__.h"
#include "shared-bindings/terminalio/__init__.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/displayio/Palette.h"
#include "shared-module/displayio/TileGrid.h"
#include "supervisor/settings.h"

namespace {

constexpr uint16_t LOGO_SIZE = 12;
// Below this many columns at scale 1 the text stays at scale 1; wider
// displays draw every glyph pixel 2 x 2.
constexpr uint16_t MAX_COLUMNS_AT_SCALE_1 = 120;

// ---- The logo: an umbrella, 4 bits per value, colour 0 transparent ------------------

constexpr const char *logo_art[LOGO_SIZE] = {
    "000011110000", "001122221100", "012225522210", "122255552221", "122555555221", "111111111111",
    "000003300000", "000004400000", "000004400000", "000004400000", "040004400000", "004444000000",
};
constexpr int LOGO_STRIDE_WORDS = (LOGO_SIZE * 4 + 31) / 32;

constexpr std::array<uint32_t, LOGO_STRIDE_WORDS * LOGO_SIZE> pack_logo() {
    std::array<uint32_t, LOGO_STRIDE_WORDS * LOGO_SIZE> words{};
    for (int y = 0; y < LOGO_SIZE; y++) {
        for (int x = 0; x < LOGO_SIZE; x++) {
            uint32_t value = static_cast<uint32_t>(logo_art[y][x] - '0');
            int byte = x / 2;
            uint32_t nibble = x % 2 == 0 ? value << 4 : value;  // first value in the top bits
            words[y * LOGO_STRIDE_WORDS + byte / 4] |= nibble << (8 * (byte % 4));
        }
    }
    return words;
}
constinit const std::array<uint32_t, LOGO_STRIDE_WORDS * LOGO_SIZE> logo_data = pack_logo();

constinit displayio_bitmap_t logo_bitmap = {
    {&displayio_bitmap_type}, LOGO_SIZE, LOGO_SIZE, const_cast<uint32_t *>(logo_data.data()), LOGO_STRIDE_WORDS,
    4, 1, 1, {0, 0, 0, 0, nullptr}, 0xF, true, false,
};

constexpr _displayio_color_t colour(uint32_t rgb, bool transparent = false) {
    return {rgb, nullptr, 0, 0, false, transparent};
}
constinit _displayio_color_t logo_colours[7] = {
    colour(0, true), colour(0x1B5E20), colour(0x43A047), colour(0xFFB300),
    colour(0x6D4C41), colour(0x1E88E5), colour(0xFFFFFF),
};
constinit displayio_palette_t logo_palette = {{&displayio_palette_type}, logo_colours, 7, false, false};

// ---- The text grids ---------------------------------------------------------------

constinit _displayio_color_t text_colours[2] = {colour(0x000000), colour(0xFFFFFF)};
constinit displayio_palette_t supervisor_terminal_color = {{&displayio_palette_type}, text_colours, 2, false, false};

// A layer of the splash group: in the group from the start, drawn through
// the group's transform. The text grids start stopped (hidden, 1 x 1).
constexpr displayio_tilegrid_t splash_layer(displayio_bitmap_t *bitmap, displayio_palette_t *palette,
                                            uint16_t size, bool hidden) {
    return {
        .base = {&displayio_tilegrid_type},
        .bitmap = bitmap,
        .pixel_shader = palette,
        .x = 0,
        .y = 0,
        .pixel_width = size,
        .pixel_height = size,
        .bitmap_width_in_tiles = 1,
        .tiles_in_bitmap = 1,
        .width_in_tiles = 1,
        .height_in_tiles = 1,
        .tile_width = size,
        .tile_height = size,
        .top_left_x = 0,
        .top_left_y = 0,
        .inline_tiles_data = {0, 0, 0, 0},
        .absolute_transform = &tavelo_splash.absolute_transform,
        .dirty_area = {0, 0, 0, 0, nullptr},
        .previous_area = {-1, -1, -1, -1, nullptr},
        .current_area = {0, 0, static_cast<int16_t>(size), static_cast<int16_t>(size), nullptr},
        .partial_change = false,
        .full_change = true,
        .moved = false,
        .inline_tiles = true,
        .in_group = true,
        .flip_x = false,
        .flip_y = false,
        .transpose_xy = false,
        .hidden = hidden,
        .hidden_by_parent = false,
        .rendered_hidden = false,
    };
}

constinit displayio_tilegrid_t supervisor_terminal_scroll_area_text_grid =
    splash_layer(&supervisor_terminal_font_bitmap, &supervisor_terminal_color, 12, true);
constinit displayio_tilegrid_t logo_grid = splash_layer(&logo_bitmap, &logo_palette, LOGO_SIZE, false);
constinit displayio_tilegrid_t supervisor_terminal_status_bar_text_grid =
    splash_layer(&supervisor_terminal_font_bitmap, &supervisor_terminal_color, 12, true);

om_obj_t splash_slots[4] = {&supervisor_terminal_scroll_area_text_grid, &logo_grid,
                            &supervisor_terminal_status_bar_text_grid, nullptr};
om_obj_list_t splash_members = {{&om_type_list}, 4, 3, splash_slots};

struct display_state_t {
    uint8_t *tile_storage;  // both grids' tiles, from the port heap; null while stopped
};
display_state_t display_state;

// Shows `cols` x `rows` glyph cells of the font at (x, y), over `tiles`.
void lay_out_grid(displayio_tilegrid_t *grid, uint16_t cols, uint16_t rows, int16_t x, int16_t y, uint8_t *tiles) {
    const fontio_builtinfont_t *font = &supervisor_terminal_font;
    uint16_t per_row = static_cast<uint16_t>(font->bitmap->width / font->width);
    grid->x = x;
    grid->y = y;
    grid->tile_width = font->width;
    grid->tile_height = font->height;
    grid->width_in_tiles = cols;
    grid->height_in_tiles = rows;
    grid->pixel_width = static_cast<uint16_t>(cols * font->width);
    grid->pixel_height = static_cast<uint16_t>(rows * font->height);
    grid->bitmap_width_in_tiles = per_row;
    grid->tiles_in_bitmap = per_row;
    grid->top_left_x = grid->top_left_y = 0;
    grid->inline_tiles = false;
    grid->tiles = tiles;
    grid->hidden = false;
    grid->rendered_hidden = false;
    grid->full_change = true;
    displayio_tilegrid_update_transform(grid, &tavelo_splash.absolute_transform);
}

// The stopped form of a text grid: one inline tile, hidden, so that its old
// area is erased at the next refresh.
void park_grid(displayio_tilegrid_t *grid) {
    grid->inline_tiles = true;
    grid->inline_tiles_data[0] = 0;
    grid->width_in_tiles = grid->height_in_tiles = 1;
    grid->pixel_width = grid->tile_width;
    grid->pixel_height = grid->tile_height;
    grid->top_left_x = grid->top_left_y = 0;
    grid->hidden = true;
    grid->rendered_hidden = false;
    displayio_tilegrid_update_transform(grid, &tavelo_splash.absolute_transform);
}

// The group is read-only to programs; the terminal sets its scale itself.
void set_splash_scale(uint16_t scale) {
    tavelo_splash.readonly = false;
    common_hal_displayio_group_set_scale(&tavelo_splash, scale);
    tavelo_splash.readonly = true;
}

int32_t scale_setting() {
    int32_t value = 0;
    if (settings_get_int("QUELLO_TERMINAL_SCALE", &value) != SETTINGS_OK) {
        return 0;
    }
    return value;
}

}  // namespace

displayio_group_t tavelo_splash = {
    {&displayio_group_type},
    &splash_members,
    {0, 0, 2, 2, 2, 0, 0, false, false, false},
    {0, 0, 0, 0, nullptr},
    0,
    0,
    2,
    false,
    false,
    false,
    false,
    true,
};

terminalio_terminal_obj_t supervisor_terminal = {
    .base = {&terminalio_terminal_type},
    .font = om_obj_from_ptr(&supervisor_terminal_font),
    .cursor_x = 0,
    .cursor_y = 0,
    .scroll_area = nullptr,
    .status_bar = nullptr,
    .status_x = 0,
    .status_y = 0,
    .first_row = 0,
    .vt_scroll_top = 0,
    .vt_scroll_end = 0,
    .osc_command = 0,
    .in_osc_command = false,
    .pending_len = 0,
    .pending = {},
};

supervisor_terminal_layout_t supervisor_terminal_layout(uint16_t width_px, uint16_t height_px, uint8_t glyph_width,
                                                        uint8_t glyph_height, int32_t scale_setting) {
    supervisor_terminal_layout_t l{};
    int32_t widest = width_px / glyph_width;
    l.scale = widest <= MAX_COLUMNS_AT_SCALE_1 ? 1 : 2;
    if (scale_setting != 0) {
        // A scale beyond one column's worth, or below 1, would leave no text
        // (or divide by zero): keep to what the display can show.
        int32_t most = widest > 1 ? widest : 1;
        l.scale = static_cast<uint16_t>(scale_setting < 1 ? 1 : scale_setting > most ? most : scale_setting);
    }
    int32_t w = width_px / l.scale;
    int32_t h = height_px / l.scale;
    int32_t cols = width_px / (glyph_width * l.scale);
    int32_t rows = height_px / (glyph_height * l.scale);
    l.cols = static_cast<uint16_t>(cols < 1 ? 1 : cols);
    l.rows = static_cast<uint16_t>(rows < 2 ? 2 : rows);
    // The status line fills the row right of the logo; a display too narrow
    // for one cell there gets none.
    int32_t status = (w - LOGO_SIZE - 1) / glyph_width;
    l.status_cells = static_cast<uint16_t>(status < 0 ? 0 : status > l.cols ? l.cols : status);
    l.status_x = static_cast<int16_t>(w - l.status_cells * glyph_width);
    l.status_y = static_cast<int16_t>(LOGO_SIZE - glyph_height);
    l.scroll_x = static_cast<int16_t>(w - l.cols * glyph_width);
    l.scroll_y = static_cast<int16_t>(h - (l.rows - 1) * glyph_height);
    return l;
}

void supervisor_start_terminal(uint16_t width_px, uint16_t height_px) {
    if (supervisor_terminal_started()) {
        return;
    }
    const fontio_builtinfont_t *font = &supervisor_terminal_font;
    supervisor_terminal_layout_t l =
        supervisor_terminal_layout(width_px, height_px, font->width, font->height, scale_setting());
    set_splash_scale(l.scale);
    // One byte per cell: the font has fewer than 256 glyphs, so the grids
    // read one-byte indices however many cells there are.
    size_t cells = static_cast<size_t>(l.cols) * l.rows;
    auto *storage = static_cast<uint8_t *>(port_malloc(cells, false));
    if (storage == nullptr) {
        return;
    }
    display_state.tile_storage = storage;
    displayio_tilegrid_t *status = nullptr;
    if (l.status_cells > 0) {
        status = &supervisor_terminal_status_bar_text_grid;
        lay_out_grid(status, l.status_cells, 1, l.status_x, l.status_y, storage);
    }
    lay_out_grid(&supervisor_terminal_scroll_area_text_grid, l.cols, static_cast<uint16_t>(l.rows - 1), l.scroll_x,
                 l.scroll_y, storage + l.cols);
    common_hal_terminalio_terminal_construct(&supervisor_terminal, &supervisor_terminal_scroll_area_text_grid,
                                             om_obj_from_ptr(font), status);
}

void supervisor_stop_terminal() {
    if (!supervisor_terminal_started()) {
        return;
    }
    terminalio_terminal_stop(&supervisor_terminal);
    park_grid(&supervisor_terminal_scroll_area_text_grid);
    park_grid(&supervisor_terminal_status_bar_text_grid);
    port_free(display_state.tile_storage);
    display_state.tile_storage = nullptr;
}

bool supervisor_terminal_started() { return display_state.tile_storage != nullptr; }

void supervisor_terminal_clear_status_bar() { terminalio_terminal_clear_status_bar(&supervisor_terminal); }
