// py/objgenerator.cpp: generator and coroutine functions and their instances.
// Calling a generator function binds the arguments into a frame held inside
// the instance (one heap block: header, code state, value and exception
// stacks); each resumption runs the interpreter on that frame to the next
// yield, return or exception.
// States: not started (empty stack), suspended, finished (ip null); pend_exc
// is OM_NO_OBJ exactly while a resumption runs. A finished generator stays
// finished: it ends iteration at once, and an exception thrown into it comes
// straight back out.
#include "py/bc.h"
#include "py/misc.h"
#include "py/objgenerator.h"
#include "py/print.h"
#include "py/runtime.h"

// ---- Wrapper functions ------------------------------------------------------------

om_obj_t om_gen_wrap_call_closed(om_obj_t self_in, size_t n_closed, size_t n_args, size_t n_kw, const om_obj_t *args) {
    auto *fun = om_obj_to_ptr<om_obj_fun_bc_t>(self_in);
    om_bc_signature_t sig;
    om_bc_decode_signature(fun->bytecode, &sig);
    const om_obj_type_t *type = om_obj_get_type(self_in) == &om_type_coro_wrap ? &om_type_coro_instance
                                                                              : &om_type_gen_instance;
    auto *gen = static_cast<om_obj_gen_instance_t *>(om_obj_malloc_helper(
        sizeof(om_obj_gen_instance_t) - sizeof(om_code_state_t) + om_code_state_size(sig.n_state, sig.n_exc_stack),
        type));
    gen->pend_exc = OM_NONE;
    gen->code_state.fun_bc = fun;
    gen->code_state.n_state = static_cast<uint16_t>(sig.n_state);
    om_setup_code_state_closed(&gen->code_state, n_closed, n_args, n_kw, args);
    return gen;
}

static om_obj_t gen_wrap_call(om_obj_t self_in, size_t n_args, size_t n_kw, const om_obj_t *args) {
    return om_gen_wrap_call_closed(self_in, 0, n_args, n_kw, args);
}

static void gen_wrap_attr(om_obj_t self_in, qstr attr, om_obj_t *dest) {
    om_type_attr(&om_type_fun_bc)(self_in, attr, dest);
}

static void gen_wrap_print(const om_print_t *print, om_obj_t self_in, om_print_kind_t) {
    om_printf(print, "<function %q at %p>", om_obj_fun_get_name(self_in), self_in);
}

OM_DEFINE_TYPE(om_type_gen_wrap, OM_QSTR_generator, OM_TYPE_FLAG_METHOD_BINDS, om_slot_print(gen_wrap_print),
               om_slot_attr(gen_wrap_attr), om_slot_call(gen_wrap_call));
OM_DEFINE_TYPE(om_type_coro_wrap, OM_QSTR_coroutine, OM_TYPE_FLAG_METHOD_BINDS, om_slot_print(gen_wrap_print),
               om_slot_attr(gen_wrap_attr), om_slot_call(gen_wrap_call));

// ---- Resumption ---------------------------------------------------------------------

static bool is_finished(const om_obj_gen_instance_t *gen) { return gen->code_state.ip == nullptr; }

static bool is_not_started(const om_obj_gen_instance_t *gen) {
    return gen->code_state.sp == &gen->code_state.state[0] - 1;
}

om_vm_return_kind_t om_obj_gen_resume(om_obj_t self_in, om_obj_t send_value, om_obj_t throw_value, om_obj_t *ret_val) {
    om_cstack_check();
    auto *self = om_obj_to_ptr<om_obj_gen_instance_t>(self_in);
    if (is_finished(self)) {
        // An exception thrown into a finished generator comes straight back.
        if (throw_value != OM_NO_OBJ) {
            *ret_val = om_make_raise_obj(throw_value);
            return OM_VM_RETURN_EXCEPTION;
        }
        *ret_val = OM_NONE;
        return OM_VM_RETURN_NORMAL;
    }
    if (self->pend_exc == OM_NO_OBJ) {
        om_raise_ValueError(OM_ERROR_TEXT("generator already executing"));
    }
    if (is_not_started(self)) {
        if (send_value != OM_NONE && send_value != OM_NO_OBJ) {
            om_raise_TypeError(OM_ERROR_TEXT("can't send non-None value to a just-started generator"));
        }
    } else {
        *self->code_state.sp = send_value == OM_NO_OBJ ? OM_NONE : send_value;
    }
    om_obj_t pending = self->pend_exc;
    self->pend_exc = OM_NO_OBJ;
    self->code_state.old_globals = OM_STATE_THREAD(dict_globals);
    OM_STATE_THREAD(dict_globals) = self->code_state.fun_bc->context->module.globals;
    om_obj_t inject = pending != OM_NONE ? pending : throw_value;

    // The frame is ours until the interpreter returns; an exception that
    // escapes comes back as a return kind, so nothing is left locked.
    om_vm_return_kind_t kind = om_execute_bytecode(&self->code_state, inject);

    OM_STATE_THREAD(dict_globals) = self->code_state.old_globals;
    self->pend_exc = OM_NONE;
    switch (kind) {
        case OM_VM_RETURN_YIELD:
            *ret_val = *self->code_state.sp;
            *self->code_state.sp = OM_NONE;
            break;
        case OM_VM_RETURN_NORMAL:
            *ret_val = *self->code_state.sp;
            self->code_state.ip = nullptr;
            break;
        case OM_VM_RETURN_EXCEPTION:
            self->code_state.ip = nullptr;
            *ret_val = self->code_state.state[0];
            if (om_obj_exception_match(*ret_val, &om_type_StopIteration)) {
                *ret_val = om_obj_new_exception_msg(&om_type_RuntimeError,
                                                    OM_ERROR_TEXT("generator raised StopIteration"));
            }
            break;
    }
    return kind;
}

// A resumption with Python-level results: a yield gives the value, an
// exception is raised, a return ends the iteration (with raise_stop, as
// StopIteration carrying the value).
static om_obj_t gen_resume_and_raise(om_obj_t self_in, om_obj_t send_value, om_obj_t throw_value, bool raise_stop) {
    om_obj_t ret;
    switch (om_obj_gen_resume(self_in, send_value, throw_value, &ret)) {
        case OM_VM_RETURN_NORMAL:
        default:
            if (raise_stop) {
                om_raise_StopIteration(ret == OM_NONE ? OM_NO_OBJ : ret);
            }
            OM_STATE_THREAD(stop_iteration_arg) = ret == OM_NONE ? OM_NO_OBJ : ret;
            return OM_NO_OBJ;
        case OM_VM_RETURN_YIELD:
            return ret;
        case OM_VM_RETURN_EXCEPTION:
            nlr_raise(ret);
    }
}

static om_obj_t gen_instance_iternext(om_obj_t self_in) { return gen_resume_and_raise(self_in, OM_NONE, OM_NO_OBJ, false); }

static om_obj_t gen_instance_send(om_obj_t self_in, om_obj_t send_value) {
    return gen_resume_and_raise(self_in, send_value, OM_NO_OBJ, true);
}

static om_obj_t gen_instance_throw(size_t n_args, const om_obj_t *args) {
    om_obj_t exc = n_args >= 3 && args[2] != OM_NONE ? args[2] : args[1];
    return gen_resume_and_raise(args[0], OM_NONE, exc, true);
}

static om_obj_t gen_instance_close(om_obj_t self_in) {
    // Each close() throws its own GeneratorExit: a generator's cleanup may
    // close another while the first one is still in flight. Only when the
    // heap is full is the one in the VM state (a collector root) used.
    auto *exit = static_cast<om_obj_exception_t *>(m_malloc_maybe(sizeof(om_obj_exception_t)));
    if (exit == nullptr) {
        exit = &OM_STATE_VM(om_generator_exit_obj);
    }
    om_obj_exception_initialize0(exit, &om_type_GeneratorExit);
    om_obj_t ret;
    switch (om_obj_gen_resume(self_in, OM_NONE, om_obj_from_ptr(exit), &ret)) {
        case OM_VM_RETURN_YIELD:
            om_raise_RuntimeError(OM_ERROR_TEXT("generator ignored GeneratorExit"));
        case OM_VM_RETURN_EXCEPTION:
            if (om_obj_exception_match(ret, &om_type_GeneratorExit)) {
                return OM_NONE;
            }
            nlr_raise(ret);
        default:
            return OM_NONE;
    }
}

static om_obj_t gen_instance_pend_throw(om_obj_t self_in, om_obj_t exc_in) {
    auto *self = om_obj_to_ptr<om_obj_gen_instance_t>(self_in);
    if (self->pend_exc == OM_NO_OBJ) {
        om_raise_ValueError(OM_ERROR_TEXT("generator already executing"));
    }
    om_obj_t prev = self->pend_exc;
    self->pend_exc = exc_in;
    return prev;
}

static void gen_instance_print(const om_print_t *print, om_obj_t self_in, om_print_kind_t) {
    auto *self = om_obj_to_ptr<om_obj_gen_instance_t>(self_in);
    bool coro = om_obj_get_type(self_in) == &om_type_coro_instance;
    om_printf(print, coro ? "<coroutine object '%q' at %p>" : "<generator object '%q' at %p>",
              om_obj_fun_get_name(self->code_state.fun_bc), self_in);
}

static constinit const om_obj_fun_builtin_fixed_t gen_instance_send_obj = om_fun_2(gen_instance_send);
static constinit const om_obj_fun_builtin_var_t gen_instance_throw_obj = om_fun_var(2, 3, gen_instance_throw);
static constinit const om_obj_fun_builtin_fixed_t gen_instance_close_obj = om_fun_1(gen_instance_close);
static constinit const om_obj_fun_builtin_fixed_t gen_instance_pend_throw_obj = om_fun_2(gen_instance_pend_throw);
static constinit const om_obj_fun_builtin_fixed_t gen_instance_await_obj = om_fun_1(om_identity);

static constinit const om_rom_map_elem_t gen_instance_locals_table[] = {
    {om_rom_qstr(OM_QSTR_close), om_rom_ptr(&gen_instance_close_obj)},
    {om_rom_qstr(OM_QSTR_send), om_rom_ptr(&gen_instance_send_obj)},
    {om_rom_qstr(OM_QSTR_throw), om_rom_ptr(&gen_instance_throw_obj)},
    {om_rom_qstr(OM_QSTR_pend_throw), om_rom_ptr(&gen_instance_pend_throw_obj)},
};
static constinit const om_obj_dict_t gen_instance_locals = om_rom_dict(gen_instance_locals_table);

static constinit const om_rom_map_elem_t coro_instance_locals_table[] = {
    {om_rom_qstr(OM_QSTR_close), om_rom_ptr(&gen_instance_close_obj)},
    {om_rom_qstr(OM_QSTR_send), om_rom_ptr(&gen_instance_send_obj)},
    {om_rom_qstr(OM_QSTR_throw), om_rom_ptr(&gen_instance_throw_obj)},
    {om_rom_qstr(OM_QSTR_pend_throw), om_rom_ptr(&gen_instance_pend_throw_obj)},
    {om_rom_qstr(OM_QSTR___await__), om_rom_ptr(&gen_instance_await_obj)},
};
static constinit const om_obj_dict_t coro_instance_locals = om_rom_dict(coro_instance_locals_table);

OM_DEFINE_TYPE(om_type_gen_instance, OM_QSTR_generator, OM_TYPE_ITER_NEXT, om_slot_print(gen_instance_print),
               om_slot_iternext(gen_instance_iternext), om_slot_locals_dict(&gen_instance_locals));
OM_DEFINE_TYPE(om_type_coro_instance, OM_QSTR_coroutine, OM_TYPE_ITER_NEXT, om_slot_print(gen_instance_print),
               om_slot_iternext(gen_instance_iternext), om_slot_locals_dict(&coro_instance_locals));
