// py/objint.h: integers. Small ints live in the object word; larger values are
// heap integers (om_obj_int_t over an mpz_t). Binary results come back to the
// small form whenever they fit, so programs cannot tell the forms apart.
#pragma once

#include "py/obj.h"

om_obj_t om_obj_new_int(om_int_t value);
om_obj_t om_obj_new_int_from_uint(om_uint_t value);
om_obj_t om_obj_new_int_from_ll(long long value);
om_obj_t om_obj_new_int_from_ull(unsigned long long value);
om_obj_t om_obj_new_int_from_float(om_float_t value);
om_obj_t om_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned int base);
// Machine int of a small or heap integer; OverflowError beyond 32 bits.
om_int_t om_obj_int_get_checked(om_const_obj_t self_in);
om_int_t om_obj_int_get_truncated(om_const_obj_t self_in);
int om_obj_int_sign(om_obj_t self_in);
om_float_t om_obj_int_as_float_impl(om_obj_t self_in);
void om_obj_int_print(const om_print_t *print, om_obj_t self_in, om_print_kind_t kind);
char *om_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, om_const_obj_t self_in,
                           int base, const char *prefix, char base_char, char comma);
size_t om_int_format_size(size_t num_bits, int base, const char *prefix, char comma);
om_obj_t om_obj_int_unary_op(om_unary_op_t op, om_obj_t o_in);
om_obj_t om_obj_int_binary_op(om_binary_op_t op, om_obj_t lhs_in, om_obj_t rhs_in);
om_obj_t om_obj_int_binary_op_extra_cases(om_binary_op_t op, om_obj_t lhs_in, om_obj_t rhs_in);
