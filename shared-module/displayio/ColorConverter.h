// shared-module/displayio/ColorConverter.h: displayio.ColorConverter, which
// turns packed colours of an input colour space into display pixels, and the
// conversion of a 24-bit colour to a display's colour space that every pixel
// shader ends with.
#pragma once

#include "py/obj.h"
#include "shared-module/displayio/colorspace.h"

struct displayio_colorconverter_t {
    om_obj_base_t base;
    bool dither;
    uint8_t input_colorspace;  // a displayio_colorspace_t
    // The converter's own output for convert(): RGB565 in processor order.
    _displayio_colorspace_t output_colorspace;
    bool has_transparent_color;
    uint32_t transparent_color;
    const _displayio_colorspace_t *cached_colorspace;
    uint32_t cached_input_pixel;
    uint32_t cached_output_color;
};

void common_hal_displayio_colorconverter_construct(displayio_colorconverter_t *self, bool dither,
                                                   displayio_colorspace_t input_colorspace);
// The converter's own conversion (to RGB565) of one colour.
uint32_t common_hal_displayio_colorconverter_convert(displayio_colorconverter_t *self, uint32_t input_color);
void common_hal_displayio_colorconverter_set_dither(displayio_colorconverter_t *self, bool dither);
bool common_hal_displayio_colorconverter_get_dither(displayio_colorconverter_t *self);
// False when another colour is already transparent.
bool common_hal_displayio_colorconverter_make_transparent(displayio_colorconverter_t *self, uint32_t color);
void common_hal_displayio_colorconverter_make_opaque(displayio_colorconverter_t *self, uint32_t color);

// The shader step of a tile grid.
void displayio_colorconverter_convert(displayio_colorconverter_t *self, const _displayio_colorspace_t *colorspace,
                                      const displayio_input_pixel_t *input, displayio_output_pixel_t *output);
bool displayio_colorconverter_needs_refresh(displayio_colorconverter_t *self);
void displayio_colorconverter_finish_refresh(displayio_colorconverter_t *self);

// input->pixel, a 0xRRGGBB colour, in `colorspace`.
void displayio_convert_color(const _displayio_colorspace_t *colorspace, bool dither,
                             const displayio_input_pixel_t *input, displayio_output_pixel_t *output);
// A packed colour of an input colour space as 0xRRGGBB.
uint32_t displayio_colorconverter_to_rgb888(displayio_colorspace_t input_colorspace, uint32_t pixel);

uint16_t displayio_colorconverter_compute_rgb565(uint32_t color_rgb888);
uint8_t displayio_colorconverter_compute_rgb332(uint32_t color_rgb888);
uint8_t displayio_colorconverter_compute_rgbd(uint32_t color_rgb888);
uint8_t displayio_colorconverter_compute_luma(uint32_t color_rgb888);
uint8_t displayio_colorconverter_compute_chroma(uint32_t color_rgb888);
uint8_t displayio_colorconverter_compute_hue(uint32_t color_rgb888);
uint8_t displayio_colorconverter_compute_sixcolor(uint32_t color_rgb888);
uint8_t displayio_colorconverter_compute_sevencolor(uint32_t color_rgb888);
void displayio_colorconverter_compute_tricolor(const _displayio_colorspace_t *colorspace, uint8_t pixel_hue,
                                               uint32_t *color);
void displayio_colorconverter_compute_fourcolor(const _displayio_colorspace_t *colorspace, uint8_t pixel_hue,
                                                uint32_t *color);
// The dithering noise at (x, y), 0 to 255.
uint32_t displayio_colorconverter_dither_noise_2(uint32_t x, uint32_t y);
