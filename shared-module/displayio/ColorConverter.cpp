// shared-module/displayio/ColorConverter.cpp: colour arithmetic on 8-bit
// channels, the output conversion to a display's colour space (with optional
// ordered noise for dithering), and the ColorConverter shader with its
// one-entry cache. Dithered results depend on the position and are never
// cached.
#include "shared-module/displayio/ColorConverter.h"

namespace {

// Converts packed colours to display pixels in two steps: an input colour becomes 0xRRGGBB, then
// displayio_convert_color reduces that to the depth and kind of the display. Luma, chroma and hue,
// computed with integers, choose the pixel codes for displays with few colours. The converter
// object wraps both steps, testing its transparent colour first and its cached result second.
// Failure to produce a pixel is reported by clearing the output's opaque flag, not by raising.
constexpr uint32_t red(uint32_t c) { return (c >> 16) & 0xFF; }
constexpr uint32_t green(uint32_t c) { return (c >> 8) & 0xFF; }
constexpr uint32_t blue(uint32_t c) { return c & 0xFF; }

uint32_t swap_bytes16(uint32_t v) { return ((v & 0xFF) << 8) | ((v >> 8) & 0xFF); }

// Repeats the top bits in the low ones so that the full range is reached: 31 becomes 248 | 7 = 255
// and 0 stays 0.
uint32_t widen5(uint32_t field) { return (field << 3) | (field >> 2); }

// Whether hue h lies within 10 units of H, going round the 240-unit circle.
bool hue_near(int h, int H) {
    // The outer tests handle the wrap: h = 235 and H = 5 give d = -230, a distance of 10 round the
    // circle, so they count as near.
    int d = H - h;
    return (d >= -10 && d <= 10) || d <= -220 || d >= 220;
}

// A fixed hash, so the same n gives the same noise on each refresh. The unsigned products wrap by
// design of the type, and the 31 bits kept are scaled to 0 to 255.
uint32_t noise1(uint32_t n) {
    n ^= n >> 13;
    uint32_t v = (n * (n * n * 60493u + 19990303u) + 1376312589u) & 0x7FFFFFFFu;
    float f = static_cast<float>(v) / 2147483648.0f * 255.0f;
    return static_cast<uint32_t>(f);
}

// Needed after noise is added: 250 + 7 = 257 would otherwise carry into the neighbouring channel.
uint32_t cap255(uint32_t v) { return v > 255 ? 255 : v; }

}  // namespace

// Folds the position into one seed, so the noise depends on nothing but x and y.
uint32_t displayio_colorconverter_dither_noise_2(uint32_t x, uint32_t y) { return noise1(x + y * 65535u); }

// Drops the low 3, 2 and 3 bits of red, green and blue: 0xFF8000 becomes 31, 32 and 0, packed as
// 0xFC00.
uint16_t displayio_colorconverter_compute_rgb565(uint32_t c) {
    return static_cast<uint16_t>((red(c) >> 3) << 11 | (green(c) >> 2) << 5 | (blue(c) >> 3));
}

uint8_t displayio_colorconverter_compute_rgb332(uint32_t c) {
    return static_cast<uint8_t>((red(c) >> 5) << 5 | (green(c) >> 5) << 2 | (blue(c) >> 6));
}

// Keeps the top bit of each channel in bits 3, 2 and 1 and leaves bit 0 clear: 0xFF0080 gives 8 +
// 2 = 10.
uint8_t displayio_colorconverter_compute_rgbd(uint32_t c) {
    return static_cast<uint8_t>((red(c) >> 7) << 3 | (green(c) >> 7) << 2 | (blue(c) >> 7) << 1);
}

// The weights add up to 255, so white gives exactly 255 and the result fits a byte; pure green
// gives 182.
uint8_t displayio_colorconverter_compute_luma(uint32_t c) {
    return static_cast<uint8_t>((19 * red(c) + 182 * green(c) + 54 * blue(c)) / 255);
}

uint8_t displayio_colorconverter_compute_chroma(uint32_t c) {
    uint32_t r = red(c), g = green(c), b = blue(c);
    uint32_t max = r > g ? (r > b ? r : b) : (g > b ? g : b);
    uint32_t min = r < g ? (r < b ? r : b) : (g < b ? g : b);
    return static_cast<uint8_t>(max - min);
}

// Measures hue on a circle of 240 units, which fits a byte: red is 0, yellow 40, green 80 and blue
// 160.
uint8_t displayio_colorconverter_compute_hue(uint32_t c) {
    int r = static_cast<int>(red(c)), g = static_cast<int>(green(c)), b = static_cast<int>(blue(c));
    int max = r > g ? (r > b ? r : b) : (g > b ? g : b);
    int chroma = displayio_colorconverter_compute_chroma(c);
    // A grey has no hue and would divide by zero below. It returns 0, the same as red, so callers
    // use chroma to tell them apart.
    if (chroma == 0) {
        return 0;
    }
    int hue;
    if (max == r) {
        hue = 40 * (g - b) / chroma;
    } else if (max == g) {
        hue = 40 * (b - r + 2 * chroma) / chroma;
    } else {
        hue = 40 * (r - g + 4 * chroma) / chroma;
    }
    // The remainder keeps its sign in C++: magenta gives -40 here, and adding 240 makes it 200.
    hue %= 240;
    if (hue < 0) {
        hue += 240;
    }
    return static_cast<uint8_t>(hue);
}

uint8_t displayio_colorconverter_compute_sixcolor(uint32_t c) {
    // Weakly coloured pixels are chosen by brightness alone: luma below 128 gives 0, otherwise 1.
    if (displayio_colorconverter_compute_chroma(c) < 64) {
        return (displayio_colorconverter_compute_luma(c) >> 7) & 1;
    }
    uint8_t hue = displayio_colorconverter_compute_hue(c);
    // Code 3 appears at both ends because the hues around red straddle 0. Yellow at 40 gives 2,
    // green at 80 gives 6 and blue at 160 gives 5.
    return hue < 10 ? 3 : hue < 63 ? 2 : hue < 127 ? 6 : hue < 212 ? 5 : 3;
}

uint8_t displayio_colorconverter_compute_sevencolor(uint32_t c) {
    if (displayio_colorconverter_compute_chroma(c) < 64) {
        return (displayio_colorconverter_compute_luma(c) >> 7) & 1;
    }
    uint8_t hue = displayio_colorconverter_compute_hue(c);
    // Differs from the six-colour choice by its codes and by an extra band from 10 to 30: 0xFF8000
    // has hue 40 * 128 / 255 = 20 and gives 6.
    return hue < 10 ? 4 : hue <= 30 ? 6 : hue < 63 ? 5 : hue < 127 ? 2 : hue < 212 ? 3 : 4;
}

void displayio_colorconverter_compute_tricolor(const _displayio_colorspace_t *cs, uint8_t pixel_hue,
                                               uint32_t *color) {
    // With grayscale set, a matching hue is forced to 0 and other pixels keep the value passed in.
    // Without it the result is a plain mask, 1 for a match and 0 otherwise.
    if (hue_near(pixel_hue, cs->tricolor_hue)) {
        *color = cs->grayscale ? 0 : 1;
    } else if (!cs->grayscale) {
        *color = 0;
    }
}

void displayio_colorconverter_compute_fourcolor(const _displayio_colorspace_t *cs, uint8_t pixel_hue,
                                                uint32_t *color) {
    // With neither hue near, the value passed in stays. The second test runs last, so
    // fourcolor_hue wins when both match.
    if (hue_near(pixel_hue, cs->tricolor_hue)) {
        *color = 2;
    }
    if (hue_near(pixel_hue, cs->fourcolor_hue)) {
        *color = 3;
    }
}

uint32_t displayio_colorconverter_to_rgb888(displayio_colorspace_t space, uint32_t pixel) {
    switch (space) {
    case DISPLAYIO_COLORSPACE_RGB565_SWAPPED:
    case DISPLAYIO_COLORSPACE_RGB555_SWAPPED:
    case DISPLAYIO_COLORSPACE_BGR565_SWAPPED:
    case DISPLAYIO_COLORSPACE_BGR555_SWAPPED:
        // Restores processor order first, so that the swapped spaces can share the unpacking cases
        // below.
        pixel = swap_bytes16(pixel);
        break;
    default:
        break;
    }
    uint32_t r, g, b;
    switch (space) {
    case DISPLAYIO_COLORSPACE_RGB565:
    case DISPLAYIO_COLORSPACE_RGB565_SWAPPED:
        // The 565 fields are shifted without filling their low bits, so 0xFFFF becomes 0xF8FCF8,
        // while the 555 cases widen full white to 0xFFFFFF.
        r = ((pixel >> 11) & 0x1F) << 3;
        g = ((pixel >> 5) & 0x3F) << 2;
        b = (pixel & 0x1F) << 3;
        break;
    case DISPLAYIO_COLORSPACE_RGB555:
    case DISPLAYIO_COLORSPACE_RGB555_SWAPPED:
        r = widen5((pixel >> 10) & 0x1F);
        g = widen5((pixel >> 5) & 0x1F);
        b = widen5(pixel & 0x1F);
        break;
    case DISPLAYIO_COLORSPACE_BGR565:
    case DISPLAYIO_COLORSPACE_BGR565_SWAPPED:
        b = ((pixel >> 11) & 0x1F) << 3;
        g = ((pixel >> 5) & 0x3F) << 2;
        r = (pixel & 0x1F) << 3;
        break;
    case DISPLAYIO_COLORSPACE_BGR555:
    case DISPLAYIO_COLORSPACE_BGR555_SWAPPED:
        b = widen5((pixel >> 10) & 0x1F);
        g = widen5((pixel >> 5) & 0x1F);
        r = widen5(pixel & 0x1F);
        break;
    case DISPLAYIO_COLORSPACE_L8:
        r = g = b = pixel & 0xFF;
        break;
    default:  // RGB888 and unknown codes
        // Returned whole, including any bits above the low 24; displayio_convert_color masks those
        // off.
        return pixel;
    }
    return r << 16 | g << 8 | b;
}

void displayio_convert_color(const _displayio_colorspace_t *cs, bool dither, const displayio_input_pixel_t *input,
                             displayio_output_pixel_t *output) {
    uint32_t c = input->pixel & 0xFFFFFF;
    if (dither) {
        // The offsets of 33 give each channel its own noise, so the channels do not all shift
        // together.
        uint32_t nr = displayio_colorconverter_dither_noise_2(input->tile_x, input->tile_y);
        uint32_t ng = displayio_colorconverter_dither_noise_2(input->tile_x + 33, input->tile_y);
        uint32_t nb = displayio_colorconverter_dither_noise_2(input->tile_x, input->tile_y + 33);
        uint32_t mr, mg, mb;
        // The noise covers just the bits RGB565 drops: three for red and blue, two for green.
        if (cs->depth == 16) {
            mr = 7, mg = 3, mb = 7;
        } else {
            // Noise shrinks as depth grows: up to 127 at depth 1, up to 15 at depth 4 and none
            // from depth 8.
            mr = mg = mb = cs->depth < 8 ? 0xFFu >> cs->depth : 0;
        }
        c = cap255(red(c) + (nr & mr)) << 16 | cap255(green(c) + (ng & mg)) << 8 | cap255(blue(c) + (nb & mb));
    }
    output->opaque = true;
    // Decided before the flags below, so a 16-bit display gets RGB565 whatever its grayscale,
    // tricolor or fourcolor settings.
    if (cs->depth == 16) {
        uint32_t p = displayio_colorconverter_compute_rgb565(c);
        output->pixel = cs->reverse_bytes_in_word ? swap_bytes16(p) : p;
        return;
    }
    if (cs->tricolor || cs->fourcolor) {
        // The shift requires a depth of at most 8 here; at depth 1 it keeps only the top bit of
        // luma.
        uint32_t pixel = displayio_colorconverter_compute_luma(c) >> (8 - cs->depth);
        uint8_t chroma = displayio_colorconverter_compute_chroma(c);
        uint8_t hue = displayio_colorconverter_compute_hue(c);
        if (cs->tricolor) {
            // Near-greys have no dependable hue, so they skip the match: the grayscale plane keeps
            // their luma and the colour plane gets 0.
            if (chroma > 16) {
                displayio_colorconverter_compute_tricolor(cs, hue, &pixel);
            } else if (!cs->grayscale) {
                pixel = 0;
            }
        } else {
            // At depth 2 this turns luma levels 0 to 3 into 0 or 1, leaving 2 and 3 free for the
            // two highlight colours.
            pixel >>= 1;
            if (chroma > 16) {
                displayio_colorconverter_compute_fourcolor(cs, hue, &pixel);
            }
        }
        output->pixel = pixel;
        return;
    }
    if (cs->grayscale) {
        if (cs->depth <= 8) {
            // grayscale_bit selects which luma bits to output: luma 200 with bit 6 and depth 2
            // gives 200 >> 6 = 3.
            output->pixel = (displayio_colorconverter_compute_luma(c) >> cs->grayscale_bit) & ((1u << cs->depth) - 1);
        } else if (cs->depth == 24 || cs->depth == 32) {
            output->pixel = c;
        } else {
            output->opaque = false;
        }
        return;
    }
    switch (cs->depth) {
    case 4:
        // sixcolor takes precedence when both flags are set; with neither, the pixel is one bit
        // per channel.
        output->pixel = cs->sixcolor     ? displayio_colorconverter_compute_sixcolor(c)
                        : cs->sevencolor ? displayio_colorconverter_compute_sevencolor(c)
                                         : displayio_colorconverter_compute_rgbd(c);
        return;
    case 8:
        output->pixel = displayio_colorconverter_compute_rgb332(c);
        return;
    case 24:
    case 32:
        output->pixel = c;
        return;
    default:
        output->opaque = false;
        return;
    }
}

void common_hal_displayio_colorconverter_construct(displayio_colorconverter_t *self, bool dither,
                                                   displayio_colorspace_t input_colorspace) {
    self->dither = dither;
    self->input_colorspace = input_colorspace;
    self->output_colorspace = {};
    self->output_colorspace.depth = 16;
    self->has_transparent_color = false;
    self->transparent_color = 0;
    // A null colour space marks the cache as empty, so the other cache fields need no starting
    // value.
    self->cached_colorspace = nullptr;
}

void displayio_colorconverter_convert(displayio_colorconverter_t *self, const _displayio_colorspace_t *colorspace,
                                      const displayio_input_pixel_t *input, displayio_output_pixel_t *output) {
    uint32_t raw = input->pixel;
    // Compares the raw input, before unpacking, so the transparent colour must be given in the
    // input colour space. output->pixel is left unset.
    if (self->has_transparent_color && raw == self->transparent_color) {
        output->opaque = false;
        return;
    }
    if (!self->dither && self->cached_colorspace == colorspace && self->cached_input_pixel == raw) {
        output->pixel = self->cached_output_color;
        output->opaque = true;
        return;
    }
    // A copy keeps the tile position for the noise while the caller's pixel stays unchanged.
    displayio_input_pixel_t rgb = *input;
    rgb.pixel = displayio_colorconverter_to_rgb888(static_cast<displayio_colorspace_t>(self->input_colorspace), raw);
    displayio_convert_color(colorspace, self->dither, &rgb, output);
    // A cache hit reports opaque without further tests, so only opaque results may be stored.
    if (!self->dither && output->opaque) {
        self->cached_colorspace = colorspace;
        self->cached_input_pixel = raw;
        self->cached_output_color = output->pixel;
    }
}

uint32_t common_hal_displayio_colorconverter_convert(displayio_colorconverter_t *self, uint32_t input_color) {
    displayio_input_pixel_t in = {};
    in.pixel = input_color;
    // The pixel starts at 0 because the conversion may leave it unset; a transparent colour
    // therefore returns 0.
    displayio_output_pixel_t out = {0, true};
    displayio_colorconverter_convert(self, &self->output_colorspace, &in, &out);
    return out.pixel;
}

void common_hal_displayio_colorconverter_set_dither(displayio_colorconverter_t *self, bool dither) {
    // The cache may stay: its entry was made without dithering, is ignored while dithering is on
    // and applies again afterwards.
    self->dither = dither;
}

bool common_hal_displayio_colorconverter_get_dither(displayio_colorconverter_t *self) { return self->dither; }

bool common_hal_displayio_colorconverter_make_transparent(displayio_colorconverter_t *self, uint32_t color) {
    // Refuses even the colour already set; make_opaque has to come first. The cache needs no
    // clearing, since transparency is tested ahead of it.
    if (self->has_transparent_color) {
        return false;
    }
    self->has_transparent_color = true;
    self->transparent_color = color;
    return true;
}

void common_hal_displayio_colorconverter_make_opaque(displayio_colorconverter_t *self, uint32_t) {
    // The colour argument is ignored: whichever colour was transparent becomes opaque.
    self->has_transparent_color = false;
}

bool displayio_colorconverter_needs_refresh(displayio_colorconverter_t *) { return false; }

void displayio_colorconverter_finish_refresh(displayio_colorconverter_t *) {}
