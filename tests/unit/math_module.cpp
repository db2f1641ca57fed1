// tests/unit/math_module.cpp: the math module as programs call it: argument
// conversion, the domain errors of sqrt and log (and the absence of any
// elsewhere), integer results of floor/ceil/trunc, the tuple results, the
// exponent rule of ldexp, and the constants.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interp_fixture.h"
#include "py/builtin.h"
#include "py/objstr.h"

namespace {

// Runs functions of the math module through the interpreter's own call path and turns whatever
// happens into text. outcome() calls through call(), which finds the function with fn(), so a
// table row can expect a value or an exception in the same form.
class MathModule : public InterpTest {
protected:
    static om_obj_t fn(qstr name) {
        om_map_elem_t *e =
            om_map_lookup(&om_module_math.globals->map, om_obj_new_qstr(name), OM_MAP_LOOKUP);
        // ASSERT_NE returns without a value and so cannot be used in a function that returns one.
        // The failure is recorded here, and OM_NONE is returned in place of reading through the
        // null element.
        EXPECT_NE(e, nullptr) << qstr_str(name);
        return e == nullptr ? OM_NONE : e->value;
    }
    static om_obj_t call(qstr name, std::vector<om_obj_t> args) {
        // All arguments are passed by position; the 0 is the number of keyword arguments.
        return om_call_function_n_kw(fn(name), args.size(), 0, args.data());
    }
    static std::string repr(om_obj_t o) { return printed(o, PRINT_REPR); }
    // repr of the result, or "Type: message" of what the call raised.
    static std::string outcome(qstr name, std::vector<om_obj_t> args) {
        om_obj_t result = OM_NO_OBJ;
        // result is captured by reference and stays OM_NO_OBJ when the call raises, so it may be
        // printed only after exc shows that nothing was raised.
        om_obj_t exc = raised_by([&] { result = call(name, args); });
        return exc != OM_NO_OBJ ? exception_text(exc) : repr(result);
    }
    static om_obj_t fl(float f) { return om_obj_new_float(f); }
    static om_obj_t si(om_int_t v) { return om_obj_new_small_int(v); }
};

TEST_F(MathModule, Results) {
    struct Case {
        qstr name;
        std::vector<om_obj_t> args;
        const char *outcome;
    };
    // A str argument, to show that the conversion to float refuses it with a TypeError.
    const om_obj_t str = om_obj_new_qstr(OM_QSTR_math);
    // Only sqrt and log raise a domain error; for log this includes a base of 0, below 0, or 1,
    // whose logarithm would be a zero divisor. Elsewhere a bad argument gives nan, as in acos(2),
    // sin(inf) and fmod(1, 0). floor, ceil and trunc give ints, so ceil(-0.5) is 0 without a sign,
    // and NaN or infinity has to raise. modf keeps the sign on both parts, even on a zero
    // fraction.
    const Case cases[] = {
        {OM_QSTR_sqrt, {si(4)}, "2.0"},
        {OM_QSTR_sqrt, {fl(2.0f)}, "1.4142132"},
        {OM_QSTR_sqrt, {fl(-0.0f)}, "-0.0"},
        {OM_QSTR_sqrt, {si(-1)}, "ValueError: math domain error"},
        {OM_QSTR_sqrt, {fl(-1e-30f)}, "ValueError: math domain error"},
        {OM_QSTR_sqrt, {fl(NAN)}, "nan"},
        {OM_QSTR_sqrt, {str}, "TypeError: can't convert str to float"},
        {OM_QSTR_log, {si(1)}, "0.0"},
        {OM_QSTR_log, {si(0)}, "ValueError: math domain error"},
        {OM_QSTR_log, {fl(-2.0f)}, "ValueError: math domain error"},
        {OM_QSTR_log, {si(8), si(2)}, "3.0"},
        {OM_QSTR_log, {si(100), si(10)}, "2.0"},
        {OM_QSTR_log, {si(2), si(1)}, "ValueError: math domain error"},
        {OM_QSTR_log, {si(2), si(0)}, "ValueError: math domain error"},
        {OM_QSTR_log, {si(2), fl(-3.0f)}, "ValueError: math domain error"},
        {OM_QSTR_log, {fl(NAN), si(2)}, "nan"},
        {OM_QSTR_log, {fl(INFINITY)}, "inf"},
        {OM_QSTR_exp, {si(0)}, "1.0"},
        {OM_QSTR_exp, {si(100)}, "inf"},
        {OM_QSTR_exp, {fl(-INFINITY)}, "0.0"},
        {OM_QSTR_pow, {si(2), si(10)}, "1024.0"},
        {OM_QSTR_pow, {si(-1), fl(0.5f)}, "nan"},
        {OM_QSTR_pow, {si(0), si(-1)}, "inf"},
        {OM_QSTR_pow, {fl(-2.0f), si(3)}, "-8.0"},
        {OM_QSTR_acos, {si(2)}, "nan"},
        {OM_QSTR_acos, {si(-1)}, "3.141592"},
        {OM_QSTR_asin, {si(1)}, "1.570796"},
        {OM_QSTR_atan, {fl(INFINITY)}, "1.570796"},
        {OM_QSTR_atan2, {si(1), si(1)}, "0.785398"},
        {OM_QSTR_atan2, {fl(0.0f), si(-1)}, "3.141592"},
        {OM_QSTR_cos, {si(0)}, "1.0"},
        {OM_QSTR_sin, {fl(-0.0f)}, "-0.0"},
        {OM_QSTR_tan, {si(0)}, "0.0"},
        {OM_QSTR_sin, {fl(INFINITY)}, "nan"},
        {OM_QSTR_floor, {fl(-0.5f)}, "-1"},
        {OM_QSTR_floor, {si(7)}, "7"},
        {OM_QSTR_ceil, {fl(1.2f)}, "2"},
        {OM_QSTR_ceil, {fl(-0.5f)}, "0"},
        {OM_QSTR_trunc, {fl(-2.7f)}, "-2"},
        {OM_QSTR_floor, {fl(NAN)}, "ValueError: can't convert NaN to int"},
        {OM_QSTR_ceil, {fl(INFINITY)}, "OverflowError: can't convert inf to int"},
        {OM_QSTR_copysign, {si(3), fl(-0.0f)}, "-3.0"},
        {OM_QSTR_copysign, {fl(-3.0f), si(1)}, "3.0"},
        {OM_QSTR_fabs, {si(-2)}, "2.0"},
        {OM_QSTR_fabs, {fl(-0.0f)}, "0.0"},
        {OM_QSTR_fmod, {fl(7.5f), si(-2)}, "1.5"},
        {OM_QSTR_fmod, {si(1), si(0)}, "nan"},
        {OM_QSTR_frexp, {si(8)}, "(0.5, 4)"},
        {OM_QSTR_frexp, {fl(-0.375f)}, "(-0.75, -1)"},
        {OM_QSTR_frexp, {si(0)}, "(0.0, 0)"},
        {OM_QSTR_frexp, {fl(INFINITY)}, "(inf, 0)"},
        {OM_QSTR_ldexp, {fl(0.5f), si(4)}, "8.0"},
        {OM_QSTR_ldexp, {si(1), fl(2.9f)}, "4.0"},  // the exponent is truncated
        {OM_QSTR_ldexp, {si(1), fl(-2.9f)}, "0.25"},
        {OM_QSTR_ldexp, {si(1), fl(1e10f)}, "inf"},
        {OM_QSTR_ldexp, {si(-1), fl(-1e10f)}, "-0.0"},
        {OM_QSTR_modf, {fl(-3.5f)}, "(-0.5, -3.0)"},
        {OM_QSTR_modf, {fl(2.25f)}, "(0.25, 2.0)"},
        {OM_QSTR_modf, {fl(-INFINITY)}, "(-0.0, -inf)"},
        {OM_QSTR_modf, {si(4)}, "(0.0, 4.0)"},
        {OM_QSTR_isfinite, {fl(1e38f)}, "True"},
        {OM_QSTR_isfinite, {fl(NAN)}, "False"},
        {OM_QSTR_isinf, {fl(-INFINITY)}, "True"},
        {OM_QSTR_isinf, {si(5)}, "False"},
        {OM_QSTR_isnan, {fl(NAN)}, "True"},
        {OM_QSTR_isnan, {fl(INFINITY)}, "False"},
        {OM_QSTR_degrees, {fl(3.14159274f)}, "179.99996"},  // x * 57.295776, one step below 180/pi
        {OM_QSTR_radians, {si(180)}, "3.141592"},
        {OM_QSTR_radians, {OM_TRUE}, "0.01745329"},
    };
    for (const Case &c : cases) {
        // The comparison is by content, since outcome() returns a std::string. Several rows share
        // a name and an argument count, so it is the expected text in the message that tells which
        // one failed.
        EXPECT_EQ(outcome(c.name, c.args), c.outcome) << qstr_str(c.name) << " with " << c.args.size() << " args";
    }
}

TEST_F(MathModule, ArgumentCountsAndNames) {
    EXPECT_EQ(outcome(OM_QSTR_log, {}), "TypeError: function missing 1 required positional arguments");
    // Here and for atan2 only the exception type is looked for, so the wording of these messages
    // may change without failing the test.
    EXPECT_NE(outcome(OM_QSTR_log, {si(1), si(2), si(3)}).find("TypeError"), std::string::npos);
    EXPECT_NE(outcome(OM_QSTR_atan2, {si(1)}).find("TypeError"), std::string::npos);
    om_map_t *globals = &om_module_math.globals->map;
    // Strings held as qstrs are equal exactly when their object words are, so comparing the words
    // is enough to check the name.
    EXPECT_EQ(om_map_lookup(globals, om_obj_new_qstr(OM_QSTR___name__), OM_MAP_LOOKUP)->value,
              om_obj_new_qstr(OM_QSTR_math));
    // No names beyond the module's list (tau, gcd, hypot, log10 ... are absent).
    for (const char *absent : {"tau", "inf", "nan", "gcd", "hypot", "log10", "log2", "isclose", "factorial"}) {
        // The key has to be made a qstr first, as the module's names are looked up by qstr; a null
        // result then means that the name is absent.
        om_obj_t key = om_obj_new_qstr(qstr_from_str(absent));
        EXPECT_EQ(om_map_lookup(globals, key, OM_MAP_LOOKUP), nullptr) << absent;
    }
}

TEST_F(MathModule, Constants) {
    om_map_t *globals = &om_module_math.globals->map;
    om_obj_t e = om_map_lookup(globals, om_obj_new_qstr(OM_QSTR_e), OM_MAP_LOOKUP)->value;
    om_obj_t pi = om_map_lookup(globals, om_obj_new_qstr(OM_QSTR_pi), OM_MAP_LOOKUP)->value;
    // The same words om_obj_new_float makes for the nearest floats.
    EXPECT_EQ(e, om_obj_new_float(static_cast<float>(M_E)));
    // The double constant is narrowed to 3.14159274f before the object is made, so both sides
    // start from the same float.
    EXPECT_EQ(pi, om_obj_new_float(static_cast<float>(M_PI)));
    EXPECT_EQ(repr(e), "2.718282");
    // 3.14159274 would be 3.141593 in seven digits. The expected text is what the float object and
    // its printing give together, so a change to either shows up here.
    EXPECT_EQ(repr(pi), "3.141592");
}

}  // namespace
