// py/unicode.h: character classes and the UTF-8 helpers behind str.
//
// Character classes are ASCII only: a 128-entry attribute table; any code
// point of 128 or more has no class, and case changes touch only A-Z, a-z.
// The UTF-8 helpers work on text that utf8_check accepted: every byte below
// 0x80, or a lead byte 0xC0..0xF7 followed by 1, 2 or 3 continuation bytes
// (0x80..0xBF). Overlong forms and surrogates are not rejected.
#pragma once

#include "py/config.h"

typedef uint32_t unichar;

// Attribute bits of the ASCII table.
constexpr uint8_t OM_UNICHAR_PRINT = 0x01;
constexpr uint8_t OM_UNICHAR_SPACE = 0x02;
constexpr uint8_t OM_UNICHAR_DIGIT = 0x04;
constexpr uint8_t OM_UNICHAR_ALPHA = 0x08;
constexpr uint8_t OM_UNICHAR_UPPER = 0x10;
constexpr uint8_t OM_UNICHAR_LOWER = 0x20;
constexpr uint8_t OM_UNICHAR_XDIGIT = 0x40;

struct om_unichar_attr_t {
    uint8_t bits[128];
};
extern const om_unichar_attr_t om_unichar_attr;

inline bool unichar_has(unichar c, uint8_t bits) { return c < 128 && (om_unichar_attr.bits[c] & bits) != 0; }
inline bool unichar_isprint(unichar c) { return unichar_has(c, OM_UNICHAR_PRINT); }
inline bool unichar_isspace(unichar c) { return unichar_has(c, OM_UNICHAR_SPACE); }
inline bool unichar_isdigit(unichar c) { return unichar_has(c, OM_UNICHAR_DIGIT); }
inline bool unichar_isalpha(unichar c) { return unichar_has(c, OM_UNICHAR_ALPHA); }
inline bool unichar_isupper(unichar c) { return unichar_has(c, OM_UNICHAR_UPPER); }
inline bool unichar_islower(unichar c) { return unichar_has(c, OM_UNICHAR_LOWER); }
inline bool unichar_isxdigit(unichar c) { return unichar_has(c, OM_UNICHAR_XDIGIT); }
inline bool unichar_isident(unichar c) { return c == '_' || unichar_has(c, OM_UNICHAR_ALPHA | OM_UNICHAR_DIGIT); }
inline unichar unichar_tolower(unichar c) { return unichar_isupper(c) ? c + 32 : c; }
inline unichar unichar_toupper(unichar c) { return unichar_islower(c) ? c - 32 : c; }
// 0..15 for a hexadecimal digit (the caller has checked unichar_isxdigit).
inline unsigned unichar_xdigit_value(unichar c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// The largest code point a str may hold.
constexpr unichar OM_UNICHAR_MAX = 0x10ffff;

inline bool utf8_is_continuation(uint8_t b) { return (b & 0xc0) == 0x80; }

// The code point whose encoding starts at s.
unichar utf8_get_char(const uint8_t *s);
// The start of the next character: one lead byte and its continuation bytes.
const uint8_t *utf8_next_char(const uint8_t *s);
// The start of the character before s (s is past at least one character).
const uint8_t *utf8_prev_char(const uint8_t *s);
// Number of characters in len bytes (the bytes that are not continuation bytes).
size_t utf8_charlen(const uint8_t *s, size_t len);
// Number of characters before p in the text starting at s.
size_t utf8_ptr_to_index(const uint8_t *s, const uint8_t *p);
// True when len bytes at p are text of the form described above.
bool utf8_check(const uint8_t *p, size_t len);
// True when every byte is below 0x80.
bool utf8_is_ascii(const uint8_t *p, size_t len);
// Writes the encoding of c (at most OM_UNICHAR_MAX) to out and answers its
// length, 1 to 4 bytes.
size_t utf8_encode(unichar c, uint8_t *out);
