// py/unicode.cpp: the ASCII attribute table and the UTF-8 helpers.
// The helpers trust their input to be checked text (utf8_check), except
// utf8_check itself, which is the gate for text coming from outside.
#include "py/unicode.h"

#include <cstring>

// Computes the ASCII class bits at compile time, and walks, counts, checks and encodes UTF-8. The
// walking helpers take no length: they find character borders from the continuation bits alone,
// which is why they need text that passed the check. Counting and indexing rest on each character
// having exactly one byte that is not a continuation byte.
static constexpr om_unichar_attr_t make_attr_table() {
    om_unichar_attr_t t{};
    for (unsigned c = 0; c < 128; c++) {
        uint8_t b = 0;
        if (c >= 0x20 && c < 0x7f) {
            b |= OM_UNICHAR_PRINT;
        }
        if (c == ' ' || (c >= '\t' && c <= '\r')) {
            b |= OM_UNICHAR_SPACE;
        }
        if (c >= '0' && c <= '9') {
            b |= OM_UNICHAR_DIGIT | OM_UNICHAR_XDIGIT;
        }
        if (c >= 'A' && c <= 'Z') {
            b |= OM_UNICHAR_ALPHA | OM_UNICHAR_UPPER;
        }
        if (c >= 'a' && c <= 'z') {
            b |= OM_UNICHAR_ALPHA | OM_UNICHAR_LOWER;
        }
        if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) {
            b |= OM_UNICHAR_XDIGIT;
        }
        t.bits[c] = b;
    }
    return t;
}

// constinit makes the build fail unless the table is computed at compile time, so code running
// during static initialization can already use it.
constinit const om_unichar_attr_t om_unichar_attr = make_attr_table();

unichar utf8_get_char(const uint8_t *s) {
    unichar c = *s++;
    if (c < 0x80) {
        return c;
    }
    // The lead byte's high bits say how many continuation bytes follow.
    unsigned follow = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : 1;
    // Keeps only the lead byte's payload bits: 0x1f, 0x0f or 0x07 for 1, 2 or 3 followers. E2 82
    // AC gives 0x2, then 0x82, then 0x20AC.
    c &= 0x3f >> follow;
    while (follow-- > 0) {
        c = (c << 6) | (*s++ & 0x3f);
    }
    return c;
}

const uint8_t *utf8_next_char(const uint8_t *s) {
    s++;
    // Reads the byte after the character, so even the last one needs a readable non-continuation
    // byte behind it.
    while (utf8_is_continuation(*s)) {
        s++;
    }
    return s;
}

const uint8_t *utf8_prev_char(const uint8_t *s) {
    s--;
    while (utf8_is_continuation(*s)) {
        s--;
    }
    return s;
}

size_t utf8_charlen(const uint8_t *s, size_t len) {
    size_t n = 0;
    for (const uint8_t *top = s + len; s < top; s++) {
        n += !utf8_is_continuation(*s);
    }
    return n;
}

size_t utf8_ptr_to_index(const uint8_t *s, const uint8_t *p) { return utf8_charlen(s, p - s); }

bool utf8_is_ascii(const uint8_t *p, size_t len) {
    // Four bytes at a time: the text is usually long and usually ASCII.
    size_t i = 0;
    for (; i + 4 <= len; i += 4) {
        uint32_t w;
        // memcpy allows p to have any alignment; the mask tests all four high bits, so byte order
        // does not matter.
        memcpy(&w, p + i, 4);
        if (w & 0x80808080u) {
            return false;
        }
    }
    for (; i < len; i++) {
        if (p[i] & 0x80) {
            return false;
        }
    }
    return true;
}

bool utf8_check(const uint8_t *p, size_t len) {
    const uint8_t *end = p + len;
    while (p < end) {
        uint8_t c = *p++;
        size_t follow;
        if (c < 0x80) {
            continue;
        } else if (c >= 0xc0 && c <= 0xdf) {
            follow = 1;
        } else if (c >= 0xe0 && c <= 0xef) {
            follow = 2;
        } else if (c >= 0xf0 && c <= 0xf7) {
            follow = 3;
        } else {
            return false;
        }
        // Checked before the loop so that a character cut off at the end is refused without
        // reading past it.
        if (static_cast<size_t>(end - p) < follow) {
            return false;
        }
        for (size_t i = 0; i < follow; i++) {
            if (!utf8_is_continuation(*p++)) {
                return false;
            }
        }
    }
    return true;
}

size_t utf8_encode(unichar c, uint8_t *out) {
    if (c < 0x80) {
        out[0] = static_cast<uint8_t>(c);
        return 1;
    }
    size_t n = c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    static constexpr uint8_t lead[5] = {0, 0, 0xc0, 0xe0, 0xf0};
    // Fills from the last byte back, six bits each: 0x20AC stores AC, then 82, leaving 2 for the
    // lead byte E2.
    for (size_t i = n - 1; i > 0; i--) {
        out[i] = static_cast<uint8_t>(0x80 | (c & 0x3f));
        c >>= 6;
    }
    out[0] = static_cast<uint8_t>(lead[n] | c);
    return n;
}
