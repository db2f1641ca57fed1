// py/vm.h: frames (code states) and the bytecode interpreter.
// A frame holds n_state words: local i lives at state[n_state - 1 - i], the
// value stack grows up from state[0]; the exception stack follows the state.
#pragma once

#include "py/objfun.h"

struct om_exc_stack_t {
    const uint8_t *handler;
    om_obj_t *val_sp;  // bit 1 set: a finally (or with) handler
    om_obj_t prev_exc;
};

struct om_code_state_t {
    om_obj_fun_bc_t *fun_bc;
    const uint8_t *ip;
    om_obj_t *sp;
    uint16_t n_state;
    uint16_t exc_sp_idx;
    om_obj_dict_t *old_globals;
    // The calling frame, when the call runs inside the caller's interpreter
    // loop (a plain Python-to-Python call); unused otherwise.
    om_code_state_t *prev_state;
    om_obj_t state[];
};
static_assert(sizeof(om_code_state_t) == 6 * sizeof(void *));

enum om_vm_return_kind_t {
    OM_VM_RETURN_NORMAL = 0,
    OM_VM_RETURN_YIELD = 1,
    OM_VM_RETURN_EXCEPTION = 2,
};

// Bytes of a frame for n_state words and n_exc_stack handlers.
inline size_t om_code_state_size(size_t n_state, size_t n_exc_stack) {
    return sizeof(om_code_state_t) + n_state * sizeof(om_obj_t) + n_exc_stack * sizeof(om_exc_stack_t);
}

om_vm_return_kind_t om_execute_bytecode(om_code_state_t *code_state, om_obj_t inject_exc);
// Binds the arguments of a call into a fresh frame (fun_bc and n_state set).
void om_setup_code_state(om_code_state_t *code_state, size_t n_args, size_t n_kw, const om_obj_t *args);
// The same when the first n_closed arguments are a closure's cells.
void om_setup_code_state_closed(om_code_state_t *code_state, size_t n_closed, size_t n_args, size_t n_kw,
                                const om_obj_t *args);
// A new frame on the Python stack for a call of `fun` with its arguments bound
// (n_closed leading cells); the caller runs it and frees it.
om_code_state_t *om_fun_bc_push_frame(om_obj_fun_bc_t *fun, size_t n_closed, size_t n_args, size_t n_kw,
                                      const om_obj_t *args);
// Calls a bytecode function, or makes a generator, with n_closed leading cells.
om_obj_t om_fun_bc_call_closed(om_obj_t fun, size_t n_closed, size_t n_args, size_t n_kw, const om_obj_t *args);
om_obj_t om_gen_wrap_call_closed(om_obj_t fun, size_t n_closed, size_t n_args, size_t n_kw, const om_obj_t *args);
// One step of a delegated iterator (yield from, await).
om_vm_return_kind_t om_resume(om_obj_t self_in, om_obj_t send_value, om_obj_t throw_value, om_obj_t *ret_val);
