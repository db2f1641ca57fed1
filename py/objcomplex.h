// py/objcomplex.h: complex numbers: a heap record of two single-precision
// floats (kept whole: unlike a float word, a record keeps all 32 bits).
#pragma once

#include "py/obj.h"

struct om_obj_complex_t {
    om_obj_base_t base;
    om_float_t real;
    om_float_t imag;
};

om_obj_t om_obj_new_complex(om_float_t real, om_float_t imag);
void om_obj_complex_get(om_obj_t self_in, om_float_t *real, om_float_t *imag);

// The complex operators with the left operand's parts given; the right
// operand is anything complex-convertible. Answers OM_NO_OBJ when the
// operator or the right operand is not supported.
om_obj_t om_obj_complex_binary_op(om_binary_op_t op, om_float_t lhs_real, om_float_t lhs_imag, om_obj_t rhs_in);
