// shared-module/displayio/Palette.cpp: palette entries and their cache. A
// cached value applies only to the colour space it was made for, with the
// same grayscale bit and flag: a display may change those between passes
// (e-paper planes), and a stale grey level would then be drawn.
#include "shared-module/displayio/Palette.h"

#include "py/misc.h"
#include "shared-module/displayio/ColorConverter.h"

// The entry count is fixed here. Apart from displayio_palette_get_color, the functions below use
// an index unchecked, so callers must keep it below color_count.
void common_hal_displayio_palette_construct(displayio_palette_t *self, uint32_t color_count, bool dither) {
    self->color_count = color_count;
    self->colors = static_cast<_displayio_color_t *>(
        m_malloc_without_collect(m_size_mul(color_count, sizeof(_displayio_color_t))));
    self->needs_refresh = false;
    self->dither = dither;
}

uint32_t common_hal_displayio_palette_get_len(displayio_palette_t *self) { return self->color_count; }

void common_hal_displayio_palette_set_color(displayio_palette_t *self, uint32_t index, uint32_t color) {
    _displayio_color_t *entry = &self->colors[index];
    // Setting the colour an entry already has causes no refresh and keeps its cached value.
    if (entry->rgb888 == color) {
        return;
    }
    entry->rgb888 = color;
    // The cached value was made from the old colour; a null colour space makes the lookup miss and
    // convert again.
    entry->cached_colorspace = nullptr;
    self->needs_refresh = true;
}

uint32_t common_hal_displayio_palette_get_color(displayio_palette_t *self, uint32_t index) {
    return self->colors[index].rgb888;
}

void common_hal_displayio_palette_make_transparent(displayio_palette_t *self, uint32_t index) {
    // The cached colour can stay, because the lookup tests transparency before it looks at the
    // cache.
    self->colors[index].transparent = true;
    self->needs_refresh = true;
}

void common_hal_displayio_palette_make_opaque(displayio_palette_t *self, uint32_t index) {
    self->colors[index].transparent = false;
    self->needs_refresh = true;
}

bool common_hal_displayio_palette_is_transparent(displayio_palette_t *self, uint32_t index) {
    return self->colors[index].transparent;
}

// The cache needs no clearing: it is bypassed while dithering is on, and its values were made
// without dithering.
void common_hal_displayio_palette_set_dither(displayio_palette_t *self, bool dither) { self->dither = dither; }

bool common_hal_displayio_palette_get_dither(displayio_palette_t *self) { return self->dither; }

// Turns a palette index into a display pixel, from the cache when possible. An index past the end
// counts as transparent; output->pixel is then left unset, so callers must look at opaque first.
void displayio_palette_get_color(displayio_palette_t *self, const _displayio_colorspace_t *colorspace,
                                 const displayio_input_pixel_t *input, displayio_output_pixel_t *output) {
    uint32_t index = input->pixel;
    if (index >= self->color_count || self->colors[index].transparent) {
        output->opaque = false;
        return;
    }
    _displayio_color_t *entry = &self->colors[index];
    // The colour space is compared by address, so the grayscale fields, which may change within
    // the same object, are compared as well.
    if (!self->dither && entry->cached_colorspace == colorspace &&
        entry->cached_colorspace_grayscale_bit == colorspace->grayscale_bit &&
        entry->cached_colorspace_grayscale == colorspace->grayscale) {
        output->pixel = entry->cached_color;
        output->opaque = true;
        return;
    }
    // A copy keeps the caller's input intact, and its other fields still reach the converter along
    // with the colour.
    displayio_input_pixel_t rgb = *input;
    rgb.pixel = entry->rgb888;
    displayio_convert_color(colorspace, self->dither, &rgb, output);
    // Dithered results are not stored, since one value per entry could not stand for results that
    // vary between pixels. A result that is not opaque is not stored either, because a cache hit
    // reports opaque.
    if (!self->dither && output->opaque) {
        entry->cached_colorspace = colorspace;
        entry->cached_colorspace_grayscale_bit = colorspace->grayscale_bit;
        entry->cached_colorspace_grayscale = colorspace->grayscale;
        entry->cached_color = output->pixel;
    }
}

bool displayio_palette_needs_refresh(displayio_palette_t *self) { return self->needs_refresh; }

// The flag covers the whole palette, so it should be cleared after the users of the palette have
// checked it for this refresh.
void displayio_palette_finish_refresh(displayio_palette_t *self) { self->needs_refresh = false; }
