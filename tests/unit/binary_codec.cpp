// tests/unit/binary_codec.cpp: the binary value codec under struct and the
// array types: the size and alignment table, integers of every width in both
// byte orders with sign extension, range checks that leave the destination
// untouched, native alignment of the cursor, the float formats, half
// precision against an independent model of its rounding (every half, every
// midpoint between neighbours, and random singles), and array elements.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interp_fixture.h"
#include "py/binary.h"
#include "py/objint.h"

namespace {

// The fixture supplies the running interpreter that object creation and raised exceptions need,
// and turns both results and errors into text the tests can compare.
class BinaryCodec : public InterpTest {
protected:
    // A body that raises nothing yields an empty string, so a comparison with an expected message
    // fails plainly instead of examining a missing exception.
    static std::string error_of(const std::function<void()> &body) {
        om_obj_t exc = raised_by(body);
        return exc == OM_NO_OBJ ? std::string() : exception_text(exc);
    }
    static std::string repr(om_obj_t o) { return printed(o, PRINT_REPR); }
};

// Copying the bytes gives the bit pattern without a pointer cast that would break the aliasing
// rules; float_of is the inverse.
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

TEST_F(BinaryCodec, SizesAndAlignmentComeFromTheTable) {
    // The size is the same in all three modes. The alignment is 1 in both standard orders and
    // equals the size in native mode, so 'q' and 'd' align to 8.
    struct Case {
        char code;
        size_t size;
    };
    const Case cases[] = {{'b', 1}, {'B', 1}, {'x', 1}, {'s', 1}, {'h', 2}, {'H', 2}, {'e', 2}, {'i', 4}, {'I', 4},
                          {'l', 4}, {'L', 4}, {'f', 4}, {'q', 8}, {'Q', 8}, {'d', 8}, {OM_BYTEARRAY_TYPECODE, 1}};
    for (const Case &c : cases) {
        size_t align = 0;
        EXPECT_EQ(om_binary_get_size('<', c.code, &align), c.size) << c.code;
        EXPECT_EQ(align, 1u) << c.code;
        EXPECT_EQ(om_binary_get_size('>', c.code, &align), c.size) << c.code;
        EXPECT_EQ(align, 1u) << c.code;
        EXPECT_EQ(om_binary_get_size('@', c.code, &align), c.size) << c.code;
        EXPECT_EQ(align, c.size) << c.code;
    }
    // These include codes that struct has in CPython, such as '?', 'n' and 'P', but this codec
    // refuses. The null pointer shows that a caller may leave out the alignment.
    for (char bad : {'z', '?', ' ', 'n', 'P', 'c', '\0', '@'}) {
        EXPECT_EQ(error_of([&] { om_binary_get_size('<', bad, nullptr); }), "ValueError: bad typecode")
            << static_cast<int>(bad);
    }
    std::string array_codes;
    // Codes are gathered in ASCII order, which puts capitals first in the expected string. The
    // codes 'e', 'x' and 's' have sizes above but are no array element types.
    for (int c = 0; c < 128; c++) {
        if (om_binary_is_array_typecode(static_cast<char>(c))) {
            array_codes += static_cast<char>(c);
        }
    }
    EXPECT_EQ(array_codes, "BHILQbdfhilq");
}

TEST_F(BinaryCodec, IntegersInBothByteOrdersWithSignExtension) {
    struct Case {
        size_t size;
        bool is_signed;
        std::vector<uint8_t> little;  // the bytes in little-endian order
        // The value is the full 64-bit result after extension: byte 0x80 becomes
        // 0xffffffffffffff80 when signed and stays 0x80 when unsigned.
        uint64_t value;
    };
    const Case cases[] = {
        {1, true, {0x80}, static_cast<uint64_t>(-128)},
        {1, false, {0x80}, 0x80},
        {2, true, {0xff, 0xff}, static_cast<uint64_t>(-1)},
        {2, false, {0xff, 0xff}, 0xffff},
        {2, true, {0x34, 0x12}, 0x1234},
        {4, true, {0x00, 0x00, 0x00, 0x80}, static_cast<uint64_t>(INT32_MIN)},
        {4, false, {0x00, 0x00, 0x00, 0x80}, 0x80000000u},
        {4, true, {0x78, 0x56, 0x34, 0x12}, 0x12345678},
        {8, true, {0, 0, 0, 0, 0, 0, 0, 0x80}, static_cast<uint64_t>(INT64_MIN)},
        {8, false, {0xef, 0xcd, 0xab, 0x89, 0x67, 0x45, 0x23, 0x01}, 0x0123456789abcdefull},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> big(c.little.rbegin(), c.little.rend());
        EXPECT_EQ(om_binary_get_int(c.size, c.is_signed, false, c.little.data()), c.value) << c.size;
        EXPECT_EQ(om_binary_get_int(c.size, c.is_signed, true, big.data()), c.value) << c.size;
        // The filler makes a byte that the store missed visible.
        std::vector<uint8_t> out(c.size, 0xee);
        // Storing takes no signedness: it keeps the low bytes, so the extended -128 goes back to
        // the single byte 0x80.
        om_binary_set_int(c.size, false, out.data(), c.value);
        EXPECT_EQ(out, c.little) << c.size;
        om_binary_set_int(c.size, true, out.data(), c.value);
        EXPECT_EQ(out, big) << c.size;
    }
}

// Each integer code at its limits packs and unpacks in both orders; one past
// a limit raises and leaves the field as it was.
TEST_F(BinaryCodec, IntegerFieldsHoldTheirRangeAndRefuseTheRest) {
    struct Case {
        char code;
        // The limits need two types, since INT64_MIN is negative and UINT64_MAX does not fit a
        // signed long long; the objects are built through matching constructors.
        long long lo;
        unsigned long long hi;
    };
    const Case cases[] = {{'b', -128, 127},         {'B', 0, 255},         {'h', -32768, 32767},
                          {'H', 0, 65535},          {'i', INT32_MIN, INT32_MAX}, {'I', 0, UINT32_MAX},
                          {'l', INT32_MIN, INT32_MAX}, {'L', 0, UINT32_MAX}, {'q', INT64_MIN, INT64_MAX},
                          {'Q', 0, UINT64_MAX}};
    for (const Case &c : cases) {
        size_t size = om_binary_get_size('<', c.code, nullptr);
        om_obj_t lo = om_obj_new_int_from_ll(c.lo);
        om_obj_t hi = om_obj_new_int_from_ull(c.hi);
        for (char order : {'<', '>'}) {
            for (om_obj_t v : {lo, hi, om_obj_new_small_int(0), om_obj_new_small_int(1)}) {
                uint8_t buf[8];
                // The cursor is passed by address and must end just behind the field, for the
                // store and for the load.
                uint8_t *p = buf;
                om_binary_set_val(order, c.code, v, buf, &p);
                EXPECT_EQ(p, buf + size);
                const uint8_t *q = buf;
                om_obj_t back = om_binary_get_val(order, c.code, buf, &q);
                EXPECT_TRUE(om_obj_equal(back, v)) << c.code << order << " " << repr(v) << " -> " << repr(back);
            }
            // The values one past each limit are computed as Python integers because those beyond
            // the 64-bit codes have no C type here.
            om_obj_t below = om_binary_op(OM_BINARY_OP_SUBTRACT, lo, om_obj_new_small_int(1));
            om_obj_t above = om_binary_op(OM_BINARY_OP_ADD, hi, om_obj_new_small_int(1));
            std::string want = "OverflowError: value must fit in " + std::to_string(size) + " byte(s)";
            for (om_obj_t v : {below, above}) {
                uint8_t buf[8];
                // The whole buffer is filled, not just the field, so a partial store or one past
                // the field's end would be noticed.
                memset(buf, 0xee, sizeof(buf));
                uint8_t *p = buf;
                EXPECT_EQ(error_of([&] { om_binary_set_val(order, c.code, v, buf, &p); }), want)
                    << c.code << " " << repr(v);
                // A refused value must not move the cursor either; the check on the value has to
                // come before any effect.
                EXPECT_EQ(p, buf);
                for (uint8_t byte : buf) {
                    EXPECT_EQ(byte, 0xee) << c.code;
                }
            }
        }
    }
}

TEST_F(BinaryCodec, SmallValuesUnpackAsSmallInts) {
    const uint8_t minus_one[8] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    // Byte 3 is 0x40, which is 2^30 in little-endian order whether four or eight bytes are read,
    // so one array serves all the codes below.
    const uint8_t two_pow_30[8] = {0, 0, 0, 0x40, 0, 0, 0, 0};
    for (char code : {'b', 'h', 'i', 'l', 'q'}) {
        const uint8_t *p = minus_one;
        om_obj_t v = om_binary_get_val('<', code, minus_one, &p);
        // The result must have the small form even for the 8-byte code: the value decides the form
        // of the integer, not the width of the field.
        EXPECT_TRUE(om_obj_is_small_int(v)) << code;
        EXPECT_EQ(om_obj_small_int_value(v), -1) << code;
    }
    for (char code : {'I', 'L', 'q', 'Q'}) {
        const uint8_t *p = two_pow_30;
        om_obj_t v = om_binary_get_val('<', code, two_pow_30, &p);
        EXPECT_FALSE(om_obj_is_small_int(v)) << code;  // 2^30 is one past the small range
        EXPECT_EQ(repr(v), "1073741824") << code;
    }
}

TEST_F(BinaryCodec, NativeModeAlignsTheCursorFromTheRecordStart) {
    struct Case {
        size_t start;  // cursor offset before the value
        char code;
        size_t at;     // where the value goes
    };
    // The offset is rounded up to a multiple of the size: 'q' at 5 moves to 8 and ends at 16,
    // while 'b' at 3 and 'i' at 4 are already aligned and stay.
    const Case cases[] = {{1, 'h', 2}, {1, 'i', 4}, {5, 'q', 8}, {9, 'd', 16}, {3, 'e', 4}, {3, 'b', 3}, {4, 'i', 4}};
    for (const Case &c : cases) {
        uint8_t buf[32] = {};
        uint8_t *p = buf + c.start;
        // Alignment is counted from the buf argument, not from the machine address, so the result
        // does not depend on where the stack places the array. Reading must be given the same base
        // to find the same position.
        om_binary_set_val('@', c.code, om_obj_new_small_int(1), buf, &p);
        size_t size = om_binary_get_size('@', c.code, nullptr);
        EXPECT_EQ(p, buf + c.at + size) << c.code;
        const uint8_t *q = buf + c.start;
        EXPECT_TRUE(om_obj_equal(om_binary_get_val('@', c.code, buf, &q), om_obj_new_small_int(1))) << c.code;
        EXPECT_EQ(q, buf + c.at + size) << c.code;
        // Standard order does not align.
        uint8_t *r = buf + c.start;
        // This store goes to the unaligned offset and may overwrite part of the native value, so
        // it has to come after that value was read back.
        om_binary_set_val('<', c.code, om_obj_new_small_int(1), buf, &r);
        EXPECT_EQ(r, buf + c.start + size) << c.code;
    }
}

TEST_F(BinaryCodec, FloatFormats) {
    struct Case {
        char code;
        char order;
        float value;
        // The bytes are in the order they lie in memory: -2.5 is 0xc0200000 as a single and
        // appears in that order under '>', while 1.0 as a half is 0x3c00 and appears reversed
        // under '<'.
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {'f', '<', 1.0f, {0x00, 0x00, 0x80, 0x3f}},
        {'f', '>', -2.5f, {0xc0, 0x20, 0x00, 0x00}},
        {'d', '<', 1.0f, {0, 0, 0, 0, 0, 0, 0xf0, 0x3f}},
        {'d', '>', 0.375f, {0x3f, 0xd8, 0, 0, 0, 0, 0, 0}},
        {'e', '<', 1.0f, {0x00, 0x3c}},
        {'e', '>', -65504.0f, {0xfb, 0xff}},
        {'e', '<', INFINITY, {0x00, 0x7c}},
        {'e', '>', NAN, {0x7e, 0x00}},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> out(c.bytes.size());
        uint8_t *p = out.data();
        om_binary_set_val(c.order, c.code, om_obj_new_float(c.value), out.data(), &p);
        EXPECT_EQ(out, c.bytes) << c.code << c.order << " " << c.value;
        const uint8_t *q = out.data();
        om_obj_t back = om_binary_get_val(c.order, c.code, out.data(), &q);
        // A NaN compares unequal to itself, so the round trip can be tested just for still being
        // one.
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(om_obj_float_get(back)));
        } else {
            EXPECT_EQ(om_obj_float_get(back), c.value) << c.code << c.order;
        }
    }
    // Integers are taken as floats; a double is rounded to single on reading.
    uint8_t d[8];
    uint8_t *p = d;
    om_binary_set_val('<', 'd', om_obj_new_small_int(3), d, &p);
    const uint8_t *q = d;
    EXPECT_EQ(om_obj_float_get(om_binary_get_val('<', 'd', d, &q)), 3.0f);
    double third = 1.0 / 3.0;
    memcpy(d, &third, sizeof(d));
    q = d;
    // The expected value also goes through a float object, so whatever rounding that form applies
    // affects both sides alike.
    EXPECT_EQ(om_obj_float_get(om_binary_get_val('<', 'd', d, &q)), om_obj_float_get(om_obj_new_float(1.0f / 3.0f)));
    EXPECT_EQ(error_of([&] {
                  uint8_t *r = d;
                  om_binary_set_val('<', 'f', om_obj_new_qstr(OM_QSTR_str), d, &r);
              }),
              "TypeError: can't convert str to float");
}

// The rounding rule, computed with exact double arithmetic: the nearest
// multiple of the half's unit at the value's exponent, ties away from zero;
// at or beyond 65520 (halfway past the largest half), infinity.
uint16_t half_model(float f) {
    // The sign bit is read directly because a comparison with zero would lose the sign of -0.0.
    uint16_t sign = std::signbit(f) ? 0x8000 : 0;
    double a = std::fabs(static_cast<double>(f));
    if (std::isinf(a)) {
        return sign | 0x7c00;
    }
    if (a == 0) {
        return sign;
    }
    int e;
    std::frexp(a, &e);
    // frexp scales the mantissa to [0.5, 1), so the leading bit's exponent is e - 1. Holding it at
    // -14 gives all subnormals the one unit 2^-24.
    int unbiased = e - 1 < -14 ? -14 : e - 1;
    double unit = std::ldexp(1.0, unbiased - 10);
    // Adding a half and flooring rounds ties upward, which is away from zero because a is a
    // magnitude. For 65520 the unit is 32: 2047.5 becomes 2048, giving 65536 and then infinity,
    // whereas 65519.996 falls back to 65504.
    double r = std::floor(a / unit + 0.5) * unit;
    if (r >= 65520.0) {
        return sign | 0x7c00;
    }
    // Below 2^-14 the bits are simply the number of 2^-24 units. A value that rounded up to
    // exactly 2^-14 passes on to the normal case.
    if (r < std::ldexp(1.0, -14)) {
        return static_cast<uint16_t>(sign | static_cast<uint16_t>(r / std::ldexp(1.0, -24)));
    }
    // The exponent is taken afresh because rounding may have carried into the next power of two,
    // where the mantissa becomes 0.
    std::frexp(r, &e);
    double mantissa = r / std::ldexp(1.0, e - 1) - 1.0;
    // The shift applies to the whole biased exponent, since + binds tighter than <<. For 1.0, e is
    // 1, so the result is 15 << 10, or 0x3c00.
    return static_cast<uint16_t>(sign | (e - 1 + 15) << 10 | static_cast<uint16_t>(mantissa * 1024));
}

// Valid for finite halves: a subnormal is m units of 2^-24, and a normal is 1024 + m units of
// 2^(e-25), so 0x3c00 gives 1024 / 1024 = 1. Exponent field 31 would come out as an ordinary
// number, 65536 for 0x7c00, so callers must leave it out.
double half_value(uint16_t h) {
    int e = (h >> 10) & 0x1f;
    int m = h & 0x3ff;
    double v = e == 0 ? std::ldexp(m, -24) : std::ldexp(1024 + m, e - 25);
    return (h & 0x8000) ? -v : v;
}

TEST_F(BinaryCodec, HalvesWidenExactly) {
    // The counter is wider than a half so that it can reach 0x10000; a uint16_t would wrap and
    // loop forever.
    for (uint32_t h = 0; h < 0x10000; h++) {
        float f = om_binary_half_to_float(static_cast<uint16_t>(h));
        int e = (h >> 10) & 0x1f;
        if (e == 0x1f) {
            // With the exponent bits all set, a zero mantissa means infinity and any other means
            // NaN. Both skip the checks below, which need a finite value.
            EXPECT_EQ(std::isnan(f), (h & 0x3ff) != 0) << std::hex << h;
            EXPECT_EQ(std::isinf(f), (h & 0x3ff) == 0) << std::hex << h;
            continue;
        }
        ASSERT_EQ(static_cast<double>(f), half_value(static_cast<uint16_t>(h))) << std::hex << h;
        // The sign needs its own check because 0.0 and -0.0 compare equal.
        ASSERT_EQ(std::signbit(f), (h & 0x8000) != 0) << std::hex << h;
        ASSERT_EQ(om_binary_float_to_half(f), h) << std::hex << h;
    }
}

TEST_F(BinaryCodec, HalfRoundingAtEveryMidpoint) {
    // Midpoints between each pair of neighbouring finite halves, and the
    // singles just below and above them, at every exponent and sign.
    for (uint32_t h = 0; h < 0x7bff; h++) {
        for (uint32_t sign : {0u, 0x8000u}) {
            double lo = half_value(static_cast<uint16_t>(h));
            double hi = half_value(static_cast<uint16_t>(h + 1));
            auto mid = static_cast<float>((lo + hi) / 2);
            // The midpoint needs one bit more than a half's 11 significant bits, which a single
            // holds easily. If the cast had rounded, the value would no longer be a tie and the
            // test would lose its point.
            ASSERT_EQ(static_cast<double>(mid), (lo + hi) / 2);
            for (float f : {mid, std::nextafter(mid, 0.0f), std::nextafter(mid, INFINITY)}) {
                float s = sign ? -f : f;
                ASSERT_EQ(om_binary_float_to_half(s), half_model(s)) << std::hex << bits_of(s);
            }
            // Neighbouring halves have consecutive bit patterns, even across a power of two: the
            // tie between 0x3bff and 0x3c00 goes to 0x3c00. Adding one is therefore the next value
            // away from zero, for either sign.
            ASSERT_EQ(om_binary_float_to_half(sign ? -mid : mid), (h + 1) | sign) << "ties go away from zero";
        }
    }
    // Past the largest half, and the smallest subnormal's neighbourhood.
    const float edges[] = {65504.0f, 65519.996f, 65520.0f, 1e10f, 3.4e38f, std::ldexp(1.0f, -25),
                           std::nextafter(std::ldexp(1.0f, -25), 0.0f), std::ldexp(1.0f, -26), 1e-30f,
                           float_of(0x00000001), float_of(0x007fffff)};
    for (float f : edges) {
        for (float s : {f, -f}) {
            EXPECT_EQ(om_binary_float_to_half(s), half_model(s)) << s;
        }
    }
    // These two ties are given as plain numbers so that they do not depend on the model: halfway
    // past the largest half gives infinity, and half of the smallest subnormal gives that
    // subnormal.
    EXPECT_EQ(om_binary_float_to_half(65520.0f), 0x7c00);
    EXPECT_EQ(om_binary_float_to_half(std::ldexp(1.0f, -25)), 0x0001);
}

TEST_F(BinaryCodec, HalfRoundingOfRandomSingles) {
    uint32_t seed = 2024;
    for (int i = 0; i < 2000000; i++) {
        // The generator wraps modulo 2^32 and starts from a fixed seed, so each run tests the same
        // bit patterns, and the seed printed on failure is the failing float itself.
        seed = seed * 1664525u + 1013904223u;
        float f = float_of(seed);
        if (std::isnan(f)) {
            // The mask covers the five exponent bits and the top mantissa bit, so infinity,
            // 0x7c00, would fail. Sign and remaining bits are left open, and the model is skipped
            // since it has no NaN case.
            EXPECT_EQ(om_binary_float_to_half(f) & 0x7e00, 0x7e00) << "a NaN stays a NaN";
            continue;
        }
        ASSERT_EQ(om_binary_float_to_half(f), half_model(f)) << std::hex << seed;
    }
}

TEST_F(BinaryCodec, ArrayElementsAreNativeLittleEndianAtTheirIndex) {
    struct Case {
        char code;
        long long value;
    };
    const Case cases[] = {{'b', -5}, {'B', 200}, {OM_BYTEARRAY_TYPECODE, 255}, {'h', -300}, {'H', 60000},
                          {'i', -100000}, {'I', 4000000000LL}, {'l', -7}, {'L', 7}, {'q', -(1LL << 40)},
                          {'Q', 1LL << 62}};
    for (const Case &c : cases) {
        size_t size = om_binary_get_size('@', c.code, nullptr);
        // There is room for four elements and index 2 is written, leaving filler on both sides to
        // reveal a wrong offset or width.
        std::vector<uint8_t> items(4 * size, 0xee);
        om_obj_t v = om_obj_new_int_from_ll(c.value);
        om_binary_set_val_array(c.code, items.data(), 2, v);
        EXPECT_TRUE(om_obj_equal(om_binary_get_val_array(c.code, items.data(), 2), v)) << c.code;
        // Reading is signed just for negative values, so that the 64-bit results agree: -300
        // extends to the same bits as the cast, while 200 in a 'B' stays 200.
        EXPECT_EQ(om_binary_get_int(size, c.value < 0, false, items.data() + 2 * size), static_cast<uint64_t>(c.value))
            << c.code;
        for (size_t i = 0; i < 4 * size; i++) {
            // Dividing the byte position by the size gives the element index; for 4-byte codes
            // bytes 8 to 11 are element 2 and are passed over.
            if (i / size != 2) {
                EXPECT_EQ(items[i], 0xee) << c.code << " byte " << i;
            }
        }
        // This store goes to element 1, which the loop above expects to be filler, so it must come
        // after that loop.
        om_binary_set_val_array_from_int(c.code, items.data(), 1, 17);
        EXPECT_TRUE(om_obj_equal(om_binary_get_val_array(c.code, items.data(), 1), om_obj_new_small_int(17)));
    }
    float f[3] = {};
    om_binary_set_val_array('f', f, 1, om_obj_new_float(1.5f));
    // For a float array the integer is converted, not copied bit by bit: -4 must read as -4.0.
    om_binary_set_val_array_from_int('f', f, 2, -4);
    EXPECT_EQ(f[1], 1.5f);
    EXPECT_EQ(f[2], -4.0f);
    double d[2] = {};
    om_binary_set_val_array('d', d, 1, om_obj_new_small_int(2));
    EXPECT_EQ(d[1], 2.0);
    // The double is read back as the interpreter's float, so the comparison is made in single
    // precision.
    EXPECT_EQ(om_obj_float_get(om_binary_get_val_array('d', d, 1)), 2.0f);
    // One-byte elements are range-checked like the others.
    uint8_t b[1] = {9};
    EXPECT_EQ(error_of([&] { om_binary_set_val_array(OM_BYTEARRAY_TYPECODE, b, 0, om_obj_new_small_int(256)); }),
              "OverflowError: value must fit in 1 byte(s)");
    // The refused 256 must leave the old element in place, as with the packed fields.
    EXPECT_EQ(b[0], 9);
}

}  // namespace
