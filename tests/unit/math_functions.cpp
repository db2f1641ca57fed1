// tests/unit/math_functions.cpp: our single-precision elementary functions
// against the host's double-precision library rounded to float (which is the
// correctly rounded result but for rare near-ties), over grids that cover
// the reduction boundaries, huge trigonometric arguments, subnormals and the
// overflow edges; exact results where the true value is a float; and the
// C99 special values.
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "py/mathf.h"

namespace {

// The copy of the raw bits keeps what a float comparison hides: 0.0f and -0.0f compare equal, yet
// give 0 and 0x80000000. memcpy is the defined way to reinterpret the value, where a pointer cast
// would break the aliasing rules.
uint32_t bits_of(float f) {
    uint32_t b;
    memcpy(&b, &f, sizeof(b));
    return b;
}

// Distance in units in the last place, through the ordered integer line.
int64_t ulps(float a, float b) {
    // A float's bits already rise with its value when it is positive, but for negatives they rise
    // with the magnitude, so these are mirrored below zero. The smallest negative subnormal,
    // 0x80000001, becomes -1, and -0.0f becomes 0, the same as 0.0f. Neighbouring floats thus
    // differ by 1 even across zero, and infinity lies one step past FLT_MAX. A zero of the wrong
    // sign goes unnoticed here, which is why SpecialValues compares bits.
    auto key = [](float f) {
        int64_t b = bits_of(f);
        return b & 0x80000000 ? 0x80000000 - b : b;
    };
    return std::abs(key(a) - key(b));
}

// Takes n + 1 evenly spaced points, because the loop includes i == n; n must not be 0, as it is
// the divisor. With lo -1, hi 1 and n 20000, point 10000 is exactly 0 and the last is exactly 1,
// so the range ends and zero are tried too.
std::vector<float> grid(float lo, float hi, int n) {
    std::vector<float> v;
    for (int i = 0; i <= n; i++) {
        v.push_back(lo + (hi - lo) * static_cast<float>(i) / static_cast<float>(n));
    }
    return v;
}

// Every argument's result within max_ulps of the reference; reports the worst.
void expect_close(const char *name, const std::vector<float> &args, float (*ours)(float),
                  double (*reference)(double), int64_t max_ulps) {
    // Keeping only the worst distance gives one failure message for the whole list instead of
    // thousands. The strict comparison below keeps the first argument that reaches it.
    int64_t worst = 0;
    float worst_x = 0;
    for (float x : args) {
        // The float argument widens to double exactly, so the reference is rounded to float just
        // once, here.
        float want = static_cast<float>(reference(x));
        int64_t d = ulps(ours(x), want);
        // The bit distance means nothing once a NaN is involved, so it is replaced. A NaN on one
        // side only counts as 1 << 30, far above the limits used here, and a NaN on both sides
        // counts as agreement whatever its payload.
        if (std::isnan(want) != std::isnan(ours(x))) {
            d = 1 << 30;
        } else if (std::isnan(want)) {
            d = 0;
        }
        if (d > worst) {
            worst = d;
            worst_x = x;
        }
    }
    EXPECT_LE(worst, max_ulps) << name << " at " << std::hexfloat << worst_x << ": " << ours(worst_x) << " vs "
                               << static_cast<float>(reference(worst_x));
}

// Gives n pseudo-random points that are the same on every run for a given seed, so a failure can
// be repeated.
std::vector<float> spread(float lo, float hi, int n, uint32_t seed) {
    std::vector<float> v;
    uint32_t s = seed;
    for (int i = 0; i < n; i++) {
        s = s * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so the top 24 are used.
        // They fit a float exactly and, divided by 2^24, give a fraction from 0 to just under 1:
        // for lo 0.5 and hi 2, a value of 8388608 gives 0.5 + 1.5 * 0.5 = 1.25.
        v.push_back(lo + (hi - lo) * static_cast<float>(s >> 8) / 16777216.0f);
    }
    return v;
}

}  // namespace

TEST(MathFunctions, ExpAndLogWithinOneUlp) {
    std::vector<float> xs = grid(-103.9f, 88.7f, 20000);
    // The edges of exp: at -103.97 the result is just over half the smallest subnormal and must
    // round up to it, at -87.3 it is just above the smallest normal float, and at 88.72283 just
    // below overflow. 0.3465 and -0.3466 lie on either side of ln(2)/2 in magnitude.
    for (float x : {-103.97f, -87.3f, 88.72283f, 1e-8f, -1e-8f, 0.3465f, -0.3466f, 1.0f, 0.5f}) {
        xs.push_back(x);
    }
    expect_close("exp", xs, om_expf, std::exp, 1);
    std::vector<float> ls = spread(0.5f, 2.0f, 20000, 1);
    // Visits every binary exponent a positive float can have, subnormals included. At k = -149 the
    // 1.3 rounds down to the smallest subnormal rather than to 0, so each argument stays in the
    // domain of log.
    for (int k = -149; k <= 127; k++) {
        ls.push_back(std::ldexp(1.3f, k));
        ls.push_back(std::ldexp(1.0f, k));
    }
    // Next to 1 the logarithm is close to 0, where a tiny absolute error is already many units in
    // the last place.
    for (float x : {1.0000001f, 0.99999994f, 1.41421354f, 0.70710677f, FLT_MAX, 1e-45f}) {
        ls.push_back(x);
    }
    expect_close("log", ls, om_logf, std::log, 1);
}

TEST(MathFunctions, PowWithinOneUlpAndExactWhereTheResultIsAFloat) {
    uint32_t s = 7;
    for (int i = 0; i < 40000; i++) {
        s = s * 1664525u + 1013904223u;
        // The upper 23 bits form the fraction and s % 40 the exponent, so x runs from 2^-20 to
        // just under 2^20. The exponent is cast to int before 20 is taken off, as the unsigned
        // difference would wrap.
        float x = std::ldexp(1.0f + static_cast<float>(s >> 9) / 8388608.0f, static_cast<int>(s % 40) - 20);
        s = s * 1664525u + 1013904223u;
        // The fraction is centred on 0 and scaled, so y lies from -30 to just under 30.
        float y = (static_cast<float>(s >> 8) / 16777216.0f - 0.5f) * 60.0f;
        float want = static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(y)));
        // These ranges reach 2^600, well beyond a float, so results that overflow or round to 0
        // are passed over. Subnormal results are still checked.
        if (std::isfinite(want) && want != 0) {
            ASSERT_LE(ulps(om_powf(x, y), want), 1) << std::hexfloat << x << " ** " << y;
        }
    }
    // Large exponents near 1: the log must carry enough bits.
    for (float x : {1.4f, 0.7f, 1.0000001f, 0.9999999f, 2.5f}) {
        // An error in y * log(x) becomes a relative error of the result. For 1.4 ** 250 the
        // product is about 84.1, where one float step is 2^-17, and being off by that much would
        // move the result by at least 64 units. Pairs that overflow need no filter, since equal
        // infinities are at distance 0.
        for (float y : {250.0f, -250.0f, 1e6f, -3e7f, 123.456f}) {
            float want = static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(y)));
            EXPECT_LE(ulps(om_powf(x, y), want), 1) << x << " ** " << y;
        }
    }
    // Every power of two in range is a float, subnormals included, so no error at all is allowed.
    for (int k = -149; k <= 127; k++) {
        EXPECT_EQ(om_powf(2.0f, static_cast<float>(k)), std::ldexp(1.0f, k)) << k;
    }
    float ten = 1.0f;
    // Stops at 10 because 10^10 is 2^10 * 5^10 and 5^10 = 9765625 still fits in 24 bits, while
    // 5^11 does not. The running product is therefore exact at each comparison.
    for (int k = 0; k <= 10; k++) {
        EXPECT_EQ(om_powf(10.0f, static_cast<float>(k)), ten) << k;
        ten *= 10.0f;
    }
    for (int b = 2; b <= 40; b++) {
        for (int e = 2; e <= 6; e++) {
            double exact = std::pow(b, e);
            // Integers below 2^24 are all floats, so the result must be exact: 40^4 = 2560000 is
            // checked, 40^5 is not. The negated base checks that only odd exponents carry the sign
            // over.
            if (exact < 16777216.0) {
                EXPECT_EQ(om_powf(static_cast<float>(b), static_cast<float>(e)), static_cast<float>(exact))
                    << b << " ** " << e;
                EXPECT_EQ(om_powf(static_cast<float>(-b), static_cast<float>(e)),
                          static_cast<float>(e % 2 ? -exact : exact));
            }
        }
    }
    EXPECT_EQ(om_powf(4.0f, 0.5f), 2.0f);
    EXPECT_EQ(om_powf(0.25f, -1.5f), 8.0f);
    EXPECT_EQ(om_powf(2.0f, 0.5f), std::sqrt(2.0f));
}

TEST(MathFunctions, TrigonometryWithinOneUlp) {
    std::vector<float> xs = grid(-10.0f, 10.0f, 40000);
    // Multiples of pi/2 and their neighbours, where the reduction cancels.
    for (int k = -100; k <= 100; k++) {
        // Near these points sin or cos is almost 0, and what remains after subtracting the
        // multiple of pi/2 has few correct bits unless pi is carried with extra precision. The
        // floats on both sides are added because the rounded x may lie on either side of the true
        // multiple.
        float x = static_cast<float>(k * 1.5707963267948966);
        xs.push_back(x);
        xs.push_back(std::nextafter(x, 1e30f));
        xs.push_back(std::nextafter(x, -1e30f));
    }
    for (float x : spread(-1e6f, 1e6f, 5000, 3)) {
        xs.push_back(x);
    }
    // From 2^26 on, neighbouring floats are more than a full turn apart, so the result depends on
    // bits of pi far beyond float or double precision.
    for (int k = 0; k <= 127; k++) {
        xs.push_back(std::ldexp(1.2345678f, k));
        xs.push_back(-std::ldexp(1.7f, k));
    }
    for (float x : {1e-30f, -1e-40f, 0.7853981f, 0.78539819f, 3.4e38f, 1e30f, 16777216.0f, 6.2831855f}) {
        xs.push_back(x);
    }
    expect_close("sin", xs, om_sinf, std::sin, 1);
    expect_close("cos", xs, om_cosf, std::cos, 1);
    expect_close("tan", xs, om_tanf, std::tan, 1);
}

TEST(MathFunctions, InverseTrigonometryWithinOneUlp) {
    std::vector<float> ts = grid(-1.0f, 1.0f, 20000);
    // Each value is tried with the float just below it and with its negative, so that both sides
    // of a change of method there are covered.
    for (float x : {0.4375f, 0.6875f, 1.1875f, 2.4375f}) {
        ts.push_back(x);
        ts.push_back(std::nextafter(x, 0.0f));
        ts.push_back(-x);
    }
    for (float x : spread(-1000.0f, 1000.0f, 20000, 9)) {
        ts.push_back(x);
    }
    for (float x : {1e30f, -3e38f, 1e-40f, 6.7e7f, 0.99999994f}) {
        ts.push_back(x);
    }
    expect_close("atan", ts, om_atanf, std::atan, 1);
    // asin and acos are defined only from -1 to 1, so they get their own list instead of the wide
    // one for atan. Close to 1 acos is steep: for 0.99999994 it is already about 0.000345.
    std::vector<float> unit = grid(-1.0f, 1.0f, 20000);
    for (float x : {0.99999994f, -0.99999994f, 0.5f, 1e-20f, 0.9999f}) {
        unit.push_back(x);
    }
    expect_close("asin", unit, om_asinf, std::asin, 1);
    expect_close("acos", unit, om_acosf, std::acos, 1);
    // Each coordinate is paired with every other, itself included, which covers the four quadrants
    // and the axes. The extremes make y / x overflow or vanish, as in 3e38 over 1e-40.
    std::vector<float> coords = grid(-3.0f, 3.0f, 120);
    for (float v : {1e-30f, -1e30f, 3e38f, 1e-40f}) {
        coords.push_back(v);
    }
    for (float y : coords) {
        for (float x : coords) {
            EXPECT_LE(ulps(om_atan2f(y, x), static_cast<float>(std::atan2(y, x))), 1) << y << ", " << x;
        }
    }
}

TEST(MathFunctions, SpecialValues) {
    const float inf = INFINITY;
    const float nan = NAN;
    struct Case {
        const char *what;
        float got, want;
    };
    // The results are computed while the table is built, before the first comparison. pow(-2,
    // 1e30) is positive because every float of magnitude 2^24 or more is an integer, and from 2^25
    // an even one.
    const Case cases[] = {
        {"exp(0)", om_expf(0.0f), 1.0f},          {"exp(-inf)", om_expf(-inf), 0.0f},
        {"exp(inf)", om_expf(inf), inf},          {"exp(100)", om_expf(100.0f), inf},
        {"exp(-200)", om_expf(-200.0f), 0.0f},    {"exp(nan)", om_expf(nan), nan},
        {"log(1)", om_logf(1.0f), 0.0f},          {"log(0)", om_logf(0.0f), -inf},
        {"log(-0)", om_logf(-0.0f), -inf},        {"log(-1)", om_logf(-1.0f), nan},
        {"log(inf)", om_logf(inf), inf},          {"log(nan)", om_logf(nan), nan},
        {"pow(x, 0)", om_powf(nan, 0.0f), 1.0f},  {"pow(1, nan)", om_powf(1.0f, nan), 1.0f},
        {"pow(-1, inf)", om_powf(-1.0f, inf), 1.0f}, {"pow(0.5, inf)", om_powf(0.5f, inf), 0.0f},
        {"pow(0.5, -inf)", om_powf(0.5f, -inf), inf}, {"pow(2, -inf)", om_powf(2.0f, -inf), 0.0f},
        {"pow(-0, -3)", om_powf(-0.0f, -3.0f), -inf}, {"pow(-0, -2)", om_powf(-0.0f, -2.0f), inf},
        {"pow(-0, 3)", om_powf(-0.0f, 3.0f), -0.0f}, {"pow(0, 2.5)", om_powf(0.0f, 2.5f), 0.0f},
        {"pow(-inf, 3)", om_powf(-inf, 3.0f), -inf}, {"pow(-inf, -3)", om_powf(-inf, -3.0f), -0.0f},
        {"pow(-inf, 2)", om_powf(-inf, 2.0f), inf}, {"pow(inf, -1)", om_powf(inf, -1.0f), 0.0f},
        {"pow(-8, 1/3)", om_powf(-8.0f, 1.0f / 3), nan}, {"pow(2, 200)", om_powf(2.0f, 200.0f), inf},
        {"pow(2, -200)", om_powf(2.0f, -200.0f), 0.0f}, {"pow(-2, 1e30)", om_powf(-2.0f, 1e30f), inf},
        {"pow(nan, 1)", om_powf(nan, 1.0f), nan}, {"pow(-3, 3)", om_powf(-3.0f, 3.0f), -27.0f},
        {"sin(-0)", om_sinf(-0.0f), -0.0f},       {"sin(inf)", om_sinf(inf), nan},
        {"cos(0)", om_cosf(0.0f), 1.0f},          {"cos(nan)", om_cosf(nan), nan},
        {"tan(-0)", om_tanf(-0.0f), -0.0f},       {"tan(-inf)", om_tanf(-inf), nan},
        {"atan(inf)", om_atanf(inf), 1.57079637f}, {"atan(-0)", om_atanf(-0.0f), -0.0f},
        {"asin(2)", om_asinf(2.0f), nan},         {"asin(-1)", om_asinf(-1.0f), -1.57079637f},
        {"acos(1)", om_acosf(1.0f), 0.0f},        {"acos(-1)", om_acosf(-1.0f), 3.14159274f},
        {"acos(-1.5)", om_acosf(-1.5f), nan},
        {"atan2(0, -0)", om_atan2f(0.0f, -0.0f), 3.14159274f}, {"atan2(-0, 0)", om_atan2f(-0.0f, 0.0f), -0.0f},
        {"atan2(-0, -1)", om_atan2f(-0.0f, -1.0f), -3.14159274f}, {"atan2(1, 0)", om_atan2f(1.0f, 0.0f), 1.57079637f},
        {"atan2(inf, inf)", om_atan2f(inf, inf), 0.785398185f},
        {"atan2(-inf, -inf)", om_atan2f(-inf, -inf), -2.35619449f},
        {"atan2(1, -inf)", om_atan2f(1.0f, -inf), 3.14159274f}, {"atan2(-1, inf)", om_atan2f(-1.0f, inf), -0.0f},
        {"atan2(nan, 1)", om_atan2f(nan, 1.0f), nan},
    };
    for (const Case &c : cases) {
        if (std::isnan(c.want)) {
            EXPECT_TRUE(std::isnan(c.got)) << c.what << " = " << c.got;
        } else {
            // Compared by bits so that 0.0 and -0.0 count as different; a plain comparison would
            // accept either. NaN has many bit patterns, so it is only tested for being one.
            EXPECT_EQ(bits_of(c.got), bits_of(c.want)) << c.what << " = " << c.got;
        }
    }
}

TEST(MathFunctions, ExactHelpers) {
    struct Ldexp {
        float x;
        int n;
        float want;
    };
    // Results below the normal range must round once, with ties to even. 1.0 x 2^-150 is half the
    // smallest subnormal and goes to 0, 1.5 x 2^-150 is three quarters of it and goes up, and 3.0
    // x 2^-150 is one and a half of it and goes to 2^-148.
    const Ldexp cases[] = {
        {1.0f, 127, 0x1p127f},  {1.0f, 128, INFINITY},  {-1.5f, 1000, -INFINITY}, {1.0f, -149, 0x1p-149f},
        {1.0f, -150, 0.0f},     {1.5f, -150, 0x1p-149f}, {0x1.8p-149f, 0, 0x1.8p-149f}, {0x1p-149f, 149, 1.0f},
        {3.0f, -150, 0x1p-148f}, {-1.0f, -1000, -0.0f}, {0x1.fffffep127f, -254, 0x1p-126f},
        {NAN, 3, NAN},          {-INFINITY, -3, -INFINITY}, {-0.0f, 5, -0.0f},
    };
    for (const Ldexp &c : cases) {
        float got = om_float_ldexp(c.x, c.n);
        if (std::isnan(c.want)) {
            EXPECT_TRUE(std::isnan(got));
        } else {
            EXPECT_EQ(bits_of(got), bits_of(c.want)) << std::hexfloat << c.x << " x 2^" << c.n << " = " << got;
        }
    }
    // The mantissa's magnitude must lie from 0.5 to just under 1: 8 is 0.5 x 2^4, and the
    // subnormal 2^-149 is 0.5 x 2^-148, an exponent that its stored bits do not show directly.
    for (float x : {8.0f, -0.375f, 0x1p-149f, 0x1.234p-140f, FLT_MAX, 1.0f}) {
        int e;
        float m = om_float_frexp(x, &e);
        int want_e;
        float want_m = std::frexp(x, &want_e);
        EXPECT_EQ(m, want_m) << x;
        EXPECT_EQ(e, want_e) << x;
    }
    EXPECT_EQ(om_float_hypot(3.0f, 4.0f), 5.0f);
    // Squaring 3e30 overflows a float and squaring 3e-30 gives 0, so the plain root of the sum of
    // squares would fail both of these.
    EXPECT_EQ(om_float_hypot(3e30f, -4e30f), 5e30f);
    EXPECT_EQ(om_float_hypot(3e-30f, 4e-30f), 5e-30f);
    // An infinite side makes the length infinite whatever the other one is, so it takes precedence
    // over NaN.
    EXPECT_EQ(om_float_hypot(INFINITY, NAN), INFINITY);
    EXPECT_TRUE(std::isnan(om_float_hypot(1.0f, NAN)));
    // A plain cast is undefined for NaN and for values out of range, so the helper has to settle
    // them: NaN gives 0, 3e9 stops at 2147483647, and values in range drop their fraction toward
    // zero.
    EXPECT_EQ(om_float_to_int32_saturating(NAN), 0);
    EXPECT_EQ(om_float_to_int32_saturating(-2.9f), -2);
    EXPECT_EQ(om_float_to_int32_saturating(3e9f), INT32_MAX);
    EXPECT_EQ(om_float_to_int32_saturating(-INFINITY), INT32_MIN);
}
