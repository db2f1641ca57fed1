// py/builtinevex.cpp: compile(), eval() and exec(), and the code objects that
// compile() makes. A code object wraps a compiled module function; running it
// installs the chosen globals (also as the function's module globals) and
// locals for the call and puts the old ones back afterwards, also when it
// raises.
#include "py/builtin.h"
#include "py/lexer.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/parse.h"
#include "py/runtime.h"

// Implements three built-ins over one parse-and-compile call. compile() wraps the resulting
// function in a code object without running it, while eval() and exec() share one path that
// settles the globals and locals first. That path then either runs an existing code object under
// those dictionaries or compiles and runs source text in one step. Running a code object swaps the
// thread's current namespaces, so saving must come before the swap and restoring after the call.
extern const om_obj_type_t om_type_code;

namespace {

struct om_obj_code_t {
    om_obj_base_t base;
    om_obj_t module_fun;
};

}  // namespace

OM_DEFINE_TYPE(om_type_code, OM_QSTR_code, 0);

namespace {

// Modes are compared as interned strings, so each test is a plain integer comparison; any other
// mode raises ValueError.
om_parse_input_kind_t input_kind_of(qstr mode) {
    if (mode == OM_QSTR_exec) {
        return OM_PARSE_FILE_INPUT;
    }
    if (mode == OM_QSTR_eval) {
        return OM_PARSE_EVAL_INPUT;
    }
    if (mode == OM_QSTR_single) {
        return OM_PARSE_SINGLE_INPUT;
    }
    om_raise_ValueError(OM_ERROR_TEXT("bad compile mode"));
}

// A lexer over the text of a str, bytes or any readable buffer. The text
// stays where it is (the caller's argument keeps it alive).
om_lexer_t *lexer_over(om_obj_t source, qstr source_name) {
    om_buffer_info_t info;
    om_get_buffer_raise(source, &info, OM_BUFFER_READ);
    return om_lexer_new_from_str_len(source_name, static_cast<const char *>(info.buf), info.len, 0);
}

om_obj_t builtin_compile(size_t n_args, const om_obj_t *args) {
    (void)n_args;
    qstr filename = om_obj_str_get_qstr(args[1]);
    // The mode is checked before a lexer is made, so a bad mode raises without the source being
    // touched.
    om_parse_input_kind_t kind = input_kind_of(om_obj_str_get_qstr(args[2]));
    om_obj_t fun = om_parse_compile_execute(lexer_over(args[0], filename), kind, nullptr, nullptr);
    auto *code = om_obj_malloc<om_obj_code_t>(&om_type_code);
    code->module_fun = fun;
    return code;
}

// An absent argument and None both select dflt; the index test comes first so that args[i] is
// never read past n_args.
om_obj_dict_t *namespace_arg(size_t n_args, const om_obj_t *args, size_t i, om_obj_dict_t *dflt) {
    if (i >= n_args || args[i] == OM_NONE) {
        return dflt;
    }
    if (!om_obj_is_dict_or_ordereddict(args[i])) {
        om_raise_TypeError(nullptr);
    }
    return om_obj_to_ptr<om_obj_dict_t>(args[i]);
}

struct saved_namespaces_t {
    // Must stay the first member: the callback is registered with this node's address and casts
    // what it receives back to the whole struct.
    nlr_jump_callback_node_t node;
    om_obj_dict_t *globals;
    om_obj_dict_t *locals;
};

void restore_namespaces(void *ctx) {
    auto *saved = static_cast<saved_namespaces_t *>(ctx);
    OM_STATE_THREAD(dict_globals) = saved->globals;
    OM_STATE_THREAD(dict_locals) = saved->locals;
}

om_obj_t run_code(om_obj_code_t *code, om_obj_dict_t *globals, om_obj_dict_t *locals) {
    saved_namespaces_t saved;
    saved.globals = OM_STATE_THREAD(dict_globals);
    saved.locals = OM_STATE_THREAD(dict_locals);
    nlr_push_jump_callback(&saved.node, restore_namespaces);
    OM_STATE_THREAD(dict_globals) = globals;
    OM_STATE_THREAD(dict_locals) = locals;
    om_obj_t fun = code->module_fun;
    // Only a bytecode function has a context whose globals can be set; another callable is simply
    // called.
    if (om_obj_is_type(fun, &om_type_fun_bc)) {
        auto *context = const_cast<om_module_context_t *>(om_obj_to_ptr<om_obj_fun_bc_t>(fun)->context);
        context->module.globals = globals;
    }
    om_obj_t result = om_call_function_0(fun);
    // Passing true also runs the callback, so the normal return restores the namespaces just as a
    // raise does. The node lives in this stack frame and must be unlinked before returning.
    nlr_pop_jump_callback(true);
    return result;
}

om_obj_t eval_exec(size_t n_args, const om_obj_t *args, om_parse_input_kind_t kind) {
    om_obj_dict_t *globals = namespace_arg(n_args, args, 1, OM_STATE_THREAD(dict_globals));
    // Locals follow explicit globals: exec(s, d) uses d for both, exec(s) keeps the current pair,
    // and exec(s, None, m) pairs the current globals with m.
    om_obj_dict_t *locals = namespace_arg(n_args, args, 2, n_args > 1 && args[1] != OM_NONE
                                                               ? globals
                                                               : OM_STATE_THREAD(dict_locals));
    // For a code object kind is ignored, since the mode was fixed when compile() made it.
    if (om_obj_is_type(args[0], &om_type_code)) {
        return run_code(om_obj_to_ptr<om_obj_code_t>(args[0]), globals, locals);
    }
    return om_parse_compile_execute(lexer_over(args[0], OM_QSTR__lt_string_gt_), kind, globals, locals);
}

om_obj_t builtin_eval(size_t n_args, const om_obj_t *args) { return eval_exec(n_args, args, OM_PARSE_EVAL_INPUT); }

om_obj_t builtin_exec(size_t n_args, const om_obj_t *args) { return eval_exec(n_args, args, OM_PARSE_FILE_INPUT); }

}  // namespace

// The fixed count of three lets builtin_compile read args[0] to args[2] unchecked.
constinit const om_obj_fun_builtin_var_t om_builtin_compile_obj = om_fun_var(3, 3, builtin_compile);
constinit const om_obj_fun_builtin_var_t om_builtin_eval_obj = om_fun_var(1, 3, builtin_eval);
constinit const om_obj_fun_builtin_var_t om_builtin_exec_obj = om_fun_var(1, 3, builtin_exec);
