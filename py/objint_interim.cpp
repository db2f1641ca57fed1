// py/objint_interim.cpp: small-int-only integers, in place until the heap
// integers land; values that do not fit raise OverflowError.
#include <cstring>

#include "py/misc.h"
#include "py/objint.h"
#include "py/print.h"
#include "py/runtime.h"

// Never returns, which is why the constructors below can end with this call and no return value.
OM_NORETURN static void no_big_ints() {
    om_raise_msg(&om_type_OverflowError, OM_ERROR_TEXT("small integer overflow"));
}

om_obj_t om_obj_new_int(om_int_t value) {
    if (om_small_int_fits(value)) {
        return om_obj_new_small_int(value);
    }
    no_big_ints();
}

om_obj_t om_obj_new_int_from_uint(om_uint_t value) {
    // An unsigned value needs no lower bound, and the limit is cast so that both sides compare as
    // unsigned.
    if (value <= static_cast<om_uint_t>(OM_SMALL_INT_MAX)) {
        return om_obj_new_small_int(static_cast<om_int_t>(value));
    }
    no_big_ints();
}

om_obj_t om_obj_new_int_from_ll(long long value) {
    // The range is tested at full width before narrowing; 2^32 cut to 32 bits first would pass as
    // 0.
    if (value >= OM_SMALL_INT_MIN && value <= OM_SMALL_INT_MAX) {
        return om_obj_new_small_int(static_cast<om_int_t>(value));
    }
    no_big_ints();
}

// Integers have only the small form here, so the checked and truncated readings are the same and
// neither can fail.
om_int_t om_obj_int_get_checked(om_const_obj_t self_in) { return om_obj_small_int_value(self_in); }
om_int_t om_obj_int_get_truncated(om_const_obj_t self_in) { return om_obj_small_int_value(self_in); }
int om_obj_int_sign(om_obj_t self_in) {
    om_int_t v = om_obj_small_int_value(self_in);
    return v < 0 ? -1 : v > 0;
}
om_float_t om_obj_int_as_float_impl(om_obj_t self_in) { return static_cast<om_float_t>(om_obj_small_int_value(self_in)); }
// Raises whatever the operator and operands are.
om_obj_t om_obj_int_binary_op(om_binary_op_t, om_obj_t, om_obj_t) { no_big_ints(); }

// The text is built backwards in a local array and then copied, so the result starts at *buf
// itself.
char *om_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, om_const_obj_t self_in, int base,
                           const char *prefix, char base_char, char comma) {
    om_int_t v = om_obj_small_int_value(self_in);
    uint32_t magnitude = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    // Base 2 is the longest case: -2^30 has 31 digits, 7 separators and a sign, which leaves 9
    // bytes for a prefix.
    char digits[48];
    char *p = digits + sizeof(digits);
    int count = 0;
    do {
        // The count test keeps a separator from following the last digit: 1234 in base 10 gives
        // 1,234.
        if (comma != 0 && count > 0 && count % (base == 10 ? 3 : 4) == 0) {
            *--p = comma;
        }
        unsigned d = magnitude % base;
        *--p = static_cast<char>(d < 10 ? '0' + d : base_char + d - 10);
        magnitude /= base;
        count++;
    } while (magnitude != 0);
    if (prefix != nullptr) {
        for (size_t i = strlen(prefix); i-- > 0;) {
            *--p = prefix[i];
        }
    }
    if (v < 0) {
        *--p = '-';
    }
    size_t len = digits + sizeof(digits) - p;
    // The extra byte is for the terminator, which the local array does not hold. A replaced buffer
    // is not freed here.
    if (len + 1 > *buf_size) {
        *buf = static_cast<char *>(m_malloc(len + 1));
        *buf_size = len + 1;
    }
    memcpy(*buf, p, len);
    (*buf)[len] = '\0';
    *fmt_size = len;
    return *buf;
}

void om_obj_int_print(const om_print_t *print, om_obj_t self_in, om_print_kind_t) {
    om_printf(print, "%d", static_cast<int>(om_obj_small_int_value(self_in)));
}

static om_obj_t int_make_new(const om_obj_type_t *, size_t n_args, size_t n_kw, const om_obj_t *args) {
    om_arg_check_num(n_args, n_kw, 0, 2, false);
    return n_args == 0 ? om_obj_new_small_int(0) : om_obj_new_int(om_obj_get_int(args[0]));
}

OM_DEFINE_TYPE(om_type_int, OM_QSTR_int, OM_TYPE_FLAG_JSON, om_slot_make_new(int_make_new), om_slot_print(om_obj_int_print));
