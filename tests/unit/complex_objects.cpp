// tests/unit/complex_objects.cpp: the complex type: printing, construction
// from numbers and texts, the operators with division's and power's special
// cases, mixed int/float/complex operands, the unary operators and the
// real/imag attributes.
#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "interp_fixture.h"
#include "py/objcomplex.h"
#include "py/objstr.h"

namespace {

class ComplexObjects : public InterpTest {
protected:
    static om_obj_t cx(float re, float im) { return om_obj_new_complex(re, im); }
    static om_obj_t fl(float f) { return om_obj_new_float(f); }
    static om_obj_t si(om_int_t v) { return om_obj_new_small_int(v); }
    static std::string repr(om_obj_t o) { return printed(o, PRINT_REPR); }
    static std::string error_of(const std::function<void()> &body) {
        om_obj_t exc = raised_by(body);
        return exc == OM_NO_OBJ ? std::string() : exception_text(exc);
    }
    static om_obj_t make(size_t n_args, const om_obj_t *args) {
        return om_type_make_new(&om_type_complex)(&om_type_complex, n_args, 0, args);
    }
    static om_obj_t str(const char *text) { return om_obj_new_str(text, strlen(text)); }
};

TEST_F(ComplexObjects, Printing) {
    struct Case {
        float re, im;
        const char *text;
    };
    const Case cases[] = {
        {1, 2, "(1+2j)"},       {0, 2, "2j"},          {0, -2, "-2j"},        {2, 0, "(2+0j)"},
        {1, -0.0f, "(1-0j)"},   {-0.0f, 1, "1j"},      {0, 0, "0j"},          {1.5f, NAN, "(1.5+nanj)"},
        {0, INFINITY, "infj"},  {-1e20f, 0.1f, "(-1e+20+0.1j)"}, {0.5f, -1.0f / 3, "(0.5-0.3333333j)"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(repr(cx(c.re, c.im)), c.text);
        EXPECT_EQ(printed(cx(c.re, c.im), PRINT_STR), c.text);
    }
}

TEST_F(ComplexObjects, Constructor) {
    EXPECT_EQ(repr(make(0, nullptr)), "0j");
    om_obj_t two = si(2);
    EXPECT_EQ(repr(make(1, &two)), "(2+0j)");
    om_obj_t pair[2] = {si(0), si(2)};
    EXPECT_EQ(repr(make(2, pair)), "2j");
    om_obj_t mixed[2] = {si(1), cx(0, 2)};
    EXPECT_EQ(repr(make(2, mixed)), "(-1+0j)");  // 1 + 2j * 1j
    om_obj_t both[2] = {cx(1, 1), cx(0, 1)};
    EXPECT_EQ(repr(make(2, both)), "1j");  // 1+1j + 1j * 1j
    om_obj_t floats[2] = {fl(1.5f), fl(-2.5f)};
    EXPECT_EQ(repr(make(2, floats)), "(1.5-2.5j)");
    om_obj_t same = cx(3, 4);
    EXPECT_EQ(make(1, &same), same);
    om_obj_t texts[] = {str("1+2j"), str(" -j "), str("2.5"), om_obj_new_qstr(qstr_from_str("3j"))};
    const char *expected[] = {"(1+2j)", "-1j", "(2.5+0j)", "3j"};
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(repr(make(1, &texts[i])), expected[i]);
    }
    om_obj_t bad = str("1 + 2j");
    EXPECT_EQ(error_of([&] { make(1, &bad); }), "ValueError: invalid syntax for number");
    om_obj_t none = OM_NONE;
    EXPECT_EQ(error_of([&] { make(1, &none); }), "TypeError: can't convert NoneType to complex");
    om_obj_t text_and_number[2] = {str("1"), si(2)};
    EXPECT_EQ(error_of([&] { make(2, text_and_number); }), "TypeError: can't convert str to float");
}

TEST_F(ComplexObjects, Arithmetic) {
    struct Case {
        om_binary_op_t op;
        om_obj_t lhs, rhs;
        const char *result;
    };
    const Case cases[] = {
        {OM_BINARY_OP_ADD, cx(1, 2), cx(3, -1), "(4+1j)"},
        {OM_BINARY_OP_SUBTRACT, cx(1, 2), fl(0.5f), "(0.5+2j)"},
        {OM_BINARY_OP_MULTIPLY, cx(1, 2), cx(3, -1), "(5+5j)"},
        {OM_BINARY_OP_INPLACE_MULTIPLY, cx(0, 1), cx(0, 1), "(-1+0j)"},
        {OM_BINARY_OP_TRUE_DIVIDE, cx(1, 2), cx(1, 1), "(1.5+0.5j)"},
        {OM_BINARY_OP_TRUE_DIVIDE, cx(1, 2), si(2), "(0.5+1j)"},
        {OM_BINARY_OP_TRUE_DIVIDE, cx(1, 2), cx(0, 2), "(1-0.5j)"},
        {OM_BINARY_OP_POWER, cx(0, 0), si(0), "(1+0j)"},
        {OM_BINARY_OP_POWER, cx(0, 0), fl(2.5f), "0j"},
        {OM_BINARY_OP_POWER, cx(2, 0), si(3), "(8+0j)"},
        // A float or small int on the left goes to the complex operator.
        {OM_BINARY_OP_MULTIPLY, si(2), cx(1, 1), "(2+2j)"},
        {OM_BINARY_OP_SUBTRACT, fl(1.5f), cx(1, 1), "(0.5-1j)"},
        {OM_BINARY_OP_TRUE_DIVIDE, si(1), cx(0, 1), "-1j"},
        {OM_BINARY_OP_EQUAL, cx(1, 0), fl(1.0f), "True"},
        {OM_BINARY_OP_EQUAL, fl(1.0f), cx(1, 0), "True"},
        {OM_BINARY_OP_EQUAL, si(1), cx(1, 0), "True"},
        {OM_BINARY_OP_NOT_EQUAL, cx(1, 2), cx(1, 2), "False"},
        {OM_BINARY_OP_EQUAL, cx(1, 2), cx(1, -2), "False"},
        {OM_BINARY_OP_EQUAL, cx(NAN, 0), cx(NAN, 0), "False"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(repr(om_binary_op(c.op, c.lhs, c.rhs)), c.result) << repr(c.lhs) << " op " << c.op << " "
                                                                      << repr(c.rhs);
    }
    // i ** 2 and (-8) ** (1/3) in polar form, close to the exact values.
    float re, im;
    om_obj_complex_get(om_binary_op(OM_BINARY_OP_POWER, cx(0, 1), si(2)), &re, &im);
    EXPECT_NEAR(re, -1.0f, 1e-6f);
    EXPECT_NEAR(im, 0.0f, 1e-6f);
    om_obj_complex_get(om_binary_op(OM_BINARY_OP_POWER, cx(1, 1), cx(0, 1)), &re, &im);
    EXPECT_NEAR(re, 0.428829f, 1e-6f);  // (1+i)^i = e^(-pi/4) (cos(ln 2 / 2) + i sin(ln 2 / 2))
    EXPECT_NEAR(im, 0.154872f, 1e-6f);
}

TEST_F(ComplexObjects, Errors) {
    EXPECT_EQ(error_of([&] { om_binary_op(OM_BINARY_OP_TRUE_DIVIDE, cx(1, 2), si(0)); }),
              "ZeroDivisionError: complex divide by zero");
    EXPECT_EQ(error_of([&] { om_binary_op(OM_BINARY_OP_TRUE_DIVIDE, si(1), cx(0, 0)); }),
              "ZeroDivisionError: complex divide by zero");
    EXPECT_EQ(error_of([&] { om_binary_op(OM_BINARY_OP_FLOOR_DIVIDE, cx(1, 2), si(1)); }),
              "TypeError: can't truncate-divide a complex number");
    EXPECT_EQ(error_of([&] { om_binary_op(OM_BINARY_OP_INPLACE_FLOOR_DIVIDE, fl(1), cx(1, 2)); }),
              "TypeError: can't truncate-divide a complex number");
    EXPECT_EQ(error_of([&] { om_binary_op(OM_BINARY_OP_POWER, cx(0, 0), si(-1)); }),
              "ZeroDivisionError: 0.0 to a complex power");
    EXPECT_EQ(error_of([&] { om_binary_op(OM_BINARY_OP_POWER, cx(0, 0), cx(1, 1)); }),
              "ZeroDivisionError: 0.0 to a complex power");
    EXPECT_EQ(error_of([&] { om_binary_op(OM_BINARY_OP_LESS, cx(1, 0), cx(2, 0)); }),
              "TypeError: unsupported types for __lt__: 'complex', 'complex'");
    EXPECT_EQ(error_of([&] { om_binary_op(OM_BINARY_OP_MODULO, cx(1, 0), si(2)); }),
              "TypeError: unsupported types for __mod__: 'complex', 'int'");
    EXPECT_EQ(error_of([&] { om_binary_op(OM_BINARY_OP_ADD, cx(1, 0), OM_NONE); }),
              "TypeError: unsupported types for __add__: 'complex', 'NoneType'");
}

TEST_F(ComplexObjects, UnaryOperatorsAndAttributes) {
    EXPECT_EQ(repr(om_unary_op(OM_UNARY_OP_ABS, cx(3, 4))), "5.0");
    EXPECT_EQ(repr(om_unary_op(OM_UNARY_OP_ABS, cx(3e30f, 4e30f))), "5e+30");  // no overflow in the squares
    EXPECT_EQ(repr(om_unary_op(OM_UNARY_OP_ABS, cx(3e-30f, -4e-30f))), "5e-30");
    EXPECT_EQ(repr(om_unary_op(OM_UNARY_OP_NEGATIVE, cx(1, -2))), "(-1+2j)");
    om_obj_t c = cx(1, 2);
    EXPECT_EQ(om_unary_op(OM_UNARY_OP_POSITIVE, c), c);
    EXPECT_FALSE(om_obj_is_true(cx(0, -0.0f)));
    EXPECT_TRUE(om_obj_is_true(cx(0, 1e-30f)));
    EXPECT_EQ(om_obj_small_int_value(om_unary_op(OM_UNARY_OP_HASH, cx(2.7f, 1.2f))), 3);  // 1 ^ 2
    EXPECT_EQ(om_unary_op(OM_UNARY_OP_HASH, cx(5, 0)), om_unary_op(OM_UNARY_OP_HASH, si(5)));
    EXPECT_EQ(repr(om_load_attr(cx(1.5f, -2), OM_QSTR_real)), "1.5");
    EXPECT_EQ(repr(om_load_attr(cx(1.5f, -2), OM_QSTR_imag)), "-2.0");
    EXPECT_NE(error_of([&] { om_load_attr(cx(1, 2), OM_QSTR_float); }), "");
}

}  // namespace
