// py/modmath.cpp: the math module: single-precision elementary functions and
// constants. Arguments are converted with om_obj_get_float (ints and floats
// alike); only sqrt and log check their domain, the other functions give NaN
// or inf as IEEE arithmetic does. Every function is py/mathf's, so results
// are the same bits on the board and in the simulator.
#include "py/builtin.h"
#include "py/mathf.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objtuple.h"
#include "py/runtime.h"

// Exposes float routines to scripts as callable objects. The templates take a routine as a
// compile-time parameter, so each instantiation is a plain function that unboxes its arguments,
// calls the routine and boxes the answer. Functions that check a domain, take an exponent or
// answer a pair are written out by hand. A constant function object fixes the argument count of
// each, and the globals table gives it its name. No state is kept between calls.
OM_NORETURN static void math_domain_error() { om_raise_ValueError(OM_ERROR_TEXT("math domain error")); }

// A one-argument function of a float that answers a float.
template <om_float_t (*F)(om_float_t)> static om_obj_t math_float_fun_1(om_obj_t x) {
    return om_obj_new_float(F(om_obj_get_float(x)));
}

// A two-argument function of floats that answers a float.
template <om_float_t (*F)(om_float_t, om_float_t)> static om_obj_t math_float_fun_2(om_obj_t x, om_obj_t y) {
    // C++ leaves open which conversion runs first, so nothing may depend on x being converted
    // before y.
    return om_obj_new_float(F(om_obj_get_float(x), om_obj_get_float(y)));
}

// A function of a float that answers an integer (small or big).
template <om_float_t (*F)(om_float_t)> static om_obj_t math_int_fun_1(om_obj_t x) {
    // F does the rounding and the conversion then only changes the type: for -2.5, ceil gives -2,
    // floor -3 and trunc -2. NaN and infinity are not filtered here; om_obj_new_int_from_float has
    // to deal with them.
    return om_obj_new_int_from_float(F(om_obj_get_float(x)));
}

// A test of a float.
template <bool (*F)(om_float_t)> static om_obj_t math_test_fun_1(om_obj_t x) {
    return om_obj_new_bool(F(om_obj_get_float(x)));
}

static om_obj_t math_sqrt(om_obj_t x_in) {
    om_float_t x = om_obj_get_float(x_in);
    // The comparison is false for NaN and for -0.0, so both go on to om_sqrtf; negative numbers
    // down to -inf raise.
    if (x < 0) {
        math_domain_error();
    }
    return om_obj_new_float(om_sqrtf(x));
}

static om_obj_t math_log(size_t n_args, const om_obj_t *args) {
    om_float_t x = om_obj_get_float(args[0]);
    // Zero is refused along with negatives, while NaN compares false and passes through.
    if (x <= 0) {
        math_domain_error();
    }
    om_float_t l = om_logf(x);
    if (n_args == 2) {
        om_float_t base = om_obj_get_float(args[1]);
        // A base of 1 has logarithm 0 and would make the division below divide by zero. Bases
        // between 0 and 1 are allowed: log(8, 0.5) is about -3.
        if (base <= 0 || base == 1.0f) {
            math_domain_error();
        }
        l /= om_logf(base);
    }
    return om_obj_new_float(l);
}

static om_obj_t math_frexp(om_obj_t x) {
    int exp;
    om_float_t mantissa = om_float_frexp(om_obj_get_float(x), &exp);
    // A single-precision exponent is at most a few hundred in size, so it always fits a small int.
    // For 8.0 the pair is (0.5, 4), as 0.5 * 2**4 = 8.
    om_obj_t items[2] = {om_obj_new_float(mantissa), om_obj_new_small_int(exp)};
    return om_obj_new_tuple(2, items);
}

// The exponent goes through a float and is truncated toward zero.
static om_obj_t math_ldexp(om_obj_t x, om_obj_t exp) {
    // Saturating matters because a plain C++ cast of an out-of-range float to an integer is
    // undefined. An exponent of 1e20 becomes the int32 maximum, and 2.9 becomes 2, so ldexp(1.5,
    // 2.9) is 6.0.
    int32_t n = om_float_to_int32_saturating(om_obj_get_float(exp));
    return om_obj_new_float(om_float_ldexp(om_obj_get_float(x), n));
}

static om_obj_t math_modf(om_obj_t x_in) {
    om_float_t x = om_obj_get_float(x_in);
    // Truncation goes toward zero, so the remainder never has the opposite sign to x: -2.75 splits
    // into -0.75 and -2.0. For -3.0 the subtraction gives +0.0, which copysign turns into -0.0.
    // Infinity needs its own case because inf - inf is NaN.
    om_float_t whole = om_truncf(x);
    // inf has no fractional part; -0.0 and negative values keep their sign.
    om_float_t frac = om_isinff(x) ? om_copysignf(0.0f, x) : om_copysignf(x - whole, x);
    // The fraction comes first, as in Python's math.modf.
    om_obj_t items[2] = {om_obj_new_float(frac), om_obj_new_float(whole)};
    return om_obj_new_tuple(2, items);
}

// The factors here and in radians are 180/pi and pi/180, each rounded to single precision, so
// converting there and back need not restore the exact bits.
static om_float_t degrees(om_float_t x) { return x * 57.295776f; }
static om_float_t radians(om_float_t x) { return x * 0.017453292f; }

static constinit const om_obj_fun_builtin_fixed_t math_sqrt_obj = om_fun_1(math_sqrt);
static constinit const om_obj_fun_builtin_fixed_t math_pow_obj = om_fun_2(math_float_fun_2<om_powf>);
static constinit const om_obj_fun_builtin_fixed_t math_exp_obj = om_fun_1(math_float_fun_1<om_expf>);
// The bounds 1 and 2 let math_log read args[0] unchecked and treat n_args == 2 as the only case
// with a base.
static constinit const om_obj_fun_builtin_var_t math_log_obj = om_fun_var(1, 2, math_log);
static constinit const om_obj_fun_builtin_fixed_t math_cos_obj = om_fun_1(math_float_fun_1<om_cosf>);
static constinit const om_obj_fun_builtin_fixed_t math_sin_obj = om_fun_1(math_float_fun_1<om_sinf>);
static constinit const om_obj_fun_builtin_fixed_t math_tan_obj = om_fun_1(math_float_fun_1<om_tanf>);
static constinit const om_obj_fun_builtin_fixed_t math_acos_obj = om_fun_1(math_float_fun_1<om_acosf>);
static constinit const om_obj_fun_builtin_fixed_t math_asin_obj = om_fun_1(math_float_fun_1<om_asinf>);
static constinit const om_obj_fun_builtin_fixed_t math_atan_obj = om_fun_1(math_float_fun_1<om_atanf>);
// The first argument is the y coordinate: atan2(1, -1) is about 2.356, three quarters of pi.
static constinit const om_obj_fun_builtin_fixed_t math_atan2_obj = om_fun_2(math_float_fun_2<om_atan2f>);
// ceil, floor and trunc use the integer wrapper, so they answer ints where fabs and fmod answer
// floats.
static constinit const om_obj_fun_builtin_fixed_t math_ceil_obj = om_fun_1(math_int_fun_1<om_ceilf>);
static constinit const om_obj_fun_builtin_fixed_t math_floor_obj = om_fun_1(math_int_fun_1<om_floorf>);
static constinit const om_obj_fun_builtin_fixed_t math_trunc_obj = om_fun_1(math_int_fun_1<om_truncf>);
static constinit const om_obj_fun_builtin_fixed_t math_copysign_obj = om_fun_2(math_float_fun_2<om_copysignf>);
static constinit const om_obj_fun_builtin_fixed_t math_fabs_obj = om_fun_1(math_float_fun_1<om_fabsf>);
static constinit const om_obj_fun_builtin_fixed_t math_fmod_obj = om_fun_2(math_float_fun_2<om_fmodf>);
static constinit const om_obj_fun_builtin_fixed_t math_frexp_obj = om_fun_1(math_frexp);
static constinit const om_obj_fun_builtin_fixed_t math_ldexp_obj = om_fun_2(math_ldexp);
static constinit const om_obj_fun_builtin_fixed_t math_modf_obj = om_fun_1(math_modf);
static constinit const om_obj_fun_builtin_fixed_t math_isfinite_obj = om_fun_1(math_test_fun_1<om_isfinitef>);
static constinit const om_obj_fun_builtin_fixed_t math_isinf_obj = om_fun_1(math_test_fun_1<om_isinff>);
static constinit const om_obj_fun_builtin_fixed_t math_isnan_obj = om_fun_1(math_test_fun_1<om_isnanf>);
static constinit const om_obj_fun_builtin_fixed_t math_degrees_obj = om_fun_1(math_float_fun_1<degrees>);
static constinit const om_obj_fun_builtin_fixed_t math_radians_obj = om_fun_1(math_float_fun_1<radians>);

// A new function needs both a function object above and a row here. The constants are the nearest
// single-precision values, so sin(pi) is a tiny nonzero number, not 0.
static constinit const om_rom_map_elem_t math_globals_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_math)},
    {om_rom_qstr(OM_QSTR_e), om_rom_float(2.71828175f)},
    {om_rom_qstr(OM_QSTR_pi), om_rom_float(3.14159274f)},
    {om_rom_qstr(OM_QSTR_sqrt), om_rom_ptr(&math_sqrt_obj)},
    {om_rom_qstr(OM_QSTR_pow), om_rom_ptr(&math_pow_obj)},
    {om_rom_qstr(OM_QSTR_exp), om_rom_ptr(&math_exp_obj)},
    {om_rom_qstr(OM_QSTR_log), om_rom_ptr(&math_log_obj)},
    {om_rom_qstr(OM_QSTR_cos), om_rom_ptr(&math_cos_obj)},
    {om_rom_qstr(OM_QSTR_sin), om_rom_ptr(&math_sin_obj)},
    {om_rom_qstr(OM_QSTR_tan), om_rom_ptr(&math_tan_obj)},
    {om_rom_qstr(OM_QSTR_acos), om_rom_ptr(&math_acos_obj)},
    {om_rom_qstr(OM_QSTR_asin), om_rom_ptr(&math_asin_obj)},
    {om_rom_qstr(OM_QSTR_atan), om_rom_ptr(&math_atan_obj)},
    {om_rom_qstr(OM_QSTR_atan2), om_rom_ptr(&math_atan2_obj)},
    {om_rom_qstr(OM_QSTR_ceil), om_rom_ptr(&math_ceil_obj)},
    {om_rom_qstr(OM_QSTR_floor), om_rom_ptr(&math_floor_obj)},
    {om_rom_qstr(OM_QSTR_trunc), om_rom_ptr(&math_trunc_obj)},
    {om_rom_qstr(OM_QSTR_copysign), om_rom_ptr(&math_copysign_obj)},
    {om_rom_qstr(OM_QSTR_fabs), om_rom_ptr(&math_fabs_obj)},
    {om_rom_qstr(OM_QSTR_fmod), om_rom_ptr(&math_fmod_obj)},
    {om_rom_qstr(OM_QSTR_frexp), om_rom_ptr(&math_frexp_obj)},
    {om_rom_qstr(OM_QSTR_ldexp), om_rom_ptr(&math_ldexp_obj)},
    {om_rom_qstr(OM_QSTR_modf), om_rom_ptr(&math_modf_obj)},
    {om_rom_qstr(OM_QSTR_isfinite), om_rom_ptr(&math_isfinite_obj)},
    {om_rom_qstr(OM_QSTR_isinf), om_rom_ptr(&math_isinf_obj)},
    {om_rom_qstr(OM_QSTR_isnan), om_rom_ptr(&math_isnan_obj)},
    {om_rom_qstr(OM_QSTR_degrees), om_rom_ptr(&math_degrees_obj)},
    {om_rom_qstr(OM_QSTR_radians), om_rom_ptr(&math_radians_obj)},
};

static constinit const om_obj_dict_t math_globals = om_rom_dict(math_globals_table);
// constinit requires the record to be initialised statically, so the module needs no set-up code
// at start.
constinit const om_obj_module_t om_module_math = om_rom_module(&math_globals);
