// shared-module/fontio/BuiltinFont.cpp: glyph lookup in a built-in font.
#include "shared-module/fontio/BuiltinFont.h"

#include "py/objnamedtuple.h"
#include "py/objtuple.h"
#include "shared-bindings/fontio/__init__.h"

namespace {

// The code point of the UTF-8 sequence at s[*i] (advancing *i past it); a
// malformed byte reads as itself, so a bad table cannot stall the walk.
uint32_t next_codepoint(const uint8_t *s, size_t len, size_t *i) {
    uint8_t lead = s[(*i)++];
    size_t extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    uint32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
    for (size_t k = 0; k < extra && *i < len && (s[*i] & 0xC0) == 0x80; k++) {
        cp = (cp << 6) | (s[(*i)++] & 0x3F);
    }
    return cp;
}

}  // namespace

uint8_t fontio_builtinfont_get_glyph_index(const fontio_builtinfont_t *self, uint32_t codepoint) {
    if (codepoint >= 32 && codepoint <= 126) {
        return static_cast<uint8_t>(codepoint - 32);
    }
    // The n-th listed character (from 1) is glyph 94 + n.
    size_t i = 0;
    for (uint32_t n = 1; i < self->unicode_characters_len && 94 + n < FONTIO_NO_GLYPH; n++) {
        if (next_codepoint(self->unicode_characters, self->unicode_characters_len, &i) == codepoint) {
            return static_cast<uint8_t>(94 + n);
        }
    }
    return FONTIO_NO_GLYPH;
}

om_obj_t common_hal_fontio_builtinfont_get_glyph(const fontio_builtinfont_t *self, uint32_t codepoint) {
    uint8_t index = fontio_builtinfont_get_glyph_index(self, codepoint);
    if (index == FONTIO_NO_GLYPH) {
        return OM_NONE;
    }
    om_obj_t w = om_obj_new_small_int(self->width);
    om_obj_t zero = om_obj_new_small_int(0);
    om_obj_t fields[] = {common_hal_fontio_builtinfont_get_bitmap(self), om_obj_new_small_int(index), w,
                         om_obj_new_small_int(self->height), zero, zero, w, zero};
    return om_obj_namedtuple_make_new(&fontio_glyph_type, 8, 0, fields);
}

om_obj_t common_hal_fontio_builtinfont_get_bitmap(const fontio_builtinfont_t *self) {
    return om_obj_from_ptr(self->bitmap);
}

om_obj_t common_hal_fontio_builtinfont_get_bounding_box(const fontio_builtinfont_t *self) {
    om_obj_t items[] = {om_obj_new_small_int(self->width), om_obj_new_small_int(self->height)};
    return om_obj_new_tuple(2, items);
}
