// lib/fatfs/unicode.cpp: the character work of the FAT engine: UTF-8 in and
// out, upper-casing UTF-16 for case-blind name matching, and the OEM code
// page (437) that short names and labels are stored in.
// Invariants: the decoder accepts only shortest-form UTF-8 of scalar values
// (no surrogates); the encoder never writes past its buffer and fails on a
// lone surrogate, so names handed out are always valid UTF-8.
#include "lib/fatfs/fat_internal.h"

namespace {

// Lower-case runs and how they map to upper case: by a fixed offset, or
// (pairs) alternating upper/lower starting with the upper letter at `first`.
// Covers Latin, Greek, Cyrillic, Armenian, Latin Extended Additional and the
// full-width forms; other characters match only themselves.
struct CaseRange {
    WCHAR first, last;
    int16_t delta;
    bool pairs;
};
constexpr CaseRange CASE_RANGES[] = {
    {0x0061, 0x007A, -32, false}, {0x00E0, 0x00F6, -32, false}, {0x00F8, 0x00FE, -32, false},
    {0x00FF, 0x00FF, 121, false}, {0x0100, 0x012F, 0, true},    {0x0132, 0x0137, 0, true},
    {0x0139, 0x0148, 0, true},    {0x014A, 0x0177, 0, true},    {0x0179, 0x017E, 0, true},
    {0x01CD, 0x01DC, 0, true},    {0x01DE, 0x01EF, 0, true},    {0x01F8, 0x021F, 0, true},
    {0x0222, 0x0233, 0, true},    {0x03AC, 0x03AC, -38, false}, {0x03AD, 0x03AF, -37, false},
    {0x03B1, 0x03C1, -32, false}, {0x03C2, 0x03C2, -31, false}, {0x03C3, 0x03CB, -32, false},
    {0x03CC, 0x03CC, -64, false}, {0x03CD, 0x03CE, -63, false}, {0x0430, 0x044F, -32, false},
    {0x0450, 0x045F, -80, false}, {0x0460, 0x0481, 0, true},    {0x048A, 0x04BF, 0, true},
    {0x04C1, 0x04CE, 0, true},    {0x04D0, 0x052F, 0, true},    {0x0561, 0x0586, -48, false},
    {0x1E00, 0x1E95, 0, true},    {0x1EA0, 0x1EFF, 0, true},    {0x2170, 0x217F, -16, false},
    {0x24D0, 0x24E9, -26, false}, {0xFF41, 0xFF5A, -32, false},
};

// Code page 437, bytes 0x80 to 0xFF.
constexpr WCHAR OEM_HIGH[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

} // namespace

WCHAR fat_wtoupper(WCHAR w) {
    if (w < 0x61) return w;
    for (const CaseRange &r : CASE_RANGES) {
        if (w < r.first) break;
        if (w > r.last) continue;
        if (r.pairs) return (w - r.first) & 1 ? WCHAR(w - 1) : w;
        return WCHAR(w + r.delta);
    }
    return w;
}

WCHAR fat_oem_to_uni(BYTE b) { return b < 0x80 ? b : OEM_HIGH[b - 0x80]; }

BYTE fat_uni_to_oem(WCHAR w) {
    if (w < 0x80) return BYTE(w);
    for (UINT i = 0; i < 128; i++)
        if (OEM_HIGH[i] == w) return BYTE(0x80 + i);
    return 0;
}

UINT fat_utf8_decode(const char *s, DWORD *cp) {
    const BYTE *p = reinterpret_cast<const BYTE *>(s);
    UINT n;
    DWORD v, min;
    if (p[0] < 0x80) {
        *cp = p[0];
        return 1;
    }
    if ((p[0] & 0xE0) == 0xC0) {
        n = 2, v = p[0] & 0x1F, min = 0x80;
    } else if ((p[0] & 0xF0) == 0xE0) {
        n = 3, v = p[0] & 0x0F, min = 0x800;
    } else if ((p[0] & 0xF8) == 0xF0) {
        n = 4, v = p[0] & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    for (UINT i = 1; i < n; i++) { // stops at a terminator: it is not a continuation byte
        if ((p[i] & 0xC0) != 0x80) return 0;
        v = v << 6 | (p[i] & 0x3F);
    }
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *cp = v;
    return n;
}

UINT fat_utf8_encode(DWORD cp, char *out) {
    if (cp < 0x80) {
        out[0] = char(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = char(0xC0 | cp >> 6);
        out[1] = char(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = char(0xE0 | cp >> 12);
        out[1] = char(0x80 | ((cp >> 6) & 0x3F));
        out[2] = char(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | cp >> 18);
    out[1] = char(0x80 | ((cp >> 12) & 0x3F));
    out[2] = char(0x80 | ((cp >> 6) & 0x3F));
    out[3] = char(0x80 | (cp & 0x3F));
    return 4;
}

bool fat_utf16_to_utf8(const WCHAR *s, UINT n, char *out, UINT cap, UINT *len) {
    UINT o = 0;
    for (UINT i = 0; i < n; i++) {
        DWORD cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDFFF) { // a pair, or a lone surrogate that no UTF-8 can carry
            if (cp > 0xDBFF || i + 1 >= n || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
        }
        char tmp[4];
        const UINT k = fat_utf8_encode(cp, tmp);
        if (o + k >= cap) return false;
        memcpy(out + o, tmp, k);
        o += k;
    }
    if (cap == 0) return false;
    out[o] = 0;
    *len = o;
    return true;
}
