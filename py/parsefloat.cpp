// py/parsefloat.cpp: decimal text to float and complex, and num x 10^k.
//
// The scanner keeps the significant digits in a 32-bit integer and the rest
// as a decimal exponent, and converts once at the end with om_decimal_exp;
// zeros are counted and multiplied in only when a later non-zero digit needs
// them, so "1000" and "1e3" take the same path. om_decimal_exp scales the
// binary exponent exactly and multiplies by a power of five from a table
// built at compile time with exact integer arithmetic (each entry is the
// float nearest to 5^k), so no library pow() decides how a literal reads.
#include "py/parsefloat.h"

#include <array>
#include <bit>

#include "py/mathf.h"
#include "py/objcomplex.h"
#include "py/lexer.h"
#include "py/parsenum.h"
#include "py/runtime.h"

// ---- Powers of five ----------------------------------------------------------------
// 5^k is a normal float for 0 <= k <= 55 and 5^-k for 1 <= k <= 54; larger
// exponents are applied in two steps (only om_decimal_exp of extreme values
// needs them).

namespace {

constexpr int POW5_MAX = 55;
constexpr int POW5_NEG_MAX = 54;

// An unsigned integer of 160 bits, little-endian limbs: wide enough for 5^55
// and for 2^152, the numerator of the reciprocals.
struct wide_t {
    uint32_t limb[5];
};

constexpr int wide_bits(const wide_t &w) {
    for (int i = 4; i >= 0; i--) {
        if (w.limb[i] != 0) {
            return i * 32 + 32 - std::countl_zero(w.limb[i]);
        }
    }
    return 0;
}

constexpr bool wide_bit(const wide_t &w, int i) { return (w.limb[i / 32] >> (i % 32)) & 1; }

constexpr bool wide_any_below(const wide_t &w, int i) {
    for (int j = 0; j < i; j++) {
        if (wide_bit(w, j)) {
            return true;
        }
    }
    return false;
}

constexpr wide_t wide_pow5(int k) {
    wide_t w{};
    w.limb[0] = 1;
    for (int i = 0; i < k; i++) {
        uint64_t carry = 0;
        for (uint32_t &l : w.limb) {
            uint64_t v = static_cast<uint64_t>(l) * 5 + carry;
            l = static_cast<uint32_t>(v);
            carry = v >> 32;
        }
    }
    return w;
}

constexpr bool wide_less(const wide_t &a, const wide_t &b) {
    for (int i = 4; i >= 0; i--) {
        if (a.limb[i] != b.limb[i]) {
            return a.limb[i] < b.limb[i];
        }
    }
    return false;
}

constexpr void wide_sub(wide_t &a, const wide_t &b) {
    uint64_t borrow = 0;
    for (int i = 0; i < 5; i++) {
        uint64_t v = static_cast<uint64_t>(a.limb[i]) - b.limb[i] - borrow;
        a.limb[i] = static_cast<uint32_t>(v);
        borrow = (v >> 32) & 1;
    }
}

constexpr void wide_shl1(wide_t &a, bool bit) {
    for (int i = 4; i >= 0; i--) {
        a.limb[i] = (a.limb[i] << 1) | (i > 0 ? a.limb[i - 1] >> 31 : 0u);
    }
    a.limb[0] |= bit ? 1u : 0u;
}

constexpr float scale_pow2(float x, int e) {
    for (; e > 0; e--) {
        x *= 2.0f;
    }
    for (; e < 0; e++) {
        x *= 0.5f;
    }
    return x;
}

// The float nearest to w x 2^scale (ties to even); `sticky` says that the
// exact value has further non-zero bits below w.
constexpr float wide_to_float(const wide_t &w, int scale, bool sticky) {
    int len = wide_bits(w);
    if (len <= 24) {
        return scale_pow2(static_cast<float>(w.limb[0]), scale);
    }
    int shift = len - 24;
    uint32_t q = 0;
    for (int i = len - 1; i >= shift; i--) {
        q = (q << 1) | (wide_bit(w, i) ? 1u : 0u);
    }
    bool half = wide_bit(w, shift - 1);
    bool rest = sticky || wide_any_below(w, shift - 1);
    if (half && (rest || (q & 1))) {
        q++;
    }
    return scale_pow2(static_cast<float>(q), shift + scale);
}

// 1 / 5^k: the quotient 2^s / 5^k to 27 bits by long division, then rounded.
constexpr float reciprocal_pow5(int k) {
    wide_t d = wide_pow5(k);
    int s = wide_bits(d) + 26;
    wide_t r{};
    wide_t q{};
    for (int i = s; i >= 0; i--) {
        wide_shl1(r, i == s);
        bool bit = !wide_less(r, d);
        if (bit) {
            wide_sub(r, d);
        }
        wide_shl1(q, bit);
    }
    bool rest = false;
    for (uint32_t l : r.limb) {
        rest = rest || l != 0;
    }
    return wide_to_float(q, -s, rest);
}

constexpr std::array<float, POW5_MAX + 1> make_pow5() {
    std::array<float, POW5_MAX + 1> t{};
    for (int k = 0; k <= POW5_MAX; k++) {
        t[k] = wide_to_float(wide_pow5(k), 0, false);
    }
    return t;
}

constexpr std::array<float, POW5_NEG_MAX + 1> make_pow5_neg() {
    std::array<float, POW5_NEG_MAX + 1> t{};
    t[0] = 1.0f;
    for (int k = 1; k <= POW5_NEG_MAX; k++) {
        t[k] = reciprocal_pow5(k);
    }
    return t;
}

// pow5[k] = 5^k, pow5_neg[k] = 5^-k, each the nearest float.
constexpr std::array<float, POW5_MAX + 1> pow5 = make_pow5();
constexpr std::array<float, POW5_NEG_MAX + 1> pow5_neg = make_pow5_neg();

static_assert(pow5[10] == 9765625.0f, "5^10 is exact");
static_assert(pow5[55] > 2.7e38f && pow5[55] < 2.8e38f);
static_assert(pow5_neg[1] == 0.2f && pow5_neg[54] > 1.8e-38f && pow5_neg[54] < 1.9e-38f);

// Multiplies by 5^-j for 1 <= j <= 84: exactly by division for j <= 10, and
// with the normal part 5^-54 last so that a subnormal result is rounded once.
om_float_t scale_pow5_down(om_float_t r, int j) {
    int first = j > POW5_NEG_MAX ? j - POW5_NEG_MAX : j;
    r = first <= 10 ? r / pow5[first] : r * pow5_neg[first];
    if (j > POW5_NEG_MAX) {
        r *= pow5_neg[POW5_NEG_MAX];
    }
    return r;
}

}  // namespace

// Beyond 10^84 every non-zero finite float saturates: the float range spans
// fewer than 84 decades, so no exponent table has to cover more.
constexpr int DECIMAL_EXP_LIMIT = 84;

om_float_t om_decimal_exp(om_float_t num, int dec_exp) {
    if (dec_exp == 0 || num == 0 || num != num) {
        return num;
    }
    if (dec_exp > DECIMAL_EXP_LIMIT) {
        return __builtin_copysignf(__builtin_inff(), num);
    }
    if (dec_exp < -DECIMAL_EXP_LIMIT) {
        return __builtin_copysignf(0.0f, num);
    }
    om_float_t r = om_float_ldexp(num, dec_exp);
    if (dec_exp > 0) {
        if (dec_exp > POW5_MAX) {
            r *= pow5[dec_exp - POW5_MAX];
            dec_exp = POW5_MAX;
        }
        return r * pow5[dec_exp];
    }
    return scale_pow5_down(r, -dec_exp);
}

// ---- The scanner -------------------------------------------------------------------

// The largest mantissa that still takes another digit without leaving 32 bits.
constexpr uint32_t MANTISSA_TAKES_DIGIT = 429496727;  // 0x19999997
// Exponent digits stop accumulating above this (the value stays in 31 bits).
constexpr int32_t EXPONENT_TAKES_DIGIT = 107374180;  // 0x06666664
// A literal's exponent beyond these reads as inf or 0 whatever its mantissa
// (1 <= mantissa < 2^32), without scaling by huge powers.
constexpr int64_t PARSE_EXP_INF = 38;
constexpr int64_t PARSE_EXP_ZERO = -55;

namespace {

enum class part_t { integer, fraction, exponent };

struct scan_t {
    uint32_t mantissa = 0;
    int64_t exp_extra = 0;
    int64_t zeros_intg = 0;  // integer-part zeros not yet multiplied in
    int64_t zeros_frac = 0;  // fraction-part zeros not yet multiplied in
};

// Multiplies in the counted zeros before a non-zero digit, as far as the
// mantissa takes them: integer zeros that do not fit raise the exponent,
// fraction zeros that do not fit are dropped.
void flush_zeros(scan_t &sc) {
    for (; sc.zeros_intg > 0; sc.zeros_intg--) {
        if (sc.mantissa <= MANTISSA_TAKES_DIGIT) {
            sc.mantissa *= 10;
        } else {
            sc.exp_extra++;
        }
    }
    for (; sc.zeros_frac > 0; sc.zeros_frac--) {
        if (sc.mantissa <= MANTISSA_TAKES_DIGIT) {
            sc.mantissa *= 10;
            sc.exp_extra--;
        }
    }
}

void take_digit(scan_t &sc, part_t part, uint32_t digit) {
    if (digit == 0 || sc.mantissa > MANTISSA_TAKES_DIGIT) {
        // A digit that cannot be taken counts as a zero.
        (part == part_t::integer ? sc.zeros_intg : sc.zeros_frac)++;
        return;
    }
    flush_zeros(sc);
    if (sc.mantissa <= MANTISSA_TAKES_DIGIT) {
        sc.mantissa = sc.mantissa * 10 + digit;
        if (part == part_t::fraction) {
            sc.exp_extra--;
        }
    } else if (part == part_t::integer) {
        sc.exp_extra++;
    }
}

}  // namespace

const char *om_parse_float_internal(const char *str, size_t len, om_float_t *result) {
    const char *top = str + len;
    scan_t sc;
    part_t part = part_t::integer;
    int32_t exp_val = 0;
    bool exp_neg = false;
    for (; str < top; str++) {
        char c = *str;
        if (c == '_') {
            continue;
        }
        if (c >= '0' && c <= '9') {
            uint32_t digit = static_cast<uint32_t>(c - '0');
            if (part != part_t::exponent) {
                take_digit(sc, part, digit);
            } else if (exp_val <= EXPONENT_TAKES_DIGIT) {
                exp_val = exp_val * 10 + static_cast<int32_t>(digit);
            }
        } else if (c == '.' && part == part_t::integer) {
            part = part_t::fraction;
        } else if ((c == 'e' || c == 'E') && part != part_t::exponent) {
            part = part_t::exponent;
            if (str + 1 < top && (str[1] == '+' || str[1] == '-')) {
                exp_neg = str[1] == '-';
                str++;
            }
            if (str + 1 == top) {
                return nullptr;  // an exponent letter (and sign) that ends the text
            }
        } else {
            break;
        }
    }
    // Integer-part zeros still counted are a power of ten; fraction zeros
    // still counted change nothing.
    int64_t k = (exp_neg ? -exp_val : exp_val) + sc.exp_extra + sc.zeros_intg;
    om_float_t value = 0.0f;
    if (sc.mantissa != 0) {
        if (k > PARSE_EXP_INF) {
            value = __builtin_inff();
        } else if (k >= PARSE_EXP_ZERO) {
            value = om_decimal_exp(static_cast<om_float_t>(sc.mantissa), static_cast<int>(k));
        }
    }
    *result = value;
    return str;
}

// ---- Decimal text to number --------------------------------------------------------------

static bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

static char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

static bool starts_with_word(const char *str, const char *top, const char *word) {
    for (; *word != '\0'; str++, word++) {
        if (str >= top || lower(*str) != *word) {
            return false;
        }
    }
    return true;
}

// A literal being compiled fails as a SyntaxError at the token's line; any
// other text as a ValueError.
OM_NORETURN static void raise_invalid_number(om_lexer_t *lex) {
    om_obj_t exc = om_obj_new_exception_msg(&om_type_ValueError, OM_ERROR_TEXT("invalid syntax for number"));
    if (lex != nullptr) {
        om_obj_exception_get_native(exc)->base.type = &om_type_SyntaxError;
        om_obj_exception_add_traceback(exc, lex->source_name, lex->tok_line, OM_QSTRnull);
    }
    nlr_raise(exc);
}

// One signed real or imaginary number at *pstr, as steps 1-4 of the text
// rules; answers false when no character was taken for it.
static bool parse_one(const char **pstr, const char *top, bool allow_imag, om_float_t *value, bool *is_imag,
                      om_lexer_t *lex) {
    const char *str = *pstr;
    while (str < top && is_space(*str)) {
        str++;
    }
    bool neg = false;
    if (str < top && (*str == '+' || *str == '-')) {
        neg = *str == '-';
        str++;
    }
    const char *number = str;
    om_float_t v;
    if (starts_with_word(str, top, "inf")) {
        v = __builtin_inff();
        str += 3;
        if (starts_with_word(str, top, "inity")) {
            str += 5;
        }
    } else if (starts_with_word(str, top, "nan")) {
        v = __builtin_nanf("");
        str += 3;
    } else {
        str = om_parse_float_internal(str, static_cast<size_t>(top - str), &v);
        if (str == nullptr) {
            raise_invalid_number(lex);
        }
    }
    *is_imag = false;
    if (allow_imag && str < top && (*str == 'j' || *str == 'J')) {
        if (str == number) {
            v = 1.0f;  // a bare j is 1j
        }
        str++;
        *is_imag = true;
    }
    *value = neg ? -v : v;
    *pstr = str;
    return str != number;
}

om_obj_t om_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex, om_lexer_t *lex) {
    const char *top = str + len;
    om_float_t real = 0.0f;
    bool have_real = false;
    for (;;) {
        om_float_t value;
        bool is_imag;
        if (!parse_one(&str, top, allow_imag, &value, &is_imag, lex)) {
            raise_invalid_number(lex);
        }
        while (str < top && is_space(*str)) {
            str++;
        }
        if (have_real && !is_imag) {
            raise_invalid_number(lex);  // the second number of "a+bj" must be imaginary
        }
        if (str == top) {
            if (is_imag) {
                return om_obj_new_complex(real, value);
            }
            return force_complex ? om_obj_new_complex(value, 0.0f) : om_obj_new_float(value);
        }
        if (!force_complex || is_imag || have_real) {
            raise_invalid_number(lex);
        }
        real = value;
        have_real = true;
    }
}
