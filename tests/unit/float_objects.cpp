// tests/unit/float_objects.cpp: the float type as programs see it: repr,
// decimal texts to float and complex (literals, float(), complex()), the
// operators with Python's signs for // and %, power's special cases, hashing,
// the constructor, rounding, and the extreme exponents and subnormals that
// 10^k scaling must survive.
#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "interp_fixture.h"
#include "py/formatfloat.h"
#include "py/objcomplex.h"
#include "py/objfloat.h"
#include "py/objstr.h"
#include "py/parsefloat.h"

namespace {

// The tests make float objects, apply an operator, conversion or print call to them, and compare
// the repr, the bit pattern or the text of the exception. The fixture's small helpers wrap and
// unwrap floats, parse a literal, apply an operator and turn a raised exception into a string.
// Where extreme values or buffer limits matter, tests call the formatter, scanner and scaling
// functions directly. Comparing bits instead of values keeps 0.0 apart from -0.0, which compare
// equal as floats.
uint32_t bits_of(float f) {
    uint32_t b;
    memcpy(&b, &f, sizeof(b));
    return b;
}

float float_of(uint32_t b) {
    float f;
    memcpy(&f, &b, sizeof(f));
    return f;
}

class FloatObjects : public InterpTest {
protected:
    static om_obj_t fl(float f) { return om_obj_new_float(f); }
    static float val(om_obj_t o) {
        // An ASSERT cannot be used in a function that returns a value, so a wrong type is recorded
        // as a failure and the test goes on.
        EXPECT_TRUE(om_obj_is_float(o)) << printed(o, PRINT_REPR);
        return om_obj_float_get(o);
    }
    static std::string repr(om_obj_t o) { return printed(o, PRINT_REPR); }
    // The float text parses to, as a literal would.
    static om_obj_t literal(const char *text) {
        // The two flags allow an imaginary suffix and do not force a complex result, so "1.5j"
        // would give a complex number here.
        return om_parse_num_decimal(text, strlen(text), true, false, nullptr);
    }
    static om_obj_t binop(om_binary_op_t op, om_obj_t a, om_obj_t b) { return om_binary_op(op, a, b); }
    // "Type: message" of what `body` raised, or "" when it returned.
    static std::string error_of(const std::function<void()> &body) {
        // The empty string stands for no exception, so a test that only needs some error can
        // compare against "".
        om_obj_t exc = raised_by(body);
        return exc == OM_NO_OBJ ? std::string() : exception_text(exc);
    }
    static om_obj_t make_float(size_t n_args, const om_obj_t *args) {
        return om_type_make_new(&om_type_float)(&om_type_float, n_args, 0, args);
    }
};

TEST_F(FloatObjects, ReprIsTheShortestTextThatReadsBack) {
    struct Case {
        const char *literal;
        const char *repr;
    };
    // Fixed form holds from 1e-4 up to 1e15, and the cases on either side switch to an exponent:
    // 1e16 and 1e-5. In fixed form, zeros fill the places after the digits found, so 16777216
    // prints as the seven digits 1677722 and a zero.
    const Case cases[] = {
        {"0.1", "0.1"},
        {"1.0", "1.0"},
        {"1e10", "10000000000.0"},
        {"1e15", "1000000000000000.0"},
        {"1e16", "1e+16"},
        {"1e-4", "0.0001"},
        {"1e-5", "1e-05"},
        {"-0.0", "-0.0"},
        {"inf", "inf"},
        {"-inf", "-inf"},
        {"nan", "nan"},
        {"3.14159265358979", "3.141592"},  // the search stops at the first of 7 digits that reads back
        {"16777216", "16777220.0"},        // 2**24
        {"123456789", "123456780.0"},
        {"2.5e-3", "0.0025"},
        {"6.02214076e23", "6.02214e+23"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(repr(literal(c.literal)), c.repr) << c.literal;
    }
    EXPECT_EQ(repr(fl(1.0f / 3)), "0.3333333");
    EXPECT_EQ(repr(fl(100.0f / 3)), "33.33334");
    EXPECT_EQ(printed(fl(2.5f), PRINT_STR), "2.5");
}

TEST_F(FloatObjects, FormatsWithEveryLetter) {
    struct Case {
        float value;
        char fmt;
        int prec;
        char sign;
        const char *text;
    };
    // With 'g' the decimal exponent is weighed against the precision: 1234.5 has exponent 3, so
    // precision 3 gives 1.23e+03 while precision 8 leaves room for 1234.5. An uppercase letter
    // also raises the E, INF and NAN. A requested plus appears on NaN but gives way to the minus
    // of a negative value.
    const Case cases[] = {
        {1.0f, 'e', 12, 0, "1.000000000000e+00"},  // digits past the exact read-back are zeros
        {0.1f, 'f', 9, 0, "0.100000000"},
        {1e30f, 'f', -1, 0, "1e+30"},  // too wide for fixed form: general, 7 digits
        {1.5f, 'f', 0, 0, "2"},
        {1234.5f, 'E', 2, 0, "1.23E+03"},
        {1234.5f, 'g', 3, 0, "1.23e+03"},
        {1234.5f, 'G', 8, 0, "1234.5"},
        {0.0001234f, 'g', -1, 0, "0.0001234"},
        {0.00001234f, 'G', -1, 0, "1.234E-05"},
        {-0.0f, 'f', 2, 0, "-0.00"},
        {2.5f, 'f', 3, '+', "+2.500"},
        {2.5f, 'e', 1, ' ', " 2.5e+00"},
        {-2.5f, 'e', 1, '+', "-2.5e+00"},
        {INFINITY, 'F', 2, 0, "INF"},
        {-INFINITY, 'g', 2, '+', "-inf"},
        {NAN, 'E', 2, '+', "+NAN"},
        {0.0f, 'e', 3, 0, "0.000e+00"},
        {0.0f, 'g', 99, 0, "0"},
        {999.9999f, 'f', 2, 0, "1000.00"},  // a carry gains a digit
        {9.9999999f, 'g', 3, 0, "10"},
        {0.00099999f, 'f', 4, 0, "0.0010"},
        {1e-9f, 'f', 6, 0, "0.000000"},
    };
    for (const Case &c : cases) {
        char buf[33];
        int len = om_format_float(c.value, buf, sizeof(buf), c.fmt, c.prec, c.sign);
        EXPECT_STREQ(buf, c.text) << c.value << " " << c.fmt << c.prec;
        // The returned length leaves out the terminating zero.
        EXPECT_EQ(len, static_cast<int>(strlen(c.text)));
    }
}

TEST_F(FloatObjects, FormattedTextAlwaysFitsTheBuffer) {
    // The widest requests, negative so that the sign takes a byte too.
    const float values[] = {-1e-40f, -0.5f, -1.0f, -123456.0f, -3.4e38f, -1e-10f};
    // The precisions ask for more digits than these sizes can hold, so the formatter has to
    // shorten its output. They stop at 98 because 99 is what the repr tests pass to get the text
    // that reads back.
    for (size_t size : {19u, 20u, 33u}) {
        for (float v : values) {
            for (char fmt : {'e', 'f', 'g'}) {
                for (int prec : {30, 40, 98}) {
                    char buf[64];
                    memset(buf, 'x', sizeof(buf));
                    om_format_float(v, buf, size, fmt, prec, '+');
                    EXPECT_LT(strlen(buf), size) << v << fmt << prec;
                    // The byte just past the stated size must keep its filler, which catches an
                    // overrun by one.
                    EXPECT_EQ(buf[size], 'x');
                }
            }
        }
    }
}

// om_print_float's flags and widths over the formatter's texts, as the
// string formatting code uses them.
TEST_F(FloatObjects, PrintFloatFlagsAndWidths) {
    struct Case {
        float value;
        char fmt;
        unsigned flags;
        char fill;
        int width;
        int prec;
        const char *text;
    };
    // FORCE_POINT adds ".0" only to a text that would look like an integer, so "inf" and "1e+20"
    // stay as they are. PERCENT appends the sign without scaling: 0.125 gives "0.1%", so the
    // caller has to multiply by 100. Widths include the sign, as in "-0002.50" with its 8
    // characters, and ZERO_AFTER_SIGN puts the padding between the sign and the digits.
    const Case cases[] = {
        {2.0f, 'g', PRINT_FLAG_FORCE_POINT, ' ', 0, 99, "2.0"},
        {INFINITY, 'g', PRINT_FLAG_FORCE_POINT, ' ', 0, 99, "inf"},
        {1e20f, 'g', PRINT_FLAG_FORCE_POINT, ' ', 0, 99, "1e+20"},
        {0.125f, 'f', PRINT_FLAG_PERCENT, ' ', 0, 1, "0.1%"},
        {2.5f, 'f', 0, ' ', 8, 2, "    2.50"},
        {2.5f, 'f', PRINT_FLAG_LEFT, ' ', 8, 2, "2.50    "},
        {2.5f, 'e', PRINT_FLAG_CENTRE, '*', 11, 1, "**2.5e+00**"},
        {-2.5f, 'f', PRINT_FLAG_ZERO_AFTER_SIGN, '0', 8, 2, "-0002.50"},
        {2.5f, 'f', PRINT_FLAG_ZERO_AFTER_SIGN | PRINT_FLAG_PLUS, '0', 8, 2, "+0002.50"},
        {2.5f, 'g', PRINT_FLAG_SPACE, ' ', 0, -1, " 2.5"},
        {-0.0f, 'g', PRINT_FLAG_PLUS, ' ', 6, -1, "    -0"},
        {NAN, 'F', PRINT_FLAG_PLUS, ' ', 6, 3, "  +NAN"},
    };
    for (const Case &c : cases) {
        std::string out;
        // The sink appends each piece to the string passed as its data pointer. The lambda
        // captures nothing, which is what lets it serve as a plain function pointer.
        om_print_t print = {&out, [](void *data, const char *str, size_t len) {
                                static_cast<std::string *>(data)->append(str, len);
                            }};
        int n = om_print_float(&print, c.value, c.fmt, c.flags, c.fill, c.width, c.prec);
        EXPECT_EQ(out, c.text) << c.value << " " << c.fmt;
        // The return value counts everything printed, padding included.
        EXPECT_EQ(n, static_cast<int>(out.size()));
    }
}

// Every stored float's repr reads back to the same word: literals, powers of
// two, subnormals and a spread of bit patterns.
TEST_F(FloatObjects, ReprReadsBackToTheSameWord) {
    std::vector<float> values = {FLT_MAX, FLT_MIN, 1e-45f, 1e-40f, 3e-39f, 0.1f, 1.0f / 3, 2.0f / 3};
    // The exponents run from the smallest subnormal, 2^-149, to the top binade, where 1.75 x 2^127
    // is still finite. At -149 the 1.75 cannot be held and rounds to 2^-148.
    for (int k = -149; k <= 127; k++) {
        values.push_back(std::ldexp(1.0f, k));
        values.push_back(std::ldexp(1.75f, k));
    }
    uint32_t b = 12345;
    for (int i = 0; i < 4000; i++) {
        // A linear congruential step from a fixed seed gives the same patterns on every run, so a
        // failure can be repeated.
        b = b * 1664525u + 1013904223u;
        // An exponent field of all ones means infinity or NaN, which are left out.
        if ((b & 0x7f800000u) != 0x7f800000u) {
            values.push_back(float_of(b));
        }
    }
    for (float v : values) {
        om_obj_t word = fl(v);
        char buf[33];
        // The value is taken back out of the object before formatting, so the text describes what
        // the object holds, which need not be every bit of v.
        om_format_float(om_obj_float_get(word), buf, sizeof(buf), 'g', 99, 0);
        om_obj_t back = om_parse_num_decimal(buf, strlen(buf), false, false, nullptr);
        // Comparing object words asks for the same stored value, the sign of zero included.
        EXPECT_EQ(om_obj_word(back), om_obj_word(word)) << std::hexfloat << v << " printed " << buf;
    }
}

TEST_F(FloatObjects, DecimalTextsToNumbers) {
    struct Case {
        const char *text;
        bool allow_imag;
        bool force_complex;
        const char *result;  // repr, or "" for "invalid syntax for number"
    };
    // A missing mantissa counts as zero, so "." and "e5" are accepted, but an exponent marker
    // needs digits after it. Spaces may surround the whole text but not stand inside it, so "1 +
    // 2j" fails while " 1.5-infj " passes. A sum such as "1+2j" is read only when a complex result
    // is forced, and its imaginary part has to come last. A bare "j" means 1j.
    const Case cases[] = {
        {" 1_000.5 ", false, false, "1000.5"},
        {"infinity", false, false, "inf"},
        {"-INF", false, false, "-inf"},
        {"+nan", false, false, "nan"},
        {"NaN", false, false, "nan"},
        {".", false, false, "0.0"},
        {"e5", false, false, "0.0"},
        {"-.5", false, false, "-0.5"},
        {"1E+2", false, false, "100.0"},
        {"\t2.5\n", false, false, "2.5"},
        {"1e", false, false, ""},
        {"1e-", false, false, ""},
        {"1.5j", false, false, ""},
        {"", false, false, ""},
        {"   ", false, false, ""},
        {"-", false, false, ""},
        {"12abc", false, false, ""},
        {"1.2.3", false, false, ""},
        {"infinit", false, false, ""},
        {"1.5j", true, false, "1.5j"},
        {"j", true, false, "1j"},
        {"1+2j", true, true, "(1+2j)"},
        {"j", true, true, "1j"},
        {"-j", true, true, "-1j"},
        {"2", true, true, "(2+0j)"},
        {"1e3-2.5e-1j", true, true, "(1000-0.25j)"},
        {" 1.5-infj ", true, true, "(1.5-infj)"},
        {"1 + 2j", true, true, ""},
        {"1+2", true, true, ""},
        {"1j+2", true, true, ""},
        {"1+2j+3j", true, true, ""},
        {"1+2j", true, false, ""},
    };
    for (const Case &c : cases) {
        om_obj_t result = OM_NO_OBJ;
        om_obj_t exc = raised_by([&] {
            result = om_parse_num_decimal(c.text, strlen(c.text), c.allow_imag, c.force_complex, nullptr);
        });
        // An empty expected text marks a case that must raise; otherwise the exception is checked
        // first, so that result is known to be set.
        if (*c.result == '\0') {
            ASSERT_NE(exc, OM_NO_OBJ) << c.text;
            EXPECT_EQ(exception_text(exc), "ValueError: invalid syntax for number") << c.text;
        } else {
            ASSERT_EQ(exc, OM_NO_OBJ) << c.text << ": " << exception_text(exc);
            EXPECT_EQ(repr(result), c.result) << c.text;
        }
    }
}

// 10^k scaling keeps its exponent for huge k and for subnormal values: the
// scanner gives inf and zero beyond the range and reads subnormals as the
// host's correctly rounded strtof does (to within one subnormal step).
TEST_F(FloatObjects, ExtremeExponentsAndSubnormals) {
    struct Case {
        const char *text;
        float value;
    };
    // Exponents too long for a 32-bit integer must still land on the right side, and a zero
    // mantissa stays zero however large the exponent. 4294967295e-55 is about 4.3e-46, under half
    // the smallest subnormal (about 7.0e-46), so it becomes zero although its mantissa fills 32
    // bits.
    const Case cases[] = {
        {"1e150", INFINITY},  {"1e39", INFINITY},   {"1e999999999999", INFINITY},
        {"1e-150", 0.0f},     {"1e-46", 0.0f},       {"0e999", 0.0f},      {"1e-999999999999", 0.0f},
        {"4294967295e-55", 0.0f},
    };
    for (const Case &c : cases) {
        float v;
        om_parse_float_internal(c.text, strlen(c.text), &v);
        EXPECT_EQ(bits_of(v), bits_of(c.value)) << c.text << " read as " << v;
    }
    // The sign has to survive the overflow.
    EXPECT_EQ(val(literal("-1e150")), -INFINITY);
    const char *subnormals[] = {"1e-45", "1.4e-45", "3e-45", "1e-40", "1.5e-40", "9.99e-39",
                                "1.1754942e-38", "123456789e-50", "7e-46", "1e-44"};
    for (const char *text : subnormals) {
        float v;
        om_parse_float_internal(text, strlen(text), &v);
        float exact = strtof(text, nullptr);
        // For floats of the same sign, neighbouring values have neighbouring bit patterns, so the
        // difference counts steps between floats. The casts to a signed 64-bit type keep a
        // negative difference from wrapping.
        EXPECT_LE(std::abs(static_cast<int64_t>(bits_of(v)) - static_cast<int64_t>(bits_of(exact))), 1)
            << text << ": " << std::hexfloat << v << " vs " << exact;
    }
    // Scaling a subnormal up, and a large value down past the normal range:
    // the nearest float to the exact product, or one step away.
    struct Scale {
        float num;
        int k;
    };
    const Scale scales[] = {{float_of(1), 45}, {1e-40f, 40}, {float_of(0x7fffff), 38}, {3e38f, -80},
                            {3e38f, -83}, {3e38f, -84}, {FLT_MAX, -38}, {1.5f, -45}};
    for (const Scale &c : scales) {
        // The product is formed in double, where these inputs and results are well inside the
        // normal range, and is rounded to float by the cast.
        float exact = static_cast<float>(static_cast<double>(c.num) * std::pow(10.0, c.k));
        float got = om_decimal_exp(c.num, c.k);
        EXPECT_LE(std::abs(static_cast<int64_t>(bits_of(got)) - static_cast<int64_t>(bits_of(exact))), 1)
            << std::hexfloat << c.num << " x 10^" << c.k << ": " << got << " vs " << exact;
    }
    // These lie beyond the range on either side and must be exact: 3e38 x 10^-85 is far below half
    // a subnormal step, and the smallest subnormal, about 1.4e-45, times 10^84 is about 1.4e39,
    // above FLT_MAX at about 3.4e38.
    EXPECT_EQ(om_decimal_exp(3e38f, -85), 0.0f);
    EXPECT_EQ(om_decimal_exp(1e-45f, 84), INFINITY);
    EXPECT_EQ(om_decimal_exp(-2.0f, 90), -INFINITY);
}

TEST_F(FloatObjects, FloorDivisionAndModuloHavePythonSigns) {
    struct Case {
        float a, b;
        float floordiv, mod;
    };
    // The quotient rounds down and the remainder takes the divisor's sign: -7.5 / 2 is -3.75, so
    // the quotient is -4 and the remainder -7.5 + 8 = 0.5. A zero remainder takes that sign too,
    // hence -0.0 for 6 % -3. For 1e8 // 3 the exact answer 33333333 is not a float, since floats
    // there are 2 apart, so 33333332 is expected.
    const Case cases[] = {
        {7.5f, 2, 3, 1.5f},          {-7.5f, 2, -4, 0.5f},         {7.5f, -2, -4, -0.5f},
        {-7.5f, -2, 3, -1.5f},       {0.0f, -2, -0.0f, -0.0f},     {6, 3, 2, 0},
        {-6, 3, -2, 0},              {6, -3, -2, -0.0f},           {1, INFINITY, 0, 1},
        {-1, INFINITY, -1, INFINITY}, {1e8f, 3, 33333332, 1},      {0.5f, 2, 0, 0.5f},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(bits_of(val(binop(OM_BINARY_OP_FLOOR_DIVIDE, fl(c.a), fl(c.b)))), bits_of(c.floordiv))
            << c.a << " // " << c.b;
        EXPECT_EQ(bits_of(val(binop(OM_BINARY_OP_MODULO, fl(c.a), fl(c.b)))), bits_of(c.mod)) << c.a << " % " << c.b;
        om_obj_t dm = binop(OM_BINARY_OP_DIVMOD, fl(c.a), fl(c.b));
        // divmod must agree with the two separate operators; comparing the repr also checks the
        // signs of zeros inside the tuple.
        EXPECT_EQ(repr(dm), "(" + repr(fl(c.floordiv)) + ", " + repr(fl(c.mod)) + ")");
    }
    // A small-int left operand goes through the same operator.
    EXPECT_EQ(repr(binop(OM_BINARY_OP_FLOOR_DIVIDE, om_obj_new_small_int(-7), fl(2))), "-4.0");
    EXPECT_EQ(repr(binop(OM_BINARY_OP_INPLACE_MODULO, fl(-7.5f), om_obj_new_small_int(2))), "0.5");
    for (om_binary_op_t op : {OM_BINARY_OP_TRUE_DIVIDE, OM_BINARY_OP_FLOOR_DIVIDE, OM_BINARY_OP_MODULO,
                              OM_BINARY_OP_DIVMOD, OM_BINARY_OP_INPLACE_TRUE_DIVIDE}) {
        EXPECT_EQ(error_of([&] { binop(op, fl(1.0f), fl(0.0f)); }), "ZeroDivisionError: division by zero");
        // An integer zero on the right is converted first and raises the same error as 0.0.
        EXPECT_EQ(error_of([&] { binop(op, fl(1.0f), om_obj_new_small_int(0)); }),
                  "ZeroDivisionError: division by zero");
    }
}

TEST_F(FloatObjects, PowerSpecialCases) {
    // Zero to a finite negative power raises, whether the exponent is a float or a small int. Zero
    // to minus infinity does not: the table below expects inf.
    EXPECT_EQ(error_of([&] { binop(OM_BINARY_OP_POWER, fl(0.0f), fl(-1.0f)); }),
              "ZeroDivisionError: division by zero");
    EXPECT_EQ(error_of([&] { binop(OM_BINARY_OP_POWER, fl(0.0f), om_obj_new_small_int(-2)); }),
              "ZeroDivisionError: division by zero");
    struct Case {
        float x, y;
        const char *result;
    };
    // A zero exponent or a base of 1 gives 1.0 even when the other operand is NaN. Overflow gives
    // inf without raising, as in 2.0 ** 200.0.
    const Case cases[] = {
        {0.0f, 0.0f, "1.0"},     {0.0f, -INFINITY, "inf"}, {-8.0f, 2.0f, "64.0"},   {-2.0f, 3.0f, "-8.0"},
        {10.0f, 2.0f, "100.0"},  {2.0f, 10.0f, "1024.0"},  {2.0f, 200.0f, "inf"},   {2.0f, -1.0f, "0.5"},
        {-1.0f, INFINITY, "1.0"}, {NAN, 0.0f, "1.0"},      {1.0f, NAN, "1.0"},      {4.0f, 0.5f, "2.0"},
        {-2.0f, INFINITY, "inf"}, {NAN, 2.0f, "nan"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(repr(binop(OM_BINARY_OP_POWER, fl(c.x), fl(c.y))), c.result) << c.x << " ** " << c.y;
    }
    // A negative base with a fractional exponent gives the complex power.
    om_obj_t r = binop(OM_BINARY_OP_POWER, fl(-8.0f), fl(1.0f / 3));
    ASSERT_TRUE(om_obj_is_type(r, &om_type_complex));
    float re, im;
    om_obj_complex_get(r, &re, &im);
    EXPECT_NEAR(re, 1.0f, 1e-6f);
    EXPECT_NEAR(im, 1.7320508f, 1e-6f);
    // Small ints: a negative exponent is a float power.
    EXPECT_EQ(repr(binop(OM_BINARY_OP_POWER, om_obj_new_small_int(2), om_obj_new_small_int(-1))), "0.5");
}

TEST_F(FloatObjects, ComparisonsAndEquality) {
    om_obj_t nan = fl(NAN);
    EXPECT_FALSE(om_obj_equal(nan, nan));  // the same word, yet unequal
    EXPECT_EQ(binop(OM_BINARY_OP_NOT_EQUAL, nan, nan), OM_TRUE);
    // Ordered comparisons with NaN are false, even >= of a NaN with itself, so one cannot be
    // worked out by negating another.
    EXPECT_EQ(binop(OM_BINARY_OP_LESS, nan, fl(1)), OM_FALSE);
    EXPECT_EQ(binop(OM_BINARY_OP_MORE_EQUAL, nan, nan), OM_FALSE);
    EXPECT_TRUE(om_obj_equal(om_obj_new_small_int(1), fl(1.0f)));
    EXPECT_TRUE(om_obj_equal(fl(1.0f), om_obj_new_small_int(1)));
    EXPECT_TRUE(om_obj_equal(fl(1.0f), OM_TRUE));
    EXPECT_TRUE(om_obj_equal(binop(OM_BINARY_OP_ADD, fl(0.1f), fl(0.2f)), fl(0.3f)));  // single precision
    EXPECT_FALSE(om_obj_equal(fl(1.0f), om_obj_new_qstr(OM_QSTR_float)));
    EXPECT_EQ(binop(OM_BINARY_OP_LESS, om_obj_new_small_int(1), fl(1.5f)), OM_TRUE);
    EXPECT_EQ(binop(OM_BINARY_OP_LESS_EQUAL, fl(2.0f), om_obj_new_small_int(2)), OM_TRUE);
    EXPECT_EQ(binop(OM_BINARY_OP_MORE, fl(-0.0f), fl(0.0f)), OM_FALSE);
    // The message names the special method of the operator, then both operand types in order.
    EXPECT_EQ(error_of([&] { binop(OM_BINARY_OP_LESS, fl(1.0f), om_obj_new_qstr(OM_QSTR_float)); }),
              "TypeError: unsupported types for __lt__: 'float', 'str'");
    EXPECT_EQ(error_of([&] { binop(OM_BINARY_OP_AND, fl(1.0f), fl(1.0f)); }),
              "TypeError: unsupported types for __and__: 'float', 'float'");
}

TEST_F(FloatObjects, HashAndUnaryOperators) {
    struct Case {
        float value;
        om_int_t hash;
    };
    // Values in range hash to their integer part, cut toward zero, so -2.9 gives -2. 3e9 is past
    // the signed 32-bit range and gives the same fixed -1 as infinity, while -3e9 and NaN give 0.
    const Case cases[] = {{1.5f, 1}, {-1.0f, -1}, {NAN, 0}, {-2.9f, -2}, {1e6f, 1000000},
                          {3e9f, -1}, {-3e9f, 0}, {INFINITY, -1}};

    for (const Case &c : cases) {
        om_obj_t h = om_unary_op(OM_UNARY_OP_HASH, fl(c.value));
        ASSERT_TRUE(om_obj_is_small_int(h));
        EXPECT_EQ(om_obj_small_int_value(h), c.hash) << c.value;
    }
    // Numbers that compare equal must hash equal, or 12345.0 and 12345 would be different
    // dictionary keys.
    EXPECT_EQ(om_unary_op(OM_UNARY_OP_HASH, fl(12345.0f)), om_unary_op(OM_UNARY_OP_HASH, om_obj_new_small_int(12345)));
    // A value comparison would accept -0.0 here, so the bits are checked to prove that the sign
    // was cleared.
    EXPECT_EQ(bits_of(val(om_unary_op(OM_UNARY_OP_ABS, fl(-0.0f)))), 0u);
    EXPECT_EQ(repr(om_unary_op(OM_UNARY_OP_ABS, fl(-2.5f))), "2.5");
    EXPECT_EQ(repr(om_unary_op(OM_UNARY_OP_NEGATIVE, fl(0.0f))), "-0.0");
    EXPECT_EQ(repr(om_unary_op(OM_UNARY_OP_POSITIVE, fl(-1.5f))), "-1.5");
    EXPECT_TRUE(om_obj_is_true(fl(NAN)));
    EXPECT_FALSE(om_obj_is_true(fl(-0.0f)));
    // A subnormal is not zero and must not be treated as such.
    EXPECT_TRUE(om_obj_is_true(fl(1e-40f)));
    EXPECT_EQ(error_of([&] { om_unary_op(OM_UNARY_OP_INVERT, fl(1.0f)); }),
              "TypeError: unsupported type for __invert__: 'float'");
}

TEST_F(FloatObjects, Constructor) {
    EXPECT_EQ(repr(make_float(0, nullptr)), "0.0");
    om_obj_t same = fl(2.5f);
    // A float argument comes back as the very same object word.
    EXPECT_EQ(make_float(1, &same), same);
    const char *text = " -1.5e3 ";
    om_obj_t str = om_obj_new_str(text, strlen(text));
    EXPECT_EQ(repr(make_float(1, &str)), "-1500.0");
    om_obj_t qstr = om_obj_new_qstr(qstr_from_str("inf"));
    EXPECT_EQ(repr(make_float(1, &qstr)), "inf");
    om_obj_t seven = om_obj_new_small_int(7);
    EXPECT_EQ(repr(make_float(1, &seven)), "7.0");
    om_obj_t yes = OM_TRUE;
    EXPECT_EQ(repr(make_float(1, &yes)), "1.0");
    om_obj_t bad = om_obj_new_qstr(qstr_from_str("1.5x"));
    EXPECT_EQ(error_of([&] { make_float(1, &bad); }), "ValueError: invalid syntax for number");
    om_obj_t none = OM_NONE;
    EXPECT_EQ(error_of([&] { make_float(1, &none); }), "TypeError: can't convert NoneType to float");
    om_obj_t two[2] = {seven, seven};
    EXPECT_NE(error_of([&] { make_float(2, two); }), "");
}

// round(x, n) with the float cases that a plain x * 10^n breaks, and round(x).
TEST_F(FloatObjects, Rounding) {
    struct Case {
        float x;
        om_int_t n;
        const char *result;
    };
    // Ties go to the even digit, so 1250 at -2 gives 1200 and 1350 gives 1400. 2.675 is no tie:
    // the nearest float lies just below it, which gives 2.67. Where 10^n is past the float range,
    // as at n = 40, the value is returned unchanged, and at n = -50 it becomes a zero that keeps
    // its sign.
    const Case cases[] = {
        {1.5f, 40, "1.5"},        {123.0f, -50, "0.0"},     {-123.0f, -50, "-0.0"},   {1e30f, 10, "1e+30"},
        {3e38f, 38, "3e+38"},     {1e-30f, 38, "1e-30"},    {NAN, 2, "nan"},          {-INFINITY, -3, "-inf"},
        {2.675f, 2, "2.67"},      {1234.5678f, 2, "1234.57"}, {1250.0f, -2, "1200.0"}, {1350.0f, -2, "1400.0"},
        {-1250.0f, -2, "-1200.0"}, {0.000123f, 2, "0.0"},   {-0.000123f, 2, "-0.0"},  {2.5f, 0, "2.0"},
        {3.5f, 0, "4.0"},         {1e20f, -19, "1e+20"},    {5e20f, -21, "0.0"},      {1.0f, 1000000, "1.0"},
    };
    for (const Case &c : cases) {
        float x = om_obj_float_get(fl(c.x));  // as a float object holds it
        EXPECT_EQ(repr(om_obj_float_round_digits(x, c.n)), c.result) << c.x << ", " << c.n;
    }
    // Without a digit count the result is an int, so -0.5 gives plain 0 with no sign. Ties go to
    // even here too: 2.5 gives 2 and 3.5 gives 4.
    EXPECT_EQ(repr(om_obj_float_round(2.5f)), "2");
    EXPECT_EQ(repr(om_obj_float_round(3.5f)), "4");
    EXPECT_EQ(repr(om_obj_float_round(-0.5f)), "0");
    EXPECT_EQ(repr(om_obj_float_round(-2.7f)), "-3");
    // No int can stand for NaN or infinity, and the two raise different exception types.
    EXPECT_EQ(error_of([&] { om_obj_float_round(NAN); }), "ValueError: can't convert NaN to int");
    EXPECT_EQ(error_of([&] { om_obj_float_round(-INFINITY); }), "OverflowError: can't convert inf to int");
}

}  // namespace
