// py/objfun.h: bytecode functions, closures and the frames they run in.
// A bytecode function holds its module context, its child table and its
// function data (prelude then bytecode), followed by the positional defaults
// one word each and, when it has keyword-only defaults, their dict.
#pragma once

#include "py/emitglue.h"

struct om_obj_fun_bc_t {
    om_obj_base_t base;
    const om_module_context_t *context;
    om_raw_code_t *const *child_table;
    const uint8_t *bytecode;
    om_obj_t extra_args[];
};

struct om_obj_closure_t {
    om_obj_base_t base;
    om_obj_t fun;
    size_t n_closed;
    om_obj_t closed[];
};

// A method with the object it was looked up on.
struct om_obj_bound_meth_t {
    om_obj_base_t base;
    om_obj_t meth;
    om_obj_t self;
};

extern const om_obj_type_t om_type_fun_bc;

om_obj_t om_obj_new_bound_meth(om_obj_t meth, om_obj_t self);
extern const om_obj_type_t om_type_closure;

qstr om_obj_fun_get_name(om_const_obj_t fun);
om_obj_t om_obj_new_fun_bc(const om_obj_t *def_args, const uint8_t *code, const om_module_context_t *context,
                           om_raw_code_t *const *child_table);
om_obj_t om_obj_new_closure(om_obj_t fun, size_t n_closed, const om_obj_t *closed);
