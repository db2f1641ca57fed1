// py/mathf.cpp: our single-precision elementary functions.
//
// Everything is computed with single-precision operations, carrying a second
// float (an unevaluated sum hi + lo, "float-float") where one float would lose
// the last bit: the reduced arguments, log2 inside pow, and the final sums.
// The error-free steps below are exact only when the compiler neither fuses
// a multiply into an add nor keeps wider intermediates, which the build
// forbids (-ffp-contract=off, SSE on the host).
//
// exp and pow end in exp_core(q) = e^q for |q| <= 0.35 with q given as
// hi + lo, rounded once, then scaled by a power of two; pow gets q from
// y * log2|x| in float-float, so a result that is a float (2**10, 3**2) comes
// out exact. The trigonometric functions reduce the argument by pi/2 with
// integer arithmetic over the bits of 2/pi (exact for every float, however
// large), then use Taylor kernels on [-pi/4, pi/4]. atan reduces to
// |t| <= 7/16 around atan(0), atan(1/2), atan(1), atan(3/2) or pi/2.
#include "py/mathf.h"

#include <cstring>

static uint32_t bits_of(om_float_t f) {
    uint32_t b;
    memcpy(&b, &f, sizeof(b));
    return b;
}

static om_float_t float_of(uint32_t b) {
    om_float_t f;
    memcpy(&f, &b, sizeof(f));
    return f;
}

// ---- Exact helpers -------------------------------------------------------------------

om_float_t om_float_ldexp(om_float_t x, int n) {
    uint32_t b = bits_of(x);
    int biased = static_cast<int>((b >> 23) & 0xff);
    if (biased == 0xff || (b & 0x7fffffffu) == 0) {
        return x;  // inf, NaN, zero
    }
    if (n > 300) {
        n = 300;  // every finite float saturates by then
    } else if (n < -300) {
        n = -300;
    }
    if (biased == 0) {
        x *= 0x1p25f;  // a subnormal becomes normal, exactly
        n -= 25;
        b = bits_of(x);
        biased = static_cast<int>((b >> 23) & 0xff);
    }
    int e = biased + n;
    if (e >= 0xff) {
        return __builtin_copysignf(__builtin_inff(), x);
    }
    if (e >= 1) {
        return float_of((b & 0x807fffffu) | (static_cast<uint32_t>(e) << 23));
    }
    if (e < -23) {
        return __builtin_copysignf(0.0f, x);  // below half the smallest subnormal
    }
    // A subnormal result: one correctly rounded multiply.
    return float_of((b & 0x807fffffu) | (static_cast<uint32_t>(e + 64) << 23)) * 0x1p-64f;
}

om_float_t om_float_frexp(om_float_t x, int *exp) {
    uint32_t b = bits_of(x);
    int biased = static_cast<int>((b >> 23) & 0xff);
    *exp = 0;
    if (biased == 0xff || (b & 0x7fffffffu) == 0) {
        return x;
    }
    int adjust = 0;
    if (biased == 0) {
        x *= 0x1p25f;
        adjust = -25;
        b = bits_of(x);
        biased = static_cast<int>((b >> 23) & 0xff);
    }
    *exp = biased - 126 + adjust;
    return float_of((b & 0x807fffffu) | (126u << 23));
}

om_float_t om_float_hypot(om_float_t a, om_float_t b) {
    om_float_t sum = a * a + b * b;
    if (sum != __builtin_inff() && sum >= 0x1p-100f) {
        return om_sqrtf(sum);
    }
    a = om_fabsf(a);
    b = om_fabsf(b);
    if (a == __builtin_inff() || b == __builtin_inff()) {
        return __builtin_inff();
    }
    om_float_t big = a > b ? a : b;
    if (big == 0 || big != big || a != a || b != b) {
        return a + b;  // zero, or NaN
    }
    // Scale the larger part to about 1, exactly.
    int e;
    om_float_frexp(big, &e);
    om_float_t sa = om_float_ldexp(a, -e);
    om_float_t sb = om_float_ldexp(b, -e);
    return om_float_ldexp(om_sqrtf(sa * sa + sb * sb), e);
}

int32_t om_float_to_int32_saturating(om_float_t x) {
    if (x != x) {
        return 0;
    }
    if (x >= 2147483648.0f) {
        return INT32_MAX;
    }
    if (x <= -2147483648.0f) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(x);
}

// ---- Float-float arithmetic ------------------------------------------------------------

namespace {

struct ff_t {
    om_float_t hi;
    om_float_t lo;
};

// a + b exactly, as a rounded sum and its error.
ff_t two_sum(om_float_t a, om_float_t b) {
    om_float_t s = a + b;
    om_float_t bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// Halves of a float that multiply exactly (12 bits each).
ff_t split(om_float_t a) {
    om_float_t c = 4097.0f * a;
    om_float_t hi = c - (c - a);
    return {hi, a - hi};
}

// a * b exactly, as a rounded product and its error.
ff_t two_prod(om_float_t a, om_float_t b) {
    om_float_t p = a * b;
    ff_t as = split(a);
    ff_t bs = split(b);
    return {p, ((as.hi * bs.hi - p) + as.hi * bs.lo + as.lo * bs.hi) + as.lo * bs.lo};
}

// (a.hi + a.lo) * (b.hi + b.lo), the lo * lo term dropped.
ff_t ff_mul(ff_t a, ff_t b) {
    ff_t p = two_prod(a.hi, b.hi);
    p.lo += a.hi * b.lo + a.lo * b.hi;
    return two_sum(p.hi, p.lo);
}

// Constants as float-float pairs: hi is the float nearest, lo the rest.
constexpr ff_t LN2 = {6.931471825e-01f, -1.904654212e-09f};
constexpr ff_t INV_LN2_TWICE = {2.885390043e+00f, 3.851926067e-08f};  // 2 / ln 2
constexpr ff_t PI = {3.141592741e+00f, -8.742277657e-08f};
constexpr ff_t PI_2 = {1.570796371e+00f, -4.371138829e-08f};
constexpr ff_t PI_4 = {7.853981853e-01f, -2.185569414e-08f};

}  // namespace

// ---- exp, log, pow ---------------------------------------------------------------------

// e^(q.hi + q.lo) for |q| <= 0.35: 1 + x + x^2/2 + x^3 P(x), P the Taylor
// series (its first omitted term is below 1e-11), with 1 + x + x^2/2 kept
// exact in float-float so that the result is rounded once.
static om_float_t exp_core(ff_t q) {
    om_float_t x = q.hi;
    om_float_t p = 1.0f / 40320 + x * (1.0f / 362880);
    p = 1.0f / 5040 + x * p;
    p = 1.0f / 720 + x * p;
    p = 1.0f / 120 + x * p;
    p = 1.0f / 24 + x * p;
    p = 1.0f / 6 + x * p;
    ff_t x2 = two_prod(x, x);
    ff_t s = two_sum(1.0f, x);
    ff_t s2 = two_sum(s.hi, 0.5f * x2.hi);
    om_float_t lo = s.lo + s2.lo + 0.5f * x2.lo + x * x2.hi * p + q.lo * (1.0f + x);
    return s2.hi + lo;
}

om_float_t om_expf(om_float_t x) {
    if (x != x) {
        return x;
    }
    if (x > 89.0f) {
        return __builtin_inff();
    }
    if (x < -104.0f) {
        return 0.0f;
    }
    // x = n ln2 + r: n ln2's high part has 16 bits, so n * LN2_16 is exact
    // and so is x minus it (the two are close).
    constexpr om_float_t LN2_16 = 0.693145751953125f;
    constexpr om_float_t LN2_16_REST = 1.42860677e-06f;
    om_float_t n = om_rintf(x * 1.44269502f);
    om_float_t r = x - n * LN2_16;
    ff_t q = two_sum(r, -n * LN2_16_REST);
    return om_float_ldexp(exp_core(q), static_cast<int>(n));
}

// log2(x) for a finite x > 0 as float-float, to about 2^-36 absolute.
// x = 2^k m with m in [sqrt(1/2), sqrt(2)); log2 m = (2/ln2) atanh(s) with
// s = (m - 1) / (m + 1), |s| <= 0.172: the first two series terms in
// float-float, the rest (at most 9e-5) in floats.
static ff_t log2_ff(om_float_t x) {
    int k = 0;
    if (x < 0x1p-126f) {
        x *= 0x1p24f;
        k = -24;
    }
    uint32_t b = bits_of(x);
    k += static_cast<int>((b >> 23) & 0xff) - 127;
    om_float_t m = float_of((b & 0x007fffffu) | (127u << 23));
    if (m > 1.41421354f) {
        m *= 0.5f;
        k++;
    }
    om_float_t f = m - 1.0f;  // exact
    // v = m + 1 = 2 + f exactly as v_hi + v_lo.
    om_float_t v_hi = 2.0f + f;
    om_float_t v_lo = f - (v_hi - 2.0f);
    om_float_t s_hi = f / v_hi;
    ff_t sv = two_prod(s_hi, v_hi);
    om_float_t s_lo = (((f - sv.hi) - sv.lo) - s_hi * v_lo) / v_hi;
    ff_t s = {s_hi, s_lo};
    ff_t s2 = two_prod(s_hi, s_hi);
    s2.lo += 2.0f * s_hi * s_lo;
    ff_t s3 = ff_mul(s2, s);
    om_float_t z = s2.hi;
    // s + s^3/3 + s^5 (1/5 + z/7 + z^2/9 + z^3/11 + z^4/13)
    om_float_t tail = 1.0f / 11 + z * (1.0f / 13);
    tail = 1.0f / 9 + z * tail;
    tail = 1.0f / 7 + z * tail;
    tail = 1.0f / 5 + z * tail;
    tail *= s3.hi * z;
    ff_t third = ff_mul(s3, {3.333333433e-01f, -9.934107759e-09f});
    ff_t series = two_sum(s.hi, third.hi);
    series.lo += s.lo + third.lo + tail;
    ff_t lm = ff_mul(series, INV_LN2_TWICE);
    ff_t total = two_sum(static_cast<om_float_t>(k), lm.hi);
    total.lo += lm.lo;
    return two_sum(total.hi, total.lo);
}

om_float_t om_logf(om_float_t x) {
    if (x != x || x == __builtin_inff()) {
        return x;
    }
    if (x == 0) {
        return -__builtin_inff();
    }
    if (x < 0) {
        return __builtin_nanf("");
    }
    ff_t l = log2_ff(x);
    ff_t r = ff_mul(l, LN2);
    return r.hi + r.lo;
}

// For pow: whether a float is an integer, and whether an odd one.
static bool is_integer(om_float_t y) { return om_truncf(y) == y; }
static bool is_odd_integer(om_float_t y) {
    return is_integer(y) && om_fabsf(y) < 0x1p24f && (static_cast<int32_t>(y) & 1) != 0;
}

// pow when x is a zero or an infinity or y an infinity (C99 Annex F); y is
// not zero and neither is NaN.
static om_float_t pow_special(om_float_t x, om_float_t y) {
    bool odd = is_odd_integer(y);
    if (x == 0) {
        om_float_t r = y < 0 ? __builtin_inff() : 0.0f;
        return odd ? __builtin_copysignf(r, x) : r;
    }
    if (om_isinff(y)) {
        om_float_t ax = om_fabsf(x);
        if (ax == 1.0f) {
            return 1.0f;
        }
        return (ax > 1.0f) == (y > 0) ? __builtin_inff() : 0.0f;
    }
    om_float_t r = y < 0 ? 0.0f : __builtin_inff();  // x is an infinity
    return x < 0 && odd ? -r : r;
}

om_float_t om_powf(om_float_t x, om_float_t y) {
    if (y == 0 || x == 1.0f) {
        return 1.0f;
    }
    if (x != x || y != y) {
        return __builtin_nanf("");
    }
    if (x == 0 || om_isinff(x) || om_isinff(y)) {
        return pow_special(x, y);
    }
    bool negate = false;
    if (x < 0) {
        if (!is_integer(y)) {
            return __builtin_nanf("");
        }
        negate = is_odd_integer(y);
        x = -x;
    }
    ff_t l = log2_ff(x);
    // z = y log2 x; far outside +-150 the result is inf or 0 whatever the
    // low bits, and the exact product could overflow.
    om_float_t rough = y * l.hi;
    om_float_t r;
    if (rough > 160.0f) {
        r = __builtin_inff();
    } else if (rough < -160.0f) {
        r = 0.0f;
    } else {
        ff_t z = two_prod(y, l.hi);
        z.lo += y * l.lo;
        om_float_t n = om_rintf(z.hi);
        ff_t frac = two_sum(z.hi - n, z.lo);  // z.hi - n is exact
        r = om_float_ldexp(exp_core(ff_mul(frac, LN2)), static_cast<int>(n));
    }
    return negate ? -r : r;
}

// ---- Trigonometric functions ------------------------------------------------------------------

// The bits of 2/pi, most significant first: enough for the largest float.
static const uint32_t two_over_pi[8] = {0xa2f9836e, 0x4e441529, 0xfc2757d1, 0xf534ddc0,
                                        0xdb629599, 0x3c439041, 0xfe5163ab, 0xdebbc561};

namespace {

struct reduced_t {
    ff_t r;         // in [-pi/4, pi/4]
    unsigned quad;  // the multiple of pi/2 taken off, mod 4
};

}  // namespace

// |x| = (quad + f) pi/2 with f in [-1/2, 1/2). |x| = M 2^E with a 24-bit M;
// M times a 96-bit window of 2/pi (bits that only add multiples of 4 are
// skipped) gives the quadrant and 64 fraction bits.
static reduced_t reduce_pi_2(om_float_t ax) {
    if (ax <= PI_4.hi) {
        return {{ax, 0.0f}, 0};
    }
    uint32_t b = bits_of(ax);
    uint32_t mant = (b & 0x007fffffu) | 0x00800000u;
    int exp2 = static_cast<int>(b >> 23) - 150;  // ax = mant * 2^exp2
    int first = exp2 - 1 > 1 ? exp2 - 1 : 1;     // first bit of 2/pi used (bit 1 = 1/2)
    int offset = first - 1;
    int word = offset / 32;
    int shift = offset % 32;
    uint32_t win[3];
    for (int i = 0; i < 3; i++) {
        uint32_t w = two_over_pi[word + i] << shift;
        if (shift != 0) {
            w |= two_over_pi[word + i + 1] >> (32 - shift);
        }
        win[i] = w;
    }
    // prod = mant * window, 128 bits little-endian.
    uint32_t prod[4];
    uint64_t carry = 0;
    for (int i = 0; i < 3; i++) {
        uint64_t v = static_cast<uint64_t>(mant) * win[2 - i] + carry;
        prod[i] = static_cast<uint32_t>(v);
        carry = v >> 32;
    }
    prod[3] = static_cast<uint32_t>(carry);
    // The binary point of prod lies `point` bits up from its bottom; the
    // quadrant is the two bits above it, the fraction the 64 below.
    int point = first + 95 - exp2;
    uint64_t low = prod[0] | static_cast<uint64_t>(prod[1]) << 32;
    uint64_t high = prod[2] | static_cast<uint64_t>(prod[3]) << 32;
    int below = point - 64;  // 30..55
    unsigned quad = static_cast<unsigned>(high >> below) & 3;
    int64_t frac = static_cast<int64_t>((low >> below) | (high << (64 - below)));
    if (frac < 0) {
        quad++;  // f >= 1/2: take the next multiple, f becomes negative
    }
    quad &= 3;
    // |frac| / 2^64 as float-float, normalised so that hi keeps 24 bits.
    uint64_t mag = frac < 0 ? 0 - static_cast<uint64_t>(frac) : static_cast<uint64_t>(frac);
    int lead = __builtin_clzll(mag | 1);
    mag <<= lead;
    om_float_t hi = static_cast<om_float_t>(static_cast<uint32_t>(mag >> 40));
    om_float_t lo = static_cast<om_float_t>(static_cast<uint32_t>(mag >> 16) & 0xffffffu);
    ff_t f = {om_float_ldexp(hi, -24 - lead), om_float_ldexp(lo, -48 - lead)};
    if (frac < 0) {
        f = {-f.hi, -f.lo};
    }
    return {ff_mul(f, PI_2), quad};
}

// sin(r.hi + r.lo) for |r| <= pi/4: r + r^3 (-1/6 + z/120 - ...) with
// z = r^2 (Taylor to z^4; the next term is below 1e-11), plus r.lo cos r;
// the result as an unrounded sum.
static ff_t sin_kernel(ff_t r) {
    om_float_t z = r.hi * r.hi;
    om_float_t p = 1.0f / 362880 + z * (-1.0f / 39916800);
    p = -1.0f / 5040 + z * p;
    p = 1.0f / 120 + z * p;
    p = -1.0f / 6 + z * p;
    return {r.hi, r.hi * z * p + r.lo * (1.0f - 0.5f * z)};
}

// cos(r.hi + r.lo) for |r| <= pi/4: 1 - z/2 + z^2 (1/24 - z/720 + ...), with
// 1 - z/2 kept exact through its rounding error, minus r.lo sin r.
static ff_t cos_kernel(ff_t r) {
    ff_t z = two_prod(r.hi, r.hi);
    om_float_t p = -1.0f / 3628800 + z.hi * (1.0f / 479001600);
    p = 1.0f / 40320 + z.hi * p;
    p = -1.0f / 720 + z.hi * p;
    p = 1.0f / 24 + z.hi * p;
    om_float_t hz = 0.5f * z.hi;
    om_float_t w = 1.0f - hz;
    om_float_t err = ((1.0f - w) - hz) - 0.5f * z.lo;
    return {w, err + (z.hi * z.hi * p - r.hi * r.lo)};
}

// n / d for unrounded sums, rounded once: the quotient of the leading parts
// corrected by the exact remainder.
static om_float_t ff_div(ff_t n, ff_t d) {
    n = two_sum(n.hi, n.lo);
    d = two_sum(d.hi, d.lo);
    om_float_t t = n.hi / d.hi;
    ff_t p = two_prod(t, d.hi);
    return t + ((((n.hi - p.hi) - p.lo) + n.lo - t * d.lo) / d.hi);
}

om_float_t om_sinf(om_float_t x) {
    if (!om_isfinitef(x)) {
        return x - x;  // NaN
    }
    reduced_t red = reduce_pi_2(om_fabsf(x));
    ff_t k = (red.quad & 1) ? cos_kernel(red.r) : sin_kernel(red.r);
    om_float_t v = k.hi + k.lo;
    if (red.quad & 2) {
        v = -v;
    }
    return om_signbitf(x) ? -v : v;
}

om_float_t om_cosf(om_float_t x) {
    if (!om_isfinitef(x)) {
        return x - x;
    }
    reduced_t red = reduce_pi_2(om_fabsf(x));
    ff_t k = (red.quad & 1) ? sin_kernel(red.r) : cos_kernel(red.r);
    om_float_t v = k.hi + k.lo;
    return (red.quad == 1 || red.quad == 2) ? -v : v;
}

om_float_t om_tanf(om_float_t x) {
    if (!om_isfinitef(x)) {
        return x - x;
    }
    reduced_t red = reduce_pi_2(om_fabsf(x));
    ff_t s = sin_kernel(red.r);
    ff_t c = cos_kernel(red.r);
    // tan(q pi/2 + r) is tan r for even q and -cot r for odd q.
    om_float_t v = (red.quad & 1) ? -ff_div(c, s) : ff_div(s, c);
    return om_signbitf(x) ? -v : v;
}

// ---- Inverse trigonometric functions ------------------------------------------------------------

// atan(t) - t for |t| <= 7/16: -t^3 A(t^2), A a minimax fit of degree 5
// (relative error of atan below 2e-10).
static om_float_t atan_tail(om_float_t t) {
    om_float_t z = t * t;
    om_float_t a = 0.0853212745f + z * -0.0482230312f;
    a = -0.110582275f + z * a;
    a = 0.142834f + z * a;
    a = -0.199999625f + z * a;
    a = 0.333333332f + z * a;
    return -t * z * a;
}

// atan(a) for a = a.hi + a.lo >= 0 (a.lo a rounding error of a.hi), as an
// unrounded sum. atan a = base + atan t with t = (a - c) / (1 + a c) for
// c = 1/2, 1, 3/2 (or t = -1/a around pi/2), the quotient kept to float-float
// through its remainder.
static ff_t atan_nonneg(ff_t a) {
    if (a.hi > 0x1p26f) {
        return {PI_2.hi, 0.0f};  // pi/2 - 1/a rounds to pi/2
    }
    if (a.hi <= 0.4375f) {
        return {a.hi, atan_tail(a.hi) + a.lo};
    }
    static const ff_t bases[4] = {
        {4.636476040e-01f, 5.012158688e-09f},   // atan(1/2)
        {7.853981853e-01f, -2.185569414e-08f},  // atan(1)
        {9.827937484e-01f, -2.513142405e-08f},  // atan(3/2)
        {1.570796371e+00f, -4.371138829e-08f},  // pi/2
    };
    int i;
    ff_t num;  // exact leading part, and the share of a.lo
    ff_t den;
    if (a.hi <= 0.6875f) {
        i = 0;
        num = {2.0f * a.hi - 1.0f, 2.0f * a.lo};
        den = two_sum(2.0f, a.hi);
        den.lo += a.lo;
    } else if (a.hi <= 1.1875f) {
        i = 1;
        num = {a.hi - 1.0f, a.lo};
        den = two_sum(a.hi, 1.0f);
        den.lo += a.lo;
    } else if (a.hi <= 2.4375f) {
        i = 2;
        num = {a.hi - 1.5f, a.lo};
        ff_t p = two_prod(1.5f, a.hi);
        den = two_sum(1.0f, p.hi);
        den.lo += p.lo + 1.5f * a.lo;
    } else {
        i = 3;
        num = {-1.0f, 0.0f};
        den = a;
    }
    om_float_t t = num.hi / den.hi;
    ff_t p = two_prod(t, den.hi);
    om_float_t t_lo = ((((num.hi - p.hi) - p.lo) + num.lo - t * den.lo) / den.hi) / (1.0f + t * t);
    ff_t sum = two_sum(bases[i].hi, t);
    return {sum.hi, sum.lo + (atan_tail(t) + (t_lo + bases[i].lo))};
}

om_float_t om_atanf(om_float_t x) {
    if (x != x) {
        return x;
    }
    ff_t v = atan_nonneg({om_fabsf(x), 0.0f});
    om_float_t r = v.hi + v.lo;
    return om_signbitf(x) ? -r : r;
}

// c - (v.hi + v.lo) for a constant c given as float-float, rounded once.
static om_float_t ff_sub_from(ff_t c, ff_t v) {
    ff_t s = two_sum(c.hi, -v.hi);
    return s.hi + (s.lo + (c.lo - v.lo));
}

om_float_t om_atan2f(om_float_t y, om_float_t x) {
    if (x != x || y != y) {
        return x + y;
    }
    bool y_neg = om_signbitf(y);
    om_float_t v;
    if (y == 0) {
        v = om_signbitf(x) ? PI.hi : 0.0f;
    } else if (x == 0) {
        v = PI_2.hi;
    } else if (om_isinff(y)) {
        v = om_isinff(x) ? (x > 0 ? PI_4.hi : 3.0f * PI_4.hi) : PI_2.hi;
    } else if (om_isinff(x)) {
        v = x > 0 ? 0.0f : PI.hi;
    } else {
        om_float_t ay = om_fabsf(y);
        om_float_t ax = om_fabsf(x);
        ff_t q = {ay / ax, 0.0f};
        // The quotient's remainder, where the exact product cannot overflow.
        if (ax > 0x1p-60f && ax < 0x1p60f && ay > 0x1p-60f && ay < 0x1p60f) {
            ff_t p = two_prod(q.hi, ax);
            q.lo = ((ay - p.hi) - p.lo) / ax;
        }
        ff_t a = atan_nonneg(q);
        v = x > 0 ? a.hi + a.lo : ff_sub_from(PI, a);
    }
    return y_neg ? -v : v;
}

// asin(t) - t for 0 <= t <= 1/2, given z = t^2: t^3 Q(z), Q a minimax fit
// of degree 5 (relative error of asin below 1e-9).
static om_float_t asin_tail(om_float_t t, om_float_t z) {
    om_float_t q = 0.0171492383f + z * 0.0336908472f;
    q = 0.0311006627f + z * q;
    q = 0.0445994015f + z * q;
    q = 0.0750009454f + z * q;
    q = 0.166666663f + z * q;
    return t * z * q;
}

// asin(sqrt(w)) for 0 < w <= 1/4 as an unrounded sum, sqrt(w) kept to
// float-float through the exact remainder of the square.
static ff_t asin_of_sqrt(om_float_t w) {
    om_float_t z = om_sqrtf(w);
    ff_t p = two_prod(z, z);
    om_float_t z_lo = ((w - p.hi) - p.lo) / (2.0f * z);
    return {z, z_lo + asin_tail(z, w)};
}

om_float_t om_asinf(om_float_t x) {
    om_float_t a = om_fabsf(x);
    if (!(a <= 1.0f)) {
        return __builtin_nanf("");  // also for NaN
    }
    om_float_t v;
    if (a <= 0.5f) {
        v = a + asin_tail(a, a * a);
    } else if (a == 1.0f) {
        v = PI_2.hi;
    } else {
        // asin a = pi/2 - 2 asin(sqrt((1 - a) / 2)); 1 - a is exact here.
        ff_t h = asin_of_sqrt((1.0f - a) * 0.5f);
        v = ff_sub_from(PI_2, {2.0f * h.hi, 2.0f * h.lo});
    }
    return om_signbitf(x) ? -v : v;
}

om_float_t om_acosf(om_float_t x) {
    om_float_t a = om_fabsf(x);
    if (!(a <= 1.0f)) {
        return __builtin_nanf("");
    }
    if (a <= 0.5f) {
        return ff_sub_from(PI_2, {x, asin_tail(x, x * x)});  // pi/2 - asin x
    }
    if (a == 1.0f) {
        return x > 0 ? 0.0f : PI.hi;
    }
    // acos a = 2 asin(sqrt((1 - a) / 2)), acos -a = pi - acos a.
    ff_t h = asin_of_sqrt((1.0f - a) * 0.5f);
    ff_t twice = {2.0f * h.hi, 2.0f * h.lo};
    return x > 0 ? twice.hi + twice.lo : ff_sub_from(PI, twice);
}
