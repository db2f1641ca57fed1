// py/objint.h: integers. Small ints live in the object word; larger values are
// heap integers (om_obj_int_t over an mpz_t). Binary results come back to the
// small form whenever they fit, so programs cannot tell the forms apart.
// Heap integers with small values exist too (from the 64-bit constructors,
// unary operators and divmod); every path here treats them like small ints.
#pragma once

#include "py/mpz.h"
#include "py/obj.h"

struct om_print_t;

// A heap integer. Immutable once made; its mpz owns its digits.
struct om_obj_int_t {
    om_obj_base_t base;
    mpz_t mpz;
};

// A new heap integer with value 0 (no digits yet).
om_obj_int_t *om_obj_int_new_mpz();

om_obj_t om_obj_new_int(om_int_t value);
om_obj_t om_obj_new_int_from_uint(om_uint_t value);
om_obj_t om_obj_new_int_from_ll(long long value);
om_obj_t om_obj_new_int_from_ull(unsigned long long value);
om_obj_t om_obj_new_int_from_float(om_float_t value);
// A heap integer from digits of `base`; advances *str past the characters used.
om_obj_t om_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned int base);
// A heap integer from unsigned bytes.
om_obj_t om_obj_int_from_bytes_impl(bool big_endian, size_t len, const uint8_t *buf);

// Machine int of a small or heap integer; OverflowError beyond 32 bits.
om_int_t om_obj_int_get_checked(om_const_obj_t self_in);
// Small: its value; heap: the low 32 bits of the magnitude, negated when negative.
om_int_t om_obj_int_get_truncated(om_const_obj_t self_in);
int om_obj_int_sign(om_obj_t self_in);
om_float_t om_obj_int_as_float_impl(om_obj_t self_in);
// Writes a heap integer's two's-complement bytes; callers check the range first.
void om_obj_int_to_bytes_impl(om_obj_t self_in, bool big_endian, size_t len, uint8_t *buf);
// Raise OverflowError "value must fit in %d byte(s)" unless the integer fits n bytes.
void om_obj_int_buffer_overflow_check(om_obj_t self_in, size_t nbytes, bool is_signed);
void om_small_int_buffer_overflow_check(om_int_t val, size_t nbytes, bool is_signed);

void om_obj_int_print(const om_print_t *print, om_obj_t self_in, om_print_kind_t kind);
// Text of an integer in base 2..16 with an optional prefix and digit-group
// separator (`comma`, 0 for none). Uses *buf (*buf_size bytes) when large
// enough, else replaces it with a heap buffer that the caller frees when it
// differs from its own. Returns where the text starts; *fmt_size is its length.
char *om_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, om_const_obj_t self_in,
                           int base, const char *prefix, char base_char, char comma);
size_t om_int_format_size(size_t num_bits, int base, const char *prefix, char comma);

om_obj_t om_obj_int_make_new(const om_obj_type_t *type, size_t n_args, size_t n_kw, const om_obj_t *args);
om_obj_t om_obj_int_unary_op(om_unary_op_t op, om_obj_t o_in);
om_obj_t om_obj_int_binary_op(om_binary_op_t op, om_obj_t lhs_in, om_obj_t rhs_in);
om_obj_t om_obj_int_binary_op_extra_cases(om_binary_op_t op, om_obj_t lhs_in, om_obj_t rhs_in);
