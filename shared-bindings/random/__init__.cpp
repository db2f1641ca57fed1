// shared-bindings/random/__init__.cpp: the random module: seed, getrandbits,
// randrange, randint, choice, random and uniform over the generator of
// shared-module/random. Range arguments are machine integers; results of up
// to 32 bits become big integers where they must.
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/random/__init__.h"

namespace {

// Turns script arguments into machine numbers, checks their range and maps draws of the shared
// generator onto the requested values. randrange, randint and choice each work out how many
// outcomes there are, draw an index below that count and convert it to a result. They must reject
// an empty range first, because common_hal_random_randbelow needs a count of at least 1.
// raise_bare_ValueError serves the checks that raise without a message.
OM_NORETURN void raise_bare_ValueError() { om_raise_type_arg(&om_type_ValueError, OM_NO_OBJ); }

om_obj_t random_seed(om_obj_t seed) {
    // Only the low 32 bits of the seed count, so 1 and 2^32 + 1 give the same sequence.
    common_hal_random_seed(static_cast<uint32_t>(om_obj_get_int_truncated(seed)));
    return OM_NONE;
}
constinit const om_obj_fun_builtin_fixed_t random_seed_obj = om_fun_1(random_seed);

om_obj_t random_getrandbits(om_obj_t k_in) {
    om_int_t k = om_obj_get_int(k_in);
    if (k < 0 || k > 32) {
        raise_bare_ValueError();
    }
    // The generator takes 1 to 32 bits, so zero bits are answered here, without a draw and without
    // changing its state.
    if (k == 0) {
        return om_obj_new_small_int(0);
    }
    return om_obj_new_int_from_uint(common_hal_random_getrandbits(static_cast<uint8_t>(k)));
}
constinit const om_obj_fun_builtin_fixed_t random_getrandbits_obj = om_fun_1(random_getrandbits);

om_obj_t random_randrange(size_t n_args, const om_obj_t *args) {
    // 64 bits keep the differences and sums below from overflowing where machine integers have 32
    // bits.
    int64_t start = 0;
    int64_t stop;
    int64_t step = 1;
    if (n_args == 1) {
        stop = om_obj_get_int(args[0]);
    } else {
        start = om_obj_get_int(args[0]);
        stop = om_obj_get_int(args[1]);
    }
    if (n_args == 3) {
        step = om_obj_get_int(args[2]);
        if (step == 0) {
            om_raise_ValueError_varg(OM_ERROR_TEXT("%q step cannot be zero"), OM_QSTR_randrange);
        }
    }
    // The number of elements of the range, rounded toward zero.
    int64_t n = step > 0 ? (stop - start + step - 1) / step : (stop - start + step + 1) / step;
    // randrange(0, 10, 3) gives (10 - 0 + 3 - 1) / 3 = 4 elements: 0, 3, 6 and 9. randrange(10, 0,
    // -3) gives (0 - 10 - 3 + 1) / -3 = 4 as well: 10, 7, 4 and 1. A count of zero or less means
    // that no element lies in the range.
    if (n <= 0) {
        // The message depends only on whether a step was given, so randrange(5, 1, 1) reports the
        // step.
        if (n_args == 3) {
            om_raise_ValueError(OM_ERROR_TEXT("invalid step"));
        }
        om_raise_ValueError(OM_ERROR_TEXT("stop not reachable from start"));
    }
    // For randrange(0, 10, 3), a draw of 2 gives 0 + 3 * 2 = 6. The unsigned draw is widened to
    // int64_t for the product, so a negative step keeps its sign.
    return om_obj_new_int_from_ll(start + step * common_hal_random_randbelow(static_cast<uint64_t>(n)));
}
constinit const om_obj_fun_builtin_var_t random_randrange_obj = om_fun_var(1, 3, random_randrange);

om_obj_t random_randint(om_obj_t a_in, om_obj_t b_in) {
    int64_t a = om_obj_get_int(a_in);
    int64_t b = om_obj_get_int(b_in);
    if (b < a) {
        raise_bare_ValueError();
    }
    // Both ends are included, hence the + 1: randint(1, 6) draws 0 to 5 and adds 1.
    return om_obj_new_int_from_ll(a + common_hal_random_randbelow(static_cast<uint64_t>(b - a + 1)));
}
constinit const om_obj_fun_builtin_fixed_t random_randint_obj = om_fun_2(random_randint);

// Uses only the length and subscript operations, so it works on any object that supports both with
// integer indices.
om_obj_t random_choice(om_obj_t seq) {
    om_int_t len = om_obj_get_int(om_obj_len(seq));
    if (len <= 0) {
        om_raise_IndexError(OM_ERROR_TEXT("empty sequence"));
    }
    om_int_t index = static_cast<om_int_t>(common_hal_random_randbelow(static_cast<uint64_t>(len)));
    return om_obj_subscr(seq, om_obj_new_small_int(index), OM_MARKER_OBJ);
}
constinit const om_obj_fun_builtin_fixed_t random_choice_obj = om_fun_1(random_choice);

om_obj_t random_random() { return om_obj_new_float(common_hal_random_random()); }
constinit const om_obj_fun_builtin_fixed_t random_random_obj = om_fun_0(random_random);

om_obj_t random_uniform(om_obj_t a_in, om_obj_t b_in) {
    om_float_t a = om_obj_get_float(a_in);
    om_float_t b = om_obj_get_float(b_in);
    return om_obj_new_float(a + (b - a) * common_hal_random_random());
}
constinit const om_obj_fun_builtin_fixed_t random_uniform_obj = om_fun_2(random_uniform);

constinit const om_rom_map_elem_t random_module_globals_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_random)},
    {om_rom_qstr(OM_QSTR_choice), om_rom_ptr(&random_choice_obj)},
    {om_rom_qstr(OM_QSTR_getrandbits), om_rom_ptr(&random_getrandbits_obj)},
    {om_rom_qstr(OM_QSTR_randint), om_rom_ptr(&random_randint_obj)},
    {om_rom_qstr(OM_QSTR_random), om_rom_ptr(&random_random_obj)},
    {om_rom_qstr(OM_QSTR_randrange), om_rom_ptr(&random_randrange_obj)},
    {om_rom_qstr(OM_QSTR_seed), om_rom_ptr(&random_seed_obj)},
    {om_rom_qstr(OM_QSTR_uniform), om_rom_ptr(&random_uniform_obj)},
};
constinit const om_obj_dict_t random_module_globals = om_rom_dict(random_module_globals_table);

}  // namespace

extern const om_obj_module_t om_module_random;
constinit const om_obj_module_t om_module_random = om_rom_module(&random_module_globals);
