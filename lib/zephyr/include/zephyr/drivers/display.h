// zephyr/drivers/display.h: display devices. A display controller shows a
// frame of pixels in one pixel format; `display_write` copies a rectangle of
// pixels, laid out row by row in the current format with `pitch` pixels per
// row, to position (x, y) of the frame. Results are 0 or a negative error
// number (-EINVAL for a rectangle outside the frame or a short buffer,
// -ENOTSUP for a format the controller cannot take, -EIO for a device
// failure); a call the driver does not provide gives -ENOSYS.
#pragma once

#include <cstddef>
#include <cstdint>

#include <zephyr/device.h>

// Pixel formats, as bits of display_capabilities.supported_pixel_formats.
enum display_pixel_format : uint32_t {
    PIXEL_FORMAT_RGB_888 = 1u << 0,    // 3 bytes: B, G, R (the 0xRRGGBB value, lowest byte first)
    PIXEL_FORMAT_MONO01 = 1u << 1,     // 1 bit, 0 is black
    PIXEL_FORMAT_MONO10 = 1u << 2,     // 1 bit, 1 is black
    PIXEL_FORMAT_ARGB_8888 = 1u << 3,  // 4 bytes: the 0xAARRGGBB value, lowest byte first
    PIXEL_FORMAT_RGB_565 = 1u << 4,    // 2 bytes: the RGB565 value, lowest byte first
    PIXEL_FORMAT_RGB_565X = 1u << 5,   // 2 bytes: the RGB565 value, highest byte first
    PIXEL_FORMAT_L_8 = 1u << 6,        // 1 byte of luminance
    PIXEL_FORMAT_AL_88 = 1u << 7,      // 2 bytes: luminance, then alpha
};

// Bits of display_capabilities.screen_info.
enum display_screen_info : uint32_t {
    // Monochrome: each byte holds 8 pixels of one column, top pixel in bit 0
    // (or bit 7 with MSB_FIRST), rather than 8 pixels of one row.
    SCREEN_INFO_MONO_VTILED = 1u << 0,
    // Monochrome: the first pixel of a byte is its most significant bit.
    SCREEN_INFO_MONO_MSB_FIRST = 1u << 1,
};

enum display_orientation : uint32_t {
    DISPLAY_ORIENTATION_NORMAL,
    DISPLAY_ORIENTATION_ROTATED_90,
    DISPLAY_ORIENTATION_ROTATED_180,
    DISPLAY_ORIENTATION_ROTATED_270,
};

struct display_capabilities {
    uint16_t x_resolution;
    uint16_t y_resolution;
    uint32_t supported_pixel_formats;
    uint32_t screen_info;
    display_pixel_format current_pixel_format;
    display_orientation current_orientation;
};

// The pixels handed to display_write: buf_size bytes, width x height pixels,
// pitch pixels from one row's start to the next; frame_incomplete is set when
// more writes of the same frame follow.
struct display_buffer_descriptor {
    uint32_t buf_size;
    uint16_t width;
    uint16_t height;
    uint16_t pitch;
    bool frame_incomplete;
};

// The driver interface behind a display device's `api`; absent calls are null.
struct display_driver_api {
    int (*blanking_on)(const device *dev);
    int (*blanking_off)(const device *dev);
    int (*write)(const device *dev, uint16_t x, uint16_t y, const display_buffer_descriptor *desc,
                 const void *buf);
    void (*get_capabilities)(const device *dev, display_capabilities *caps);
    int (*set_pixel_format)(const device *dev, display_pixel_format format);
};

int display_write(const device *dev, uint16_t x, uint16_t y, const display_buffer_descriptor *desc,
                  const void *buf);
void display_get_capabilities(const device *dev, display_capabilities *caps);
int display_set_pixel_format(const device *dev, display_pixel_format format);
int display_blanking_on(const device *dev);
int display_blanking_off(const device *dev);

