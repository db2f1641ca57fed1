// The object word: small-int limits, qstr and immediate words, the 30-bit
// float encoding with its NaN rule, and the classification order.
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "interp_fixture.h"
#include "py/objint.h"
#include "py/objstr.h"

namespace {

// Pins down how small ints, qstrs, immediates and floats share one 32-bit object word, and how
// objects are then classified, compared, hashed and printed. The ObjWord tests work on words alone
// and run without an interpreter, while the ObjTypeOf tests use the interpreter fixture because
// they create heap objects or catch exceptions. Float checks pass through float_of and bits_of to
// compare bit patterns, since a NaN never equals itself and 0.0 equals -0.0.
uint32_t bits_of(float f) {
    uint32_t b;
    memcpy(&b, &f, 4);
    return b;
}

// Inverse of bits_of. Copying the bytes avoids reading a uint32_t through a float pointer, which
// the aliasing rules forbid.
float float_of(uint32_t b) {
    float f;
    memcpy(&f, &b, 4);
    return f;
}

TEST(ObjWord, SmallIntLimits) {
    struct Case {
        om_int_t value;
        bool fits;
    };
    // One bit of the word is the tag, which leaves 31 for the value: -2^30 to 2^30 - 1.
    const Case cases[] = {
        {0, true},           {1, true},          {-1, true},          {1073741823, true},
        {-1073741824, true}, {1073741824, false}, {-1073741825, false}, {INT32_MAX, false},
        {INT32_MIN, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(om_small_int_fits(c.value), c.fits) << c.value;
        // Only fitting values may be encoded, because the shift drops the top bit: 1073741824
        // would give 0x80000001, the very word of -1073741824.
        if (c.fits) {
            om_obj_t o = om_obj_new_small_int(c.value);
            EXPECT_TRUE(om_obj_is_small_int(o));
            EXPECT_EQ(om_obj_small_int_value(o), c.value);
            // The cast comes before the shift so that negative values are shifted as unsigned; -1
            // becomes 0xffffffff.
            EXPECT_EQ(om_obj_word(o), (static_cast<uint32_t>(c.value) << 1) | 1);
        }
    }
}

TEST(ObjWord, ReservedAndImmediateWords) {
    EXPECT_EQ(om_obj_word(OM_NO_OBJ), 0u);
    EXPECT_EQ(om_obj_word(OM_MARKER_OBJ), 4u);
    EXPECT_EQ(om_obj_word(OM_NONE), 0x0eu);
    EXPECT_EQ(om_obj_word(OM_FALSE), 0x1eu);
    EXPECT_EQ(om_obj_word(OM_TRUE), 0x3eu);
    // The three immediates end in the bits 1110 and a qstr word in 0110, so the low four bits tell
    // them apart, and exactly one predicate may accept a word.
    for (om_obj_t o : {OM_NONE, OM_FALSE, OM_TRUE}) {
        EXPECT_TRUE(om_obj_is_immediate(o));
        EXPECT_FALSE(om_obj_is_qstr(o));
        EXPECT_FALSE(om_obj_is_float(o));
        EXPECT_FALSE(om_obj_is_small_int(o));
        EXPECT_FALSE(om_obj_is_obj(o));
    }
    om_obj_t q = om_obj_new_qstr(OM_QSTR___init__);
    // The qstr number sits above a four-bit tag: 17 * 16 + 6 = 278, or 0x116.
    EXPECT_EQ(om_obj_word(q), (17u << 4) | 6);
    EXPECT_TRUE(om_obj_is_qstr(q));
    EXPECT_EQ(om_obj_qstr_value(q), 17u);
    // The largest 19-bit qstr number is still a qstr word.
    EXPECT_TRUE(om_obj_is_qstr(om_obj_new_qstr((1u << 19) - 1)));
}

TEST(ObjWord, FloatEncodingSpecialValues) {
    // Positive infinity is stored with its exponent bits cleared, leaving only the float tag,
    // binary 10, in the low bits.
    EXPECT_EQ(om_obj_word(om_obj_new_float(INFINITY)), 0x00000002u);
    EXPECT_EQ(bits_of(om_obj_float_get(om_obj_from_word(2))), 0x7f800000u);
    // Every NaN, whatever its payload and sign, is the one NaN word.
    const uint32_t nans[] = {0x7fc00000, 0xffc00000, 0x7f800001, 0x7f800004, 0x7fffffff, 0xff800001, 0x7fa00006};
    // A payload must not survive, because it could imitate another kind of word. Stored the way
    // infinity is, 0x7f800004 would become 6, which is the word of qstr number 0. Reading back
    // gives the positive quiet NaN, so the sign is lost too.
    for (uint32_t nan : nans) {
        om_obj_t o = om_obj_new_float(float_of(nan));
        EXPECT_EQ(om_obj_word(o), 0x00400002u) << std::hex << nan;
        EXPECT_TRUE(om_obj_is_float(o));
        EXPECT_EQ(bits_of(om_obj_float_get(o)), 0x7fc00000u);
    }
    EXPECT_EQ(bits_of(om_obj_float_get(om_obj_new_float(-INFINITY))), 0xff800000u);
    EXPECT_EQ(bits_of(om_obj_float_get(om_obj_new_float(0.0f))), 0u);
    // The sign of zero must survive, which only the bit comparison can show.
    EXPECT_EQ(bits_of(om_obj_float_get(om_obj_new_float(-0.0f))), 0x80000000u);
}

TEST(ObjWord, FloatKeepsThirtyBits) {
    // The two lowest mantissa bits are refilled from bits 2..3 on reading.
    struct Case {
        uint32_t stored;
        uint32_t read_back;
    };
    // A float comes back unchanged only if its bits 0..1 equal its bits 2..3, because the tag
    // takes the place of the lowest two. For 0x3dcccccd the low bits are 1101, so 11 is copied
    // down and the result ends in f.
    const Case cases[] = {
        {0x3f800000, 0x3f800000},  // 1.0: bits 0..1 equal bits 2..3 (both 0)
        {0x3f80000f, 0x3f80000f},  // bits 0..1 = 3 = bits 2..3
        {0x3f800001, 0x3f800000},  // bit 0 differs from bit 2: lost
        {0x3f800005, 0x3f800005},  // 01 and 01
        {0x3dcccccd, 0x3dcccccf},  // 0.1f: ...1101 becomes ...1111
        {0x00000001, 0x00000000},  // smallest subnormal
        {0x7f7fffff, 0x7f7fffff},  // largest finite
    };
    for (const Case &c : cases) {
        om_obj_t o = om_obj_new_float(float_of(c.stored));
        EXPECT_TRUE(om_obj_is_float(o));
        EXPECT_FALSE(om_obj_is_qstr(o));
        EXPECT_FALSE(om_obj_is_immediate(o));
        EXPECT_EQ(bits_of(om_obj_float_get(o)), c.read_back) << std::hex << c.stored;
    }
}

TEST(ObjWord, NoFloatLooksLikeAQstrOrImmediate) {
    // Walk the exponent and the low mantissa bits of every sign.
    for (uint32_t exp = 0; exp < 256; exp++) {
        for (uint32_t low = 0; low < 64; low++) {
            for (uint32_t sign = 0; sign < 2; sign++) {
                // Six low bits cover the tags and the whole of the immediate words, the largest
                // being 0x3e. Odd values of low also set the top mantissa bit, so both halves of
                // the mantissa range occur, and exponent 255 yields infinities for low 0 and NaNs
                // otherwise.
                uint32_t b = sign << 31 | exp << 23 | low | ((low & 1) << 22);
                om_obj_t o = om_obj_new_float(float_of(b));
                ASSERT_TRUE(om_obj_is_float(o)) << std::hex << b;
                ASSERT_FALSE(om_obj_is_qstr(o) || om_obj_is_immediate(o) || om_obj_is_small_int(o) ||
                             om_obj_is_obj(o));
            }
        }
    }
}

// Fixture for the tests that need a live heap or exception handling.
class ObjTypeOf : public InterpTest {};

TEST_F(ObjTypeOf, ClassificationOrder) {
    struct Case {
        om_obj_t word;
        const om_obj_type_t *type;
    };
    // The length 16 leaves out the terminator. This string is a heap object, so its type is found
    // through a pointer, while a qstr must report the same type from its word alone.
    om_obj_t heap_str = om_obj_new_str_copy(&om_type_str, reinterpret_cast<const uint8_t *>("not interned xyz"), 16);
    const Case cases[] = {
        {om_obj_new_small_int(5), &om_type_int},
        {om_obj_new_small_int(-1), &om_type_int},
        {om_obj_new_qstr(OM_QSTR_append), &om_type_str},
        {OM_NONE, &om_type_NoneType},
        {OM_FALSE, &om_type_bool},
        {OM_TRUE, &om_type_bool},
        {om_obj_new_float(1.5f), &om_type_float},
        {om_obj_new_float(NAN), &om_type_float},
        {heap_str, &om_type_str},
        {OM_CONST_EMPTY_TUPLE, &om_type_tuple},
        {om_obj_from_ptr(&om_type_int), &om_type_type},
    };
    for (const Case &c : cases) {
        // Types are compared by address, so each must be represented by its one static object.
        EXPECT_EQ(om_obj_get_type(c.word), c.type) << std::hex << om_obj_word(c.word);
    }
}

TEST_F(ObjTypeOf, EqualityAndHashRules) {
    om_obj_t heap_abc = om_obj_new_str_copy(&om_type_str, reinterpret_cast<const uint8_t *>("abc"), 3);
    om_obj_t q_abc = om_obj_new_qstr(qstr_from_str("abc"));
    // The two strings have different words but the same text, so equality must look past the word,
    // and equal keys must hash alike for dict lookup to work.
    EXPECT_TRUE(om_obj_equal(heap_abc, q_abc));
    EXPECT_EQ(om_obj_hash(heap_abc), om_obj_hash(q_abc));
    // The fixed number catches a change of the hash function, which the comparison above would
    // miss because both forms would change together.
    EXPECT_EQ(om_obj_small_int_value(om_obj_hash(q_abc)), 0x85);
    om_obj_t bytes_abc = om_obj_new_bytes(reinterpret_cast<const uint8_t *>("abc"), 3);
    EXPECT_FALSE(om_obj_equal(q_abc, bytes_abc));
    EXPECT_EQ(om_obj_small_int_value(om_obj_hash(OM_TRUE)), 1);
    EXPECT_EQ(om_obj_small_int_value(om_obj_hash(OM_FALSE)), 0);
    // 1 and True compare equal, which is why True has to hash to 1.
    EXPECT_TRUE(om_obj_equal(om_obj_new_small_int(1), OM_TRUE));
}

TEST_F(ObjTypeOf, TruthValues) {
    EXPECT_FALSE(om_obj_is_true(OM_NONE));
    EXPECT_FALSE(om_obj_is_true(om_obj_new_small_int(0)));
    EXPECT_FALSE(om_obj_is_true(om_obj_new_qstr(OM_QSTR_)));
    EXPECT_FALSE(om_obj_is_true(om_obj_new_list(0, nullptr)));
    // Any non-zero number is true, negative ones included.
    EXPECT_TRUE(om_obj_is_true(om_obj_new_small_int(-3)));
    // Neither a unary operator nor a length: true.
    EXPECT_TRUE(om_obj_is_true(om_obj_from_ptr(&om_type_int)));
}

TEST_F(ObjTypeOf, IndexErrors) {
    om_obj_t items[2] = {om_obj_new_small_int(1), om_obj_new_small_int(2)};
    om_obj_t list = om_obj_new_list(2, items);
    // The list has two items, so index 5 is past its end.
    om_obj_t exc = raised_by([&] { om_obj_subscr(list, om_obj_new_small_int(5), OM_MARKER_OBJ); });
    EXPECT_EQ(exception_text(exc), "IndexError: index out of range");
    om_obj_t tuple = om_obj_new_tuple(2, items);
    // A qstr is used as the index here, and the message must name its type as str, the same as for
    // a heap string.
    exc = raised_by([&] { om_obj_subscr(tuple, om_obj_new_qstr(OM_QSTR_append), OM_MARKER_OBJ); });
    EXPECT_EQ(exception_text(exc), "TypeError: tuple indices must be integers, not str");
}

TEST_F(ObjTypeOf, IdOfNonPointerWords) {
    // For these objects the id is the word itself read as a number: 5 gives 5 * 2 + 1 = 11, None
    // 0x0e = 14, True 0x3e = 62, and qstr 17 gives 278.
    EXPECT_EQ(om_obj_small_int_value(om_obj_id(om_obj_new_small_int(5))), 11);
    EXPECT_EQ(om_obj_small_int_value(om_obj_id(OM_NONE)), 14);
    EXPECT_EQ(om_obj_small_int_value(om_obj_id(OM_TRUE)), 62);
    EXPECT_EQ(om_obj_small_int_value(om_obj_id(om_obj_new_qstr(OM_QSTR___init__))), 278);
}

TEST_F(ObjTypeOf, JsonPrinting) {
    EXPECT_EQ(printed(OM_NONE, PRINT_JSON), "null");
    EXPECT_EQ(printed(OM_TRUE, PRINT_JSON), "true");
    // A type object has no JSON form, so printing must raise rather than emit text that is not
    // valid JSON.
    om_obj_t exc = raised_by([&] { printed(om_obj_from_ptr(&om_type_int), PRINT_JSON); });
    EXPECT_EQ(exception_text(exc), "TypeError: can't convert type to json");
}

}  // namespace
