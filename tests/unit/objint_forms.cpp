// tests/unit/objint_forms.cpp: the two forms of int as native code sees them:
// binary results return to the small form when they fit, heap integers that
// hold small values behave exactly like small ints, and the text formatter
// replaces a caller's buffer that is too small.
#include <cmath>
#include <cstring>
#include <string>

#include "interp_fixture.h"
#include "py/misc.h"
#include "py/objint.h"

namespace {

class ObjIntForms : public InterpTest {
  protected:
    // A heap integer of the value, whatever its size.
    static om_obj_t heap(long long v) { return om_obj_new_int_from_ll(v); }
    static om_obj_t pow2(unsigned k) {
        return om_binary_op(OM_BINARY_OP_LSHIFT, om_obj_new_small_int(1), om_obj_new_small_int(static_cast<om_int_t>(k)));
    }
    static std::string text(om_obj_t o) { return printed(o, PRINT_REPR); }
};

// Every binary result whose value fits 31 bits is a small int again.
TEST_F(ObjIntForms, BinaryResultsNormalise) {
    struct Case {
        om_binary_op_t op;
        om_obj_t (*lhs)();
        om_obj_t (*rhs)();
        long long want;
    };
    const Case cases[] = {
        {OM_BINARY_OP_SUBTRACT, [] { return pow2(30); }, [] { return om_obj_new_small_int(1); }, 1073741823},
        {OM_BINARY_OP_ADD, [] { return pow2(40); }, [] { return om_unary_op(OM_UNARY_OP_NEGATIVE, pow2(40)); }, 0},
        {OM_BINARY_OP_FLOOR_DIVIDE, [] { return pow2(40); }, [] { return pow2(20); }, 1 << 20},
        {OM_BINARY_OP_MODULO, [] { return pow2(40); }, [] { return om_obj_new_small_int(7); }, (1LL << 40) % 7},
        {OM_BINARY_OP_RSHIFT, [] { return pow2(40); }, [] { return om_obj_new_small_int(11); }, 1 << 29},
        {OM_BINARY_OP_AND, [] { return heap(-1); }, [] { return heap(0x3fffffff); }, 0x3fffffff},
        {OM_BINARY_OP_MULTIPLY, [] { return heap(-32768); }, [] { return heap(32768); }, -1073741824},
        {OM_BINARY_OP_INPLACE_SUBTRACT, [] { return heap(5); }, [] { return heap(7); }, -2},
    };
    for (const auto &c : cases) {
        om_obj_t r = om_binary_op(c.op, c.lhs(), c.rhs());
        ASSERT_TRUE(om_obj_is_small_int(r)) << text(r);
        EXPECT_EQ(om_obj_small_int_value(r), c.want);
    }
    // Just outside the small range stays a heap integer.
    om_obj_t r = om_binary_op(OM_BINARY_OP_ADD, heap(1073741823), om_obj_new_small_int(1));
    EXPECT_FALSE(om_obj_is_small_int(r));
    EXPECT_EQ(text(r), "1073741824");
}

// Heap integers with small values (from the 64-bit constructors, unary
// operators, divmod) compare, hash, convert and print like the small int.
TEST_F(ObjIntForms, HeapIntegersWithSmallValues) {
    for (long long v : {0LL, 1LL, -1LL, 12345LL, -1073741824LL, 1073741823LL}) {
        om_obj_t small = om_obj_new_small_int(static_cast<om_int_t>(v));
        om_obj_t big = heap(v);
        ASSERT_FALSE(om_obj_is_small_int(big));
        EXPECT_TRUE(om_obj_equal(big, small)) << v;
        EXPECT_TRUE(om_obj_equal(small, big)) << v;
        EXPECT_EQ(om_binary_op(OM_BINARY_OP_LESS, big, small), OM_FALSE);
        EXPECT_EQ(om_binary_op(OM_BINARY_OP_MORE_EQUAL, small, big), OM_TRUE);
        EXPECT_EQ(om_unary_op(OM_UNARY_OP_HASH, big), om_unary_op(OM_UNARY_OP_HASH, small)) << v;
        EXPECT_EQ(om_obj_is_true(big), v != 0);
        EXPECT_EQ(om_obj_get_int(big), v);
        EXPECT_EQ(text(big), std::to_string(v));
        EXPECT_EQ(om_obj_int_sign(big), v < 0 ? -1 : v > 0);
    }
    // divmod pairs stay heap integers but equal their small values.
    om_obj_t pair = om_binary_op(OM_BINARY_OP_DIVMOD, pow2(40), om_obj_new_small_int(3));
    EXPECT_EQ(text(pair), "(366503875925, 1)");
}

// A heap integer hashes to the low 32 bits of its magnitude with its sign,
// the top bit lost in the small-int word.
TEST_F(ObjIntForms, Hash) {
    struct Case {
        long long value;
        om_int_t hash;
    };
    const Case cases[] = {
        {(1LL << 32) + 5, 5}, {-((1LL << 32) + 5), -5}, {1LL << 40, 0}, {(1LL << 31) + 7, 7},
        {1LL << 30, -1073741824}, {-(1LL << 30) - 1, 1073741823}, {(1LL << 62) + 12345, 12345},
    };
    for (const auto &c : cases) {
        om_obj_t h = om_unary_op(OM_UNARY_OP_HASH, heap(c.value));
        ASSERT_TRUE(om_obj_is_small_int(h));
        EXPECT_EQ(om_obj_small_int_value(h), c.hash) << c.value;
    }
    om_obj_t big = om_binary_op(OM_BINARY_OP_ADD, pow2(1000), om_obj_new_small_int(99));
    EXPECT_EQ(om_unary_op(OM_UNARY_OP_HASH, big), om_obj_new_small_int(99));
}

TEST_F(ObjIntForms, MachineWordConversion) {
    EXPECT_EQ(om_obj_int_get_checked(heap(2147483647LL)), 2147483647);
    EXPECT_EQ(om_obj_int_get_checked(heap(-2147483647LL)), -2147483647);
    for (long long v : {2147483648LL, -2147483648LL, 1LL << 40}) {
        om_obj_t exc = raised_by([v] { om_obj_int_get_checked(heap(v)); });
        EXPECT_EQ(exception_text(exc), "OverflowError: overflow converting long int to machine word") << v;
    }
    // Truncation keeps the low 32 bits of the magnitude and the sign.
    EXPECT_EQ(om_obj_int_get_truncated(heap((1LL << 32) + 5)), 5);
    EXPECT_EQ(om_obj_int_get_truncated(heap(-((1LL << 32) + 5))), -5);
}

TEST_F(ObjIntForms, FromFloat) {
    EXPECT_EQ(om_obj_new_int_from_float(2.9f), om_obj_new_small_int(2));
    EXPECT_EQ(om_obj_new_int_from_float(-2.9f), om_obj_new_small_int(-2));
    EXPECT_EQ(om_obj_new_int_from_float(-1073741824.0f), om_obj_new_small_int(-1073741824));
    om_obj_t big = om_obj_new_int_from_float(1073741824.0f);
    EXPECT_FALSE(om_obj_is_small_int(big));
    EXPECT_EQ(text(big), "1073741824");
    // The exact value of the single-precision float nearest 1e30.
    EXPECT_EQ(text(om_obj_new_int_from_float(1e30f)), "1000000015047466219876688855040");
    EXPECT_EQ(exception_text(raised_by([] { om_obj_new_int_from_float(NAN); })),
              "ValueError: can't convert NaN to int");
    EXPECT_EQ(exception_text(raised_by([] { om_obj_new_int_from_float(-INFINITY); })),
              "OverflowError: can't convert inf to int");
}

// The formatter takes the caller's 16 bytes when they suffice and replaces
// them by a heap buffer of the estimated size when they do not.
TEST_F(ObjIntForms, FormattedBuffer) {
    struct Case {
        om_obj_t (*value)();
        int base;
        const char *prefix;
        char comma;
        const char *want;
    };
    const Case cases[] = {
        {[] { return om_obj_new_small_int(-1073741824); }, 10, "", ',', "-1,073,741,824"},
        {[] { return om_obj_new_small_int(0); }, 16, "0x", 0, "0x0"},
        {[] { return om_obj_new_small_int(-255); }, 16, "0x", '_', "-0xff"},
        {[] { return om_obj_new_small_int(1073741823); }, 2, "0b", '_',
         "0b11_1111_1111_1111_1111_1111_1111_1111"},
        {[] { return pow2(64); }, 10, "", 0, "18446744073709551616"},
        {[] { return om_unary_op(OM_UNARY_OP_NEGATIVE, pow2(100)); }, 16, "0x", 0,
         "-0x10000000000000000000000000"},
        {[] { return pow2(33); }, 8, "0o", '_', "0o1000_0000_0000"},
    };
    for (const auto &c : cases) {
        char stack_buf[16];
        char *buf = stack_buf;
        size_t buf_size = sizeof(stack_buf);
        size_t len = 0;
        om_obj_t v = c.value();
        char *s = om_obj_int_formatted(&buf, &buf_size, &len, v, c.base, c.prefix, 'a', c.comma);
        EXPECT_EQ(std::string(s, len), c.want);
        EXPECT_EQ(s[len], '\0');
        size_t num_bits = om_obj_is_small_int(v) ? 32 : 16 * om_obj_to_ptr<om_obj_int_t>(v)->mpz.len;
        size_t need = om_int_format_size(num_bits, c.base, c.prefix, c.comma);
        EXPECT_EQ(buf != stack_buf, need > sizeof(stack_buf)) << c.want;
        EXPECT_LE(len + 1, buf_size);
        if (buf != stack_buf) {
            EXPECT_EQ(buf_size, need);
            m_free(buf);
        }
    }
}

}  // namespace
