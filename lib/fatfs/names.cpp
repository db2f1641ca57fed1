// lib/fatfs/names.cpp: file names: parsing a path component into its long
// form (UTF-16 in fs->lfnbuf) and the short 8.3 form that stands for it,
// numeric tails for short names that must be made unique, the checksum that
// ties long-name entries to their short entry, and long-name entry packing.
// Invariants: a parsed long name is 1..255 units with no character that FAT
// forbids and no trailing dot or space; a short name is upper case in code
// page 437, its first byte 0xE5 stored as 0x05; NS_LOSSY is set whenever the
// short name does not spell the long one, and only then is a numeric tail used.
#include "lib/fatfs/fat_internal.h"

namespace {

constexpr BYTE LFN_UNIT_OFS[LFN_UNITS] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

bool is_forbidden(DWORD cp) { return cp < 0x20 || cp == 0x7F || (cp < 0x80 && strchr("\"*:<>?|", int(cp))); }
bool is_separator(char c) { return c == '/' || c == '\\'; }

// What one character of a long name becomes in the short name.
struct SfnChar {
    BYTE b;
    bool lossy, needs_lfn, lower, upper;
};

SfnChar sfn_char(WCHAR w) {
    if (w < 0x80) {
        if (w >= 'a' && w <= 'z') return {BYTE(w - 32), false, false, true, false};
        if (w >= 'A' && w <= 'Z') return {BYTE(w), false, false, false, true};
        if (strchr("+,;=[]", w)) return {'_', true, false, false, false};
        return {BYTE(w), false, false, false, false};
    }
    // Other characters keep their code-page form when they have one, and the
    // entry gets a long name so that hosts with other code pages see the name.
    const BYTE b = fat_uni_to_oem(fat_wtoupper(w));
    return b ? SfnChar{b, false, true, false, false} : SfnChar{'_', true, false, false, false};
}

// Fills out[0..max) from lfn[from..to); returns the status bits for that part.
BYTE put_sfn_part(const WCHAR *lfn, UINT from, UINT to, BYTE *out, UINT max, BYTE lower_bit) {
    bool lossy = false, needs_lfn = false, lower = false, upper = false;
    UINT n = 0;
    for (UINT i = from; i < to; i++) {
        const WCHAR w = lfn[i];
        if (w == ' ' || w == '.') {
            lossy = true;
            continue;
        }
        if (w >= 0xD800 && w <= 0xDBFF && i + 1 < to) i++; // a surrogate pair is one character
        const SfnChar c = w >= 0xD800 && w <= 0xDFFF ? SfnChar{'_', true, false, false, false} : sfn_char(w);
        if (n == max) {
            lossy = true;
            break;
        }
        out[n++] = c.b;
        lossy |= c.lossy, needs_lfn |= c.needs_lfn, lower |= c.lower, upper |= c.upper;
    }
    BYTE st = lossy ? NS_LOSSY : 0;
    if (needs_lfn || (lower && upper)) st |= NS_NEEDS_LFN;
    else if (lower) st |= lower_bit;
    return st;
}

// The short form of lfn[0..n): leading dots and spaces are dropped, the last
// dot starts the extension.
BYTE make_sfn(const WCHAR *lfn, UINT n, BYTE *fn) {
    memset(fn, ' ', 11);
    UINT i = 0;
    BYTE st = 0;
    while (i < n && (lfn[i] == ' ' || lfn[i] == '.')) i++, st = NS_LOSSY;
    UINT dot = n;
    for (UINT j = n; j > i; j--) {
        if (lfn[j - 1] == '.') {
            dot = j - 1;
            break;
        }
    }
    st |= put_sfn_part(lfn, i, dot, fn, 8, NS_LOWER_BASE);
    if (dot < n) st |= put_sfn_part(lfn, dot + 1, n, fn + 8, 3, NS_LOWER_EXT);
    if (fn[0] == ' ') fn[0] = '_', st |= NS_LOSSY;
    if (fn[0] == ENT_DELETED) fn[0] = ENT_KANJI_E5;
    if (st & (NS_LOSSY | NS_NEEDS_LFN)) st &= BYTE(~(NS_LOWER_BASE | NS_LOWER_EXT));
    return st;
}

} // namespace

UINT fat_wlen(const WCHAR *s) {
    UINT n = 0;
    while (s[n]) n++;
    return n;
}

FRESULT fat_name_parse(FF_DIR *dp, const char **path) {
    WCHAR *lfn = dp->obj.fs->lfnbuf;
    const char *p = *path;
    UINT n = 0;
    while (*p && !is_separator(*p)) {
        DWORD cp;
        const UINT k = fat_utf8_decode(p, &cp);
        if (k == 0 || is_forbidden(cp)) return FR_INVALID_NAME;
        p += k;
        if (n + (cp >= 0x10000 ? 2 : 1) > FF_MAX_LFN) return FR_INVALID_NAME;
        if (cp >= 0x10000) {
            lfn[n++] = WCHAR(0xD800 | ((cp - 0x10000) >> 10));
            lfn[n++] = WCHAR(0xDC00 | (cp & 0x3FF));
        } else {
            lfn[n++] = WCHAR(cp);
        }
    }
    while (is_separator(*p)) p++;
    *path = p;
    const BYTE last = *p ? 0 : NS_LAST;
    if ((n == 1 || n == 2) && lfn[0] == '.' && lfn[n - 1] == '.') {
        lfn[n] = 0;
        memset(dp->fn, ' ', 11);
        memset(dp->fn, '.', n);
        dp->fn[NS_BYTE] = last | NS_DOT;
        return FR_OK;
    }
    while (n && (lfn[n - 1] == ' ' || lfn[n - 1] == '.')) n--;
    if (n == 0) return FR_INVALID_NAME;
    lfn[n] = 0;
    dp->fn[NS_BYTE] = BYTE(last | make_sfn(lfn, n, dp->fn));
    return FR_OK;
}

void fat_sfn_with_tail(BYTE *fn, const BYTE *base, const WCHAR *lfn, UINT seq) {
    // "~1" to "~4" after up to six characters of the name, then a hash of the
    // long name (varied by seq) after two, as hosts do.
    char suffix[8];
    UINT slen, keep;
    if (seq <= 4) {
        suffix[0] = '~', suffix[1] = char('0' + seq), slen = 2, keep = 6;
    } else {
        DWORD h = 2166136261u;
        for (UINT i = 0; lfn[i]; i++) h = (h ^ lfn[i]) * 16777619u;
        h = (h ^ (h >> 16)) + (seq - 5) * 40503u;
        for (UINT i = 0; i < 4; i++) suffix[i] = "0123456789ABCDEF"[(h >> (12 - 4 * i)) & 15];
        suffix[4] = '~', suffix[5] = '1', slen = 6, keep = 2;
    }
    memcpy(fn, base, 11);
    UINT blen = 0;
    while (blen < 8 && base[blen] != ' ') blen++;
    if (keep > blen) keep = blen;
    memset(fn + keep, ' ', 8 - keep);
    memcpy(fn + keep, suffix, slen);
}

BYTE fat_sfn_sum(const BYTE *sfn) {
    BYTE s = 0;
    for (UINT i = 0; i < 11; i++) s = BYTE(((s & 1) << 7) + (s >> 1) + sfn[i]);
    return s;
}

WCHAR fat_lfn_unit(const BYTE *ent, UINT k) { return ld16(ent + LFN_UNIT_OFS[k]); }

void fat_lfn_pack(BYTE *ent, const WCHAR *lfn, UINT len, UINT ord, BYTE sum) {
    const UINT base = (ord - 1) * LFN_UNITS;
    ent[0] = BYTE(ord | (base + LFN_UNITS >= len ? LFN_LAST : 0));
    ent[11] = AM_LFN;
    ent[12] = 0;
    ent[13] = sum;
    st16(ent + 26, 0);
    for (UINT k = 0; k < LFN_UNITS; k++) {
        const UINT i = base + k;
        st16(ent + LFN_UNIT_OFS[k], i < len ? lfn[i] : i == len ? 0 : 0xFFFF);
    }
}

UINT fat_sfn_to_utf8(const BYTE *sfn, BYTE nt, char *out, UINT cap) {
    UINT blen = 8, elen = 3, o = 0;
    while (blen && sfn[blen - 1] == ' ') blen--;
    while (elen && sfn[8 + elen - 1] == ' ') elen--;
    // Shows byte i of the name; base characters come before the extension's.
    auto put = [&](UINT i) {
        const BYTE b = i == 0 && sfn[0] == ENT_KANJI_E5 ? ENT_DELETED : sfn[i];
        WCHAR w = fat_oem_to_uni(b);
        if (w >= 'A' && w <= 'Z' && (nt & (i < 8 ? NT_LOWER_BASE : NT_LOWER_EXT))) w += 32;
        if (w < 0x20 || w == '/' || w == '\\') w = '_'; // a damaged name must not read as a path
        if (o + 4 < cap) o += fat_utf8_encode(w, out + o);
    };
    for (UINT i = 0; i < blen; i++) put(i);
    if (elen && o + 1 < cap) out[o++] = '.';
    for (UINT i = 0; i < elen; i++) put(8 + i);
    out[o] = 0;
    return o;
}
