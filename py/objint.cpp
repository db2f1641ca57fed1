// py/objint.cpp: the `int` type: its constructor, printing and text
// formatting, the extra right operands of its binary operator, and the
// methods bit_length, from_bytes and to_bytes. The arithmetic itself is in
// py/objint_mpz.cpp.
#include <cstring>

#include "py/objint.h"
#include "py/objstr.h"
#include "py/parsenum.h"
#include "py/print.h"
#include "py/runtime.h"

// ---- Constructor ------------------------------------------------------------------------

om_obj_t om_obj_int_make_new(const om_obj_type_t *, size_t n_args, size_t n_kw, const om_obj_t *args) {
    // From zero to two positional arguments get through and no keywords, so args[1] is read just
    // in the two-argument form.
    om_arg_check_num(n_args, n_kw, 0, 2, false);
    if (n_args == 0) {
        return om_obj_new_small_int(0);
    }
    om_obj_t x = args[0];
    // With a base given, x must supply text: the numeric conversions below are not tried, and the
    // base goes to the parser as it is.
    if (n_args == 2) {
        size_t len;
        const char *text = om_obj_str_get_data(x, &len);
        return om_parse_num_integer(text, len, om_obj_get_int(args[1]), nullptr);
    }
    // Numeric conversion comes first. A heap integer answers this operator with itself, so no copy
    // is made; OM_NO_OBJ means the type offers no conversion and the text forms are tried next.
    om_obj_t as_int = om_unary_op(OM_UNARY_OP_INT_MAYBE, x);
    if (as_int != OM_NO_OBJ) {
        return as_int;
    }
    // Text and other readable buffers are parsed in base 10.
    if (om_obj_is_str(x) || om_obj_is_type(x, &om_type_bytes)) {
        size_t len;
        const char *text = om_obj_str_get_data(x, &len);
        return om_parse_num_integer(text, len, 10, nullptr);
    }
    om_buffer_info_t info;
    // This lookup reports failure instead of raising, so that an object without a buffer still
    // reaches the float test and, failing that too, the TypeError.
    if (om_get_buffer(x, &info, OM_BUFFER_READ)) {
        return om_parse_num_integer(static_cast<const char *>(info.buf), info.len, 10, nullptr);
    }
    if (om_obj_is_float(x)) {
        return om_obj_new_int_from_float(om_obj_float_get(x));
    }
    om_raise_TypeError_int_conversion(x);
}

// ---- Text -----------------------------------------------------------------------------

size_t om_int_format_size(size_t num_bits, int base, const char *prefix, char comma) {
    om_assert(base >= 2 && base <= 16);
    // floor(log2(base)) for bases 2..16: each text digit carries at least that many bits.
    static constexpr uint8_t bits_per_digit[15] = {1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4};
    // Rounding the bits per digit down makes the estimate err on the large side. For 32 bits in
    // base 10 it gives 32 / 3 = 10 digits, and with a comma (10 + 1) / 3 = 3 separators, so 16
    // bytes in all; the longest small value, -1,073,741,824, takes 15 with its terminator.
    size_t digits = num_bits / bits_per_digit[base - 2];
    size_t separators = comma == 0 ? 0 : (digits + 1) / (base == 10 ? 3 : 4);
    size_t prefix_len = prefix != nullptr ? strlen(prefix) : 0;
    // Room for the sign and the terminator, and one to spare.
    return digits + separators + prefix_len + 3;
}

// The text of a small value, written backwards so that it ends at `end`
// (where the terminator goes); returns where it starts.
static char *format_small(char *end, om_int_t v, int base, const char *prefix, char base_char, char comma) {
    char *p = end;
    *p = '\0';
    // Negating in unsigned arithmetic is defined for every om_int_t, while -v would overflow for
    // the lowest one.
    om_uint_t mag = v < 0 ? 0u - static_cast<om_uint_t>(v) : static_cast<om_uint_t>(v);
    unsigned group = base == 10 ? 3 : 4;
    unsigned count = 0;
    // The body runs once even for zero, which gives "0" and not an empty text.
    do {
        // A separator is written just before the digit that opens a new group, so none can end up
        // in front: 123456 in base 10 gives 123,456.
        if (comma != 0 && count != 0 && count % group == 0) {
            *--p = comma;
        }
        unsigned d = mag % static_cast<unsigned>(base);
        mag /= static_cast<unsigned>(base);
        *--p = static_cast<char>(d < 10 ? '0' + d : base_char + d - 10);
        count++;
    } while (mag != 0);
    // The prefix goes in before the sign because the text grows leftwards: -255 in base 16 with
    // prefix "0x" becomes -0xff.
    if (prefix != nullptr) {
        size_t n = strlen(prefix);
        p -= n;
        memcpy(p, prefix, n);
    }
    if (v < 0) {
        *--p = '-';
    }
    return p;
}

// The returned start may lie inside the buffer, so a caller frees *buf and not the returned
// pointer. The buffer passed in is not freed when it is replaced, which is what lets callers pass
// a stack array.
char *om_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, om_const_obj_t self_in, int base,
                           const char *prefix, char base_char, char comma) {
    bool small = om_obj_is_small_int(self_in);
    const mpz_t *z = small ? nullptr : &om_obj_to_ptr<om_obj_int_t>(self_in)->mpz;
    // An upper bound on the value's bits: a small value counts as a full word, a heap one as all
    // the bits of its used digits.
    size_t num_bits = small ? 32 : MPZ_DIG_SIZE * z->len;
    size_t needed = om_int_format_size(num_bits, base, prefix, comma);
    if (needed > *buf_size) {
        *buf = static_cast<char *>(m_malloc_without_collect(needed));
        *buf_size = needed;
    }
    if (small) {
        // The terminator takes the last byte and the text sits against it. The size must be read
        // after a possible replacement above, since it has to match the buffer now in use.
        char *end = *buf + *buf_size - 1;
        char *start = format_small(end, om_obj_small_int_value(self_in), base, prefix, base_char, comma);
        *fmt_size = static_cast<size_t>(end - start);
        return start;
    }
    *fmt_size = mpz_as_str_inpl(z, static_cast<unsigned>(base), prefix, base_char, comma, *buf);
    return *buf;
}

void om_obj_int_print(const om_print_t *print, om_obj_t self_in, om_print_kind_t) {
    // Enough for any small int: base 10 with no prefix or separator needs 10 digits plus 3 bytes,
    // so printing one allocates nothing.
    char stack_buf[16];
    char *buf = stack_buf;
    size_t buf_size = sizeof(stack_buf);
    size_t len;
    char *text = om_obj_int_formatted(&buf, &buf_size, &len, self_in, 10, nullptr, 'a', 0);
    print->print_strn(print->data, text, len);
    // The test is on buf, not text, because text can point into the middle of the stack array.
    if (buf != stack_buf) {
        m_free(buf);
    }
}

// ---- Right operands that are not numbers ----------------------------------------------------

om_obj_t om_obj_int_binary_op_extra_cases(om_binary_op_t op, om_obj_t lhs_in, om_obj_t rhs_in) {
    // The operator is run again with 1 or 0 in place of the bool, so 5 + True is worked out as 5 +
    // 1.
    if (om_obj_is_bool(rhs_in)) {
        return om_binary_op(op, lhs_in, om_obj_new_small_int(rhs_in == OM_TRUE ? 1 : 0));
    }
    if (op == OM_BINARY_OP_MULTIPLY) {
        // n * sequence is the sequence's repetition.
        bool is_sequence = om_obj_is_qstr(rhs_in) || om_obj_is_type(rhs_in, &om_type_tuple) ||
                           om_obj_is_type(rhs_in, &om_type_list) ||
                           (om_obj_is_obj(rhs_in) && om_type_binary_op(om_obj_get_type(rhs_in)) == om_obj_str_binary_op);
        if (is_sequence) {
            // Swapping the operands hands the work to the sequence's own operator: 3 * "ab" is run
            // as "ab" * 3.
            return om_binary_op(op, rhs_in, lhs_in);
        }
    }
    // OM_NO_OBJ tells the caller that this pair of operands has no result here.
    return OM_NO_OBJ;
}

// ---- Bytes ----------------------------------------------------------------------------

void om_small_int_buffer_overflow_check(om_int_t val, size_t nbytes, bool is_signed) {
    bool fits;
    // Zero fits any length, even no bytes at all, so it has to be settled before the test for
    // nbytes == 0.
    if (val == 0) {
        fits = true;
    } else if (nbytes == 0) {
        fits = false;
    } else if (is_signed) {
        // Four bytes hold every machine int. Settling that here also keeps the shift below inside
        // the width of om_int_t.
        if (nbytes >= 4) {
            fits = true;
        } else {
            // For one byte, half is 1 << 7 = 128, so -128 to 127 is accepted.
            om_int_t half = om_int_t(1) << (8 * nbytes - 1);
            fits = val >= -half && val < half;
        }
    } else {
        // One byte accepts 0 to 255. The test for four bytes or more comes first so that the shift
        // is at most 24.
        fits = val >= 0 && (nbytes >= 4 || val < (om_int_t(1) << (8 * nbytes)));
    }
    if (!fits) {
        om_raise_OverflowError_varg(OM_ERROR_TEXT("value must fit in %d byte(s)"), static_cast<int>(nbytes));
    }
}

// The byte order argument: true for "big", false for "little".
static bool is_big_endian(om_obj_t byteorder) {
    // The argument is matched as an object word against the two qstrs, without looking at its
    // text.
    if (byteorder == om_obj_new_qstr(OM_QSTR_big)) {
        return true;
    }
    if (byteorder != om_obj_new_qstr(OM_QSTR_little)) {
        om_arg_error_invalid(OM_QSTR_byteorder);
    }
    return false;
}

// int.from_bytes(bytes, byteorder="big", *, signed=False), a class method.
static om_obj_t int_from_bytes(size_t n_args, const om_obj_t *args, om_map_t *kw_args) {
    static const om_arg_t allowed[] = {
        {OM_QSTR_bytes, OM_ARG_REQUIRED | OM_ARG_OBJ, {.u_obj = OM_NO_OBJ}},
        {OM_QSTR_byteorder, OM_ARG_OBJ, {.u_rom_obj = om_rom_qstr(OM_QSTR_big)}},
        {OM_QSTR_signed, OM_ARG_KW_ONLY | OM_ARG_BOOL, {.u_bool = false}},
    };
    om_arg_val_t vals[3];
    // args[0] is the class, passed in because this is a class method; the caller's own arguments
    // start after it.
    om_arg_parse_all(n_args - 1, args + 1, kw_args, 3, allowed, vals);
    bool big_endian = is_big_endian(vals[1].u_obj);
    if (vals[2].u_bool) {
        om_raise_NotImplementedError_varg(OM_ERROR_TEXT("%q=%q"), OM_QSTR_signed, OM_QSTR_True);
    }
    // bytes directly, anything else through its buffer.
    const uint8_t *buf;
    size_t len;
    if (om_obj_is_type(vals[0].u_obj, &om_type_bytes)) {
        buf = reinterpret_cast<const uint8_t *>(om_obj_str_get_data(vals[0].u_obj, &len));
    } else {
        om_buffer_info_t info;
        om_get_buffer_raise(vals[0].u_obj, &info, OM_BUFFER_READ);
        buf = static_cast<const uint8_t *>(info.buf);
        len = info.len;
    }
    // Most significant byte first, in a machine int while the result stays
    // small; only values of 2^30 and more become heap integers.
    om_int_t value = 0;
    for (size_t i = 0; i < len; i++) {
        // Checked before a byte is taken in: 0x3fffff shifted by 8 with 0xff added is 0x3fffffff,
        // or 2^30 - 1, the largest result kept here. The bytes 40 00 00 00 reach 0x400000 after
        // three steps and leave. The partial value is then dropped and the whole buffer converted
        // afresh.
        if (value > 0x3fffff) {
            return om_obj_int_from_bytes_impl(big_endian, len, buf);
        }
        // Little-endian input is read from its last byte backwards, so both orders feed the top
        // byte first. Empty input never enters the loop and gives 0.
        value = (value << 8) | buf[big_endian ? i : len - 1 - i];
    }
    return om_obj_new_small_int(value);
}

// int.to_bytes(length=1, byteorder="big", *, signed=False)
static om_obj_t int_to_bytes(size_t n_args, const om_obj_t *args, om_map_t *kw_args) {
    static const om_arg_t allowed[] = {
        {OM_QSTR_length, OM_ARG_INT, {.u_int = 1}},
        {OM_QSTR_byteorder, OM_ARG_OBJ, {.u_rom_obj = om_rom_qstr(OM_QSTR_big)}},
        {OM_QSTR_signed, OM_ARG_KW_ONLY | OM_ARG_BOOL, {.u_bool = false}},
    };
    om_arg_val_t vals[3];
    om_arg_parse_all(n_args - 1, args + 1, kw_args, 3, allowed, vals);
    om_obj_t self = args[0];
    om_int_t length = vals[0].u_int;
    bool big_endian = is_big_endian(vals[1].u_obj);
    bool is_signed = vals[2].u_bool;
    // A negative length must be refused before the cast, which would turn it into a huge size.
    if (length < 0) {
        om_raise_msg(&om_type_ValueError, nullptr);
    }
    size_t n = static_cast<size_t>(length);
    vstr_t vstr;
    vstr_init_len(&vstr, n);
    uint8_t *buf = reinterpret_cast<uint8_t *>(vstr.buf);
    // The loop for small values writes at most one machine word, so longer results depend on this
    // fill for their upper bytes.
    memset(buf, 0, n);
    if (om_obj_is_small_int(self)) {
        om_int_t v = om_obj_small_int_value(self);
        // The range check has to come before the bytes are written, because the loop below would
        // silently drop high bytes that do not fit.
        om_small_int_buffer_overflow_check(v, n, is_signed);
        // Sign extension for lengths beyond the machine word: -2 in six big-endian bytes is ff ff
        // ff ff ff fe. The check above lets a negative value through only when is_signed is set.
        if (v < 0) {
            memset(buf, 0xff, n);
        }
        // The low bytes of v, least significant first from the value's end.
        om_uint_t u = static_cast<om_uint_t>(v);
        // For 258 in four bytes this stores 02 01 00 00 in little-endian order and 00 00 01 02 in
        // big-endian.
        for (size_t i = 0; i < n && i < sizeof(om_uint_t); i++, u >>= 8) {
            buf[big_endian ? n - 1 - i : i] = static_cast<uint8_t>(u);
        }
    } else {
        om_obj_int_buffer_overflow_check(self, n, is_signed);
        om_obj_int_to_bytes_impl(self, big_endian, n, buf);
    }
    return om_obj_new_str_type_from_vstr(&om_type_bytes, &vstr);
}

static om_obj_t int_bit_length(om_obj_t self_in) {
    if (om_obj_is_small_int(self_in)) {
        om_int_t v = om_obj_small_int_value(self_in);
        om_uint_t mag = v < 0 ? 0u - static_cast<om_uint_t>(v) : static_cast<om_uint_t>(v);
        // Zero is handled apart because __builtin_clz(0) is undefined. The sign does not count: -8
        // has magnitude 8, with 28 leading zeros, which gives 4.
        return om_obj_new_small_int(mag == 0 ? 0 : 32 - __builtin_clz(mag));
    }
    return om_obj_new_int_from_uint(mpz_bit_length(&om_obj_to_ptr<om_obj_int_t>(self_in)->mpz));
}

// ---- The type -------------------------------------------------------------------------

// A class method in read-only memory: the layout of the classmethod record
// (base, wrapped function).
struct int_rom_classmethod_t {
    // The type pointer has to stay first, as in other objects, for the record to be recognised as
    // a classmethod.
    om_obj_base_t base;
    const void *fun;
};

static constinit const om_obj_fun_builtin_fixed_t int_bit_length_obj = om_fun_1(int_bit_length);
// The one required positional argument is the class. The bytes argument is enforced by the
// parser's table instead, so it can also be given by keyword.
static constinit const om_obj_fun_builtin_var_t int_from_bytes_fun_obj = om_fun_kw(1, int_from_bytes);
static constinit const int_rom_classmethod_t int_from_bytes_obj = {{&om_type_classmethod}, &int_from_bytes_fun_obj};
static constinit const om_obj_fun_builtin_var_t int_to_bytes_obj = om_fun_kw(1, int_to_bytes);

// from_bytes points to the classmethod record and not to the bare function; otherwise the class
// would not be passed as args[0].
static constinit const om_rom_map_elem_t int_locals_table[] = {
    {om_rom_qstr(OM_QSTR_bit_length), om_rom_ptr(&int_bit_length_obj)},
    {om_rom_qstr(OM_QSTR_from_bytes), om_rom_ptr(&int_from_bytes_obj)},
    {om_rom_qstr(OM_QSTR_to_bytes), om_rom_ptr(&int_to_bytes_obj)},
};
static constinit const om_obj_dict_t int_locals = om_rom_dict(int_locals_table);

// om_obj_int_unary_op reads its operand as a heap integer, so a small int must be dealt with
// before this slot is called.
OM_DEFINE_TYPE(om_type_int, OM_QSTR_int, OM_TYPE_FLAG_JSON, om_slot_make_new(om_obj_int_make_new),
               om_slot_print(om_obj_int_print), om_slot_unary_op(om_obj_int_unary_op),
               om_slot_binary_op(om_obj_int_binary_op), om_slot_locals_dict(&int_locals));
