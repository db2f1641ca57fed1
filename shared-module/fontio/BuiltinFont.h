// shared-module/fontio/BuiltinFont.h: fontio.BuiltinFont, a fixed-cell font
// whose glyphs sit side by side in one row of a read-only 1-bit bitmap:
// glyph i at x = i * width. Glyphs 0 to 94 are the printable ASCII
// characters 32 to 126 in code order; glyphs from 95 on are the characters
// of `unicode_characters` (UTF-8, in glyph order).
#pragma once

#include "py/obj.h"
#include "shared-module/displayio/Bitmap.h"

struct fontio_builtinfont_t {
    om_obj_base_t base;
    const displayio_bitmap_t *bitmap;
    uint8_t width;
    uint8_t height;
    const uint8_t *unicode_characters;
    uint16_t unicode_characters_len;
};

// The glyph for a font without one.
constexpr uint8_t FONTIO_NO_GLYPH = 255;

// The glyph index of `codepoint`, or FONTIO_NO_GLYPH.
uint8_t fontio_builtinfont_get_glyph_index(const fontio_builtinfont_t *self, uint32_t codepoint);
// fontio.Glyph(bitmap, index, width, height, 0, 0, width, 0), or None.
om_obj_t common_hal_fontio_builtinfont_get_glyph(const fontio_builtinfont_t *self, uint32_t codepoint);
om_obj_t common_hal_fontio_builtinfont_get_bitmap(const fontio_builtinfont_t *self);
// The tuple (width, height) of a glyph cell.
om_obj_t common_hal_fontio_builtinfont_get_bounding_box(const fontio_builtinfont_t *self);
