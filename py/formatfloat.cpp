// py/formatfloat.cpp: om_format_float, the digit search, and the layout of one
// candidate text.
//
// The search: for n = min(wanted, 6) up to min(wanted, 9) significant digits,
// scale f to an n-digit integer mantissa (in floats, as the parser scales
// back), lay it out and read it back; a text that reads back to f (with the
// two low mantissa bits of both cleared) stands. Otherwise nudge the mantissa
// towards f, by 1 for n <= 6 and by halving steps from 2^(3n-18) above, and
// keep the candidate that came closest. Digits beyond those computed are
// zeros. Every text is laid out into the caller's buffer, whose size bounds
// all digit counts, so the text always fits.
#include "py/formatfloat.h"

#include <cstring>

#include "py/parsefloat.h"

static uint32_t bits_of(om_float_t f) {
    uint32_t b;
    memcpy(&b, &f, sizeof(b));
    return b;
}

static const uint32_t pow10_u32[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

// At most this many significant digits are computed; a float holds fewer.
constexpr int MAX_DIGITS = 9;
// Digit counts below this are searched with steps of 1.
constexpr int FIRST_DIGITS = 6;
constexpr int MAX_REFINEMENTS = 12;

// ---- Layout ---------------------------------------------------------------------

namespace {

// Writes digits and zeros, putting the decimal point after digit `dec` when
// some digit follows it.
struct digit_writer_t {
    char *s;
    int index;
    int dec;
    int total;
    void put(char c) {
        *s++ = c;
        if (index == dec && index + 1 < total) {
            *s++ = '.';
        }
        index++;
    }
};

char *write_exponent(char *s, int e, bool upper) {
    *s++ = upper ? 'E' : 'e';
    *s++ = e < 0 ? '-' : '+';
    unsigned v = static_cast<unsigned>(e < 0 ? -e : e);
    if (v > 99) {
        *s++ = static_cast<char>('0' + v / 100);
    }
    *s++ = static_cast<char>('0' + v / 10 % 10);
    *s++ = static_cast<char>('0' + v % 10);
    return s;
}

}  // namespace

char *om_format_mantissa(uint32_t mantissa, uint32_t mantissa_cap, char *buf, char *s, int num_digits,
                         int max_exp_zeros, int trailing_zeros, int dec, int e, int fmt_flags) {
    int kind = fmt_flags & OM_FMT_KIND_MASK;
    if (mantissa >= mantissa_cap) {
        // Rounded up to 10^num_digits: one digit more.
        if (kind == OM_FMT_FIXED) {
            num_digits++;
            if (dec != OM_FMT_NO_POINT) {
                dec++;
            }
        } else {
            e++;
            mantissa /= 10;
        }
    }
    bool exponent = kind == OM_FMT_EXP || (kind == OM_FMT_GENERAL && e != 0);
    if (kind == OM_FMT_GENERAL && e > 0 && e < max_exp_zeros) {
        exponent = false;
        dec += e;
        if (dec >= num_digits + trailing_zeros) {
            trailing_zeros = dec + 1 - num_digits;  // zeros complete the integer part
        }
    } else if (kind == OM_FMT_GENERAL && e < 0 && e >= -4) {
        exponent = false;
        while (num_digits > 1 && mantissa % 10 == 0) {
            mantissa /= 10;
            num_digits--;
        }
        trailing_zeros = 0;
        *s++ = '0';
        *s++ = '.';
        for (int i = 0; i < -e - 1; i++) {
            *s++ = '0';
        }
        dec = OM_FMT_NO_POINT;
    }
    char *digits = s;
    digit_writer_t w{s, 0, dec, num_digits + trailing_zeros};
    for (int i = num_digits - 1; i >= 0; i--) {
        uint32_t d = i < 10 ? mantissa / pow10_u32[i] % 10 : 0;
        w.put(static_cast<char>('0' + d));
    }
    for (int i = 0; i < trailing_zeros; i++) {
        w.put('0');
    }
    s = w.s;
    if (kind == OM_FMT_GENERAL && memchr(buf, '.', static_cast<size_t>(s - buf)) != nullptr) {
        while (s > digits && s[-1] == '0') {
            s--;
        }
        if (s > buf && s[-1] == '.') {
            s--;
        }
    }
    if (exponent) {
        s = write_exponent(s, e, fmt_flags & OM_FMT_UPPER);
    }
    *s = '\0';
    return s;
}

// ---- The search ---------------------------------------------------------------------

// floor(log10 f) for a finite f > 0: an estimate from the binary exponent,
// corrected against the powers of ten the parser itself produces.
static int decimal_exponent(om_float_t f) {
    if (f == 0) {
        return 0;
    }
    int binary_exp = static_cast<int>((bits_of(f) >> 23) & 0xff) - 127;
    int e = static_cast<int>(static_cast<om_float_t>(binary_exp) * 0.30103f);
    if (f >= 1.0f) {
        while (f >= om_decimal_exp(1.0f, e + 1)) {
            e++;
        }
    } else {
        while (f < om_decimal_exp(1.0f, e)) {
            e--;
        }
    }
    return e;
}

// round(f x 10^k) as an integer. Above 2^24 a float is no longer exact, so
// 7 or more digits at a scale k >= 2 are computed one or two digits short.
static uint32_t scaled_mantissa(om_float_t f, int n, int k) {
    uint32_t factor = 1;
    if (n >= 7 && k >= 2) {
        factor = n == 7 || k == 2 ? 10 : 100;
        k -= factor == 10 ? 1 : 2;
    }
    om_float_t v = om_decimal_exp(f, k) + 0.5f;
    if (!(v < 4294967040.0f)) {
        v = 4294967040.0f;  // unreachable for a correct exponent; keeps the conversion defined
    }
    return static_cast<uint32_t>(v) * factor;
}

namespace {

// What one om_format_float call lays out: everything but the mantissa and
// its digit count.
struct layout_t {
    char *buf;    // start of the number's text (after the sign)
    char *start;  // where the mantissa goes (after a written "0.000")
    int wanted;   // digits wanted after `start`, zeros included
    int threshold;
    int dec;
    int e;
    int flags;

    // Lays out `mantissa` with n computed digits and reads it back.
    om_float_t lay_out(uint32_t mantissa, int n) const {
        char *end = om_format_mantissa(mantissa, pow10_u32[n], buf, start, n, threshold, wanted - n, dec, e, flags);
        om_float_t back;
        om_parse_float_internal(buf, static_cast<size_t>(end - buf), &back);
        return back;
    }
};

bool reads_back(om_float_t back, om_float_t f) { return (bits_of(back) & ~3u) == (bits_of(f) & ~3u); }

om_float_t distance(om_float_t back, om_float_t f) { return back > f ? back - f : f - back; }

// Searches the n-digit mantissas around `mantissa` for one that reads back
// to f; answers true when one did (it is the text laid out). Otherwise *best
// is the closest candidate and *last the one laid out last.
bool search_digits(const layout_t &lay, om_float_t f, int n, uint32_t mantissa, uint32_t *last, uint32_t *best) {
    om_float_t back = lay.lay_out(mantissa, n);
    if (reads_back(back, f)) {
        return true;
    }
    *best = mantissa;
    om_float_t best_distance = distance(back, f);
    uint32_t step = n <= FIRST_DIGITS ? 1 : 1u << (3 * n - 18);
    for (int i = 0; i < MAX_REFINEMENTS; i++) {
        if (back < f) {
            mantissa += step;
        } else {
            mantissa = mantissa >= step ? mantissa - step : 0;
        }
        back = lay.lay_out(mantissa, n);
        if (reads_back(back, f)) {
            return true;
        }
        om_float_t d = distance(back, f);
        if (d < best_distance || (d == best_distance && mantissa % 10 == 0)) {
            *best = mantissa;
            best_distance = d;
        }
        if (step == 1) {
            break;
        }
        step >>= 1;
    }
    *last = mantissa;
    return false;
}

}  // namespace

static int format_special(char *s, bool is_nan, bool upper) {
    const char *text = is_nan ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
    memcpy(s, text, 4);
    return 3;
}

int om_format_float(om_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign) {
    om_assert(buf_size >= 19);
    char *s = buf;
    bool is_nan = f != f;
    if (!is_nan && (bits_of(f) & 0x80000000u)) {
        *s++ = '-';
        f = -f;
    } else if (sign != 0) {
        *s++ = sign;
    }
    bool upper = fmt >= 'A' && fmt <= 'Z';
    if (is_nan || f == __builtin_inff()) {
        return static_cast<int>(s - buf) + format_special(s, is_nan, upper);
    }
    char lower_fmt = static_cast<char>(upper ? fmt + 32 : fmt);
    int kind = lower_fmt == 'f' ? OM_FMT_FIXED : lower_fmt == 'g' ? OM_FMT_GENERAL : OM_FMT_EXP;
    int threshold;
    if (prec < 0) {
        prec = 6;
    }
    if (prec == 99) {
        prec = 9;
        threshold = 16;
    } else {
        threshold = prec < static_cast<int>(buf_size) - 3 ? prec : static_cast<int>(buf_size) - 3;
    }
    // Characters left for the text after the sign, the NUL excluded.
    int room = static_cast<int>(buf_size) - 1 - static_cast<int>(s - buf);
    int e = decimal_exponent(f);
    if (kind == OM_FMT_FIXED && e > 0 && e + prec + 2 > room) {
        kind = OM_FMT_GENERAL;
        prec++;
    }

    layout_t lay{s, s, 0, threshold, 0, e, kind | (upper ? OM_FMT_UPPER : 0)};
    int first_pos = e;  // power of ten of the first digit laid out
    if (kind == OM_FMT_EXP) {
        lay.wanted = prec + 1;
    } else if (kind == OM_FMT_GENERAL) {
        lay.wanted = prec == 0 ? 1 : prec;
    } else {
        // Fixed: p digits after the point; the sign's byte comes off p too.
        int p = prec < room - 2 ? prec : room - 2;
        if (e >= 0) {
            lay.wanted = p + e + 1;
            lay.dec = e;
        } else if (p > 2 && e < -2) {
            // "0." and all but one of the leading zeros first; the zero kept
            // is room for a carry.
            int zeros = (-e < p ? -e : p) - 2;
            *lay.start++ = '0';
            *lay.start++ = '.';
            for (int i = 0; i < zeros; i++) {
                *lay.start++ = '0';
            }
            lay.wanted = p - zeros;
            lay.dec = OM_FMT_NO_POINT;
            first_pos = -zeros - 1;
        } else {
            lay.wanted = p + 1;  // the leading 0 counts as a digit
            first_pos = 0;
        }
        lay.e = 0;
    }
    // Digits that fit: in fixed form the point and a carry digit (neither
    // when "0.000" is written already); the point, the exponent's letter,
    // sign and digits otherwise.
    int overhead = kind != OM_FMT_FIXED ? 6 : lay.dec == OM_FMT_NO_POINT ? 0 : 2;
    int fit = static_cast<int>(buf_size) - 1 - static_cast<int>(lay.start - buf) - overhead;
    if (lay.wanted > fit) {
        lay.wanted = fit;
    }
    int last_n = lay.wanted < MAX_DIGITS ? lay.wanted : MAX_DIGITS;
    for (int n = lay.wanted < FIRST_DIGITS ? lay.wanted : FIRST_DIGITS;; n++) {
        uint32_t last = 0;
        uint32_t best = 0;
        if (search_digits(lay, f, n, scaled_mantissa(f, n, n - first_pos - 1), &last, &best)) {
            break;
        }
        if (n >= last_n) {
            if (best != last) {
                lay.lay_out(best, n);
            }
            break;
        }
    }
    return static_cast<int>(strlen(buf));
}
