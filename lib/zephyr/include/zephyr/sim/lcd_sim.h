// zephyr/sim/lcd_sim.h: the simulated LCD: the RA8D1's graphics LCD
// controller (GLCDC) scanning a frame buffer at the start of the SDRAM out
// to the board's 480 x 854 MIPI-DSI panel. Simulator and tests only.
//
// The frame buffer holds the panel's pixels row by row, `pitch` bytes per
// row, in the current pixel format (the byte layouts in
// zephyr/drivers/display.h); the monochrome formats, which only test
// configurations use, keep one byte (0 or 1) per pixel. The panel shows the
// frame buffer as it is, black while blanked (it starts blanked).
//
// Under the power supply the frame buffer and the panel's state are shared
// with the supply process, which writes the image to --display FILE.png when
// the firmware's writes have settled (a refresh has completed), at most every
// SIM_LCD_PNG_INTERVAL_MS while writes keep coming, and when the simulator ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <zephyr/drivers/display.h>

constexpr uint16_t SIM_LCD_WIDTH = 480;
constexpr uint16_t SIM_LCD_HEIGHT = 854;
constexpr int64_t SIM_LCD_PNG_INTERVAL_MS = 1000;

// What the controller reports and accepts. The board's: 480 x 854, RGB_565
// current, RGB_565 / RGB_888 / ARGB_8888 supported, formats switchable.
struct sim_lcd_config {
    uint16_t width;
    uint16_t height;
    uint32_t supported_formats;  // display_pixel_format bits
    display_pixel_format current_format;
    uint32_t screen_info;        // display_screen_info bits
    bool set_format_supported;   // the driver provides set_pixel_format
    bool ready;                  // device_is_ready
};
sim_lcd_config sim_lcd_board_config();
// Reconfigures the controller (tests): clears the frame buffer, the write
// log and pending faults, and blanks the panel. width * height * 4 must fit
// the frame buffer block.
void sim_lcd_configure(const sim_lcd_config &config);

const device *sim_lcd_device();

// The panel now.
bool sim_lcd_blanked();
display_pixel_format sim_lcd_current_format();
// The 0xRRGGBB colour the panel shows at (x, y); 0 while blanked. Channels of
// fewer than 8 bits are widened by repeating their top bits (RGB565's red
// 0x1F becomes 0xFF), luminance and monochrome become grey.
uint32_t sim_lcd_rgb888(uint16_t x, uint16_t y);
// The whole panel as rows of R, G, B bytes.
std::vector<uint8_t> sim_lcd_image_rgb();
// The raw frame buffer and its row length in bytes.
const uint8_t *sim_lcd_frame();
size_t sim_lcd_pitch();

// Every write since the last clear, as the driver received it.
struct sim_lcd_write_record {
    uint16_t x, y, width, height;
    uint32_t buf_size;
    int result;
};
const std::vector<sim_lcd_write_record> &sim_lcd_writes();
void sim_lcd_clear_writes();
// The nth next write (1 = the very next) fails with `error` and changes nothing.
void sim_lcd_fail_nth_write(uint32_t n, int error);

// Power supply side (lib/zephyr/boot): share the frame buffer and the panel
// state with the firmware children (once, before the first start); then, with
// --display FILE.png, poll (every few tens of milliseconds) and write the
// final image when the simulator ends.
void sim_lcd_share_with_children();
void sim_lcd_supply_poll(int64_t now_ms);
void sim_lcd_supply_final();
