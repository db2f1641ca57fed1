// py/emitglue.cpp: raw-code records, module contexts, and function objects
// made from raw code.
#include "py/emitglue.h"

#include "py/misc.h"
#include "py/objfun.h"
#include "py/objgenerator.h"
#include "py/scope.h"

// Takes a compiled scope from an empty record to a callable object. A record starts out reserved
// and must have its bytecode attached before a function is made from it, which an assertion on its
// kind checks. Closures take the same function path and wrap its result, so the choice of
// generator or coroutine type is made in one place.
om_raw_code_t *om_emit_glue_new_raw_code() {
    om_raw_code_t *rc = m_new<om_raw_code_t>(1);
    rc->kind = OM_CODE_RESERVED;
    return rc;
}

void om_emit_glue_assign_bytecode(om_raw_code_t *rc, const uint8_t *code, size_t len,
                                  om_raw_code_t **children, size_t n_children, uint16_t scope_flags) {
    rc->kind = OM_CODE_BYTECODE;
    rc->is_generator = (scope_flags & SCOPE_FLAG_GENERATOR) != 0;
    rc->is_async = (scope_flags & SCOPE_FLAG_ASYNC) != 0;
    // Only the pointers are stored, so the code block and child table must stay alive and in place
    // while the record is used.
    rc->fun_data = code;
    rc->fun_data_len = len;
    rc->children = children;
    rc->n_children = n_children;
}

om_module_context_t *om_module_context_new(om_obj_dict_t *globals) {
    om_module_context_t *ctx = om_obj_malloc<om_module_context_t>(&om_type_module);
    ctx->module.globals = globals;
    return ctx;
}

om_obj_t om_make_function_from_proto_fun(const om_raw_code_t *rc, const om_module_context_t *context,
                                         const om_obj_t *def_args) {
    om_assert(rc->kind == OM_CODE_BYTECODE);
    om_obj_t fun = om_obj_new_fun_bc(def_args, rc->fun_data, context, rc->children);
    // Generator functions share the function layout under their own type.
    if (rc->is_async) {
        // Tested before is_generator, so a record with both bits set gets the coroutine type.
        om_obj_to_ptr<om_obj_base_t>(fun)->type = &om_type_coro_wrap;
    } else if (rc->is_generator) {
        om_obj_to_ptr<om_obj_base_t>(fun)->type = &om_type_gen_wrap;
    }
    return fun;
}

om_obj_t om_make_closure_from_proto_fun(const om_raw_code_t *rc, const om_module_context_t *context,
                                        om_uint_t n_closed_over, const om_obj_t *args) {
    om_obj_t fun;
    if (n_closed_over & 0x100) {
        // The default-argument pair comes first.
        fun = om_make_function_from_proto_fun(rc, context, args);
        // For 0x102, args[0] and args[1] are the defaults and the two cells start at args[2].
        args += 2;
    } else {
        fun = om_make_function_from_proto_fun(rc, context, nullptr);
    }
    // The mask drops the defaults bit, so 0x102 gives a count of 2.
    return om_obj_new_closure(fun, n_closed_over & 0xff, args);
}
