// py/compile.cpp: the compiler's driver (passes over every scope, resolution
// of identifiers to slots, the module's constant tables), the bodies of
// scopes, and definitions of functions, lambdas and classes.
//
// Slots of a scope, in order: the free variables (closed-over cells passed as
// leading hidden positional arguments, numbered in the parent's identifier
// order), then parameters and locals in identifier order (the *args
// parameter moved after the keyword-only ones), then the cells that are not
// parameters.
#include "py/compiler.h"

#include "py/runtime.h"

// ---- Errors, labels, exception levels -----------------------------------------------

void compile_syntax_error(compiler_t *comp, om_parse_node_t pn, om_rom_error_text_t msg) {
    // The first error is kept and later ones are dropped. Nothing is raised here: the compiler
    // runs on until compile_scope or the driver looks at compile_error, and om_compile_to_raw_code
    // raises it after freeing its data.
    if (comp->compile_error != OM_NO_OBJ) {
        return;
    }
    comp->compile_error = om_obj_new_exception_msg(&om_type_SyntaxError, msg);
    size_t line = 0;
    if (om_parse_node_is_struct(pn)) {
        line = om_parse_node_struct(pn)->source_line;
    }
    // A leaf node carries no line of its own, so the line being compiled stands in. If that is 0
    // as well, om_compile_to_raw_code falls back on the line that opens the scope.
    comp->compile_error_line = line != 0 ? line : comp->cur_line;
}

unsigned comp_next_label(compiler_t *comp) {
    // Bit 15 of a label is the for marker and 0xffff means "none".
    if (comp->next_label >= OM_EMIT_LABEL_NUM_MAX) {
        // The caller does not stop at once, so it gets label 0 to go on with; the recorded error
        // keeps the code from being used.
        compile_syntax_error(comp, OM_PARSE_NODE_NULL, OM_ERROR_TEXT("code too large"));
        return 0;
    }
    // compile_scope restarts the numbering at 0 in each pass. A construct must therefore ask for
    // its labels in the same order every time, or a label would mean different places in different
    // passes.
    return comp->next_label++;
}

void compile_increase_except_level(compiler_t *comp, om_parse_node_t pn) {
    if (comp->cur_except_level >= COMP_EXCEPT_LEVEL_MAX) {
        compile_syntax_error(comp, pn, OM_ERROR_TEXT("too many statically nested blocks"));
    }
    // The level rises even after the error above, so that the matching
    // compile_decrease_except_level still balances.
    comp->cur_except_level++;
    // exc_stack_size is a high-water mark: two blocks side by side need 1, one inside the other
    // needs 2.
    if (comp->cur_except_level > comp->scope_cur->exc_stack_size) {
        comp->scope_cur->exc_stack_size = static_cast<uint16_t>(comp->cur_except_level);
    }
}

void compile_decrease_except_level(compiler_t *comp) {
    om_assert(comp->cur_except_level > 0);
    comp->cur_except_level--;
}

// ---- Scopes ------------------------------------------------------------------------------

scope_t *compile_scope_for_node(compiler_t *comp, scope_kind_t kind, om_parse_node_t pn,
                                om_parse_node_struct_t *holder, size_t slot, uint8_t emit_options) {
    // The scope pass creates the scope and leaves its pointer in the parse node's slot. Later
    // passes read it back from there, so they must pass the same holder and slot.
    if (comp->pass != OM_PASS_SCOPE) {
        return reinterpret_cast<scope_t *>(holder->nodes[slot]);
    }
    // Emit options are inherited unless a decorator gives them.
    if (emit_options == OM_EMIT_OPT_NONE && comp->scope_cur != nullptr) {
        emit_options = comp->scope_cur->emit_options;
    }
    scope_t *scope = scope_new(kind, pn, emit_options);
    scope->parent = comp->scope_cur;
    // Appending at the tail lets the running loop of compile_all_scopes reach the new scope. It
    // also puts every parent ahead of its children, an order that closing over names and numbering
    // the slots both depend on.
    if (comp->scope_tail == nullptr) {
        comp->scope_head = scope;
    } else {
        comp->scope_tail->next = scope;
    }
    comp->scope_tail = scope;
    holder->nodes[slot] = reinterpret_cast<om_parse_node_t>(scope);
    return scope;
}

void compile_make_function(compiler_t *comp, scope_t *scope, size_t n_pos_defaults, size_t n_kw_defaults) {
    // The new scope's free variables, loaded as cells in this scope's order,
    // which is the order the new scope numbered them in.
    size_t n_closed = 0;
    scope_t *cur = comp->scope_cur;
    // In the scope pass the kinds and slot numbers are not settled yet, so a plain function is
    // emitted for the time being.
    if (comp->pass != OM_PASS_SCOPE && cur->kind != SCOPE_MODULE) {
        for (size_t i = 0; i < cur->id_info_len; i++) {
            const id_info_t *id = &cur->id_info[i];
            // Free variables of the current scope count too: a variable from two levels up is
            // handed through the function in between.
            if (id->kind != ID_INFO_KIND_CELL && id->kind != ID_INFO_KIND_FREE) {
                continue;
            }
            const id_info_t *inner = scope_find(scope, id->qst);
            if (inner != nullptr && inner->kind == ID_INFO_KIND_FREE) {
                om_emit_bc_load_local(comp->emit, id->qst, id->local_num, OM_EMIT_LOCAL_FAST);
                n_closed++;
            }
        }
    }
    // The cells lie on the stack above the two default entries, which the caller has pushed before
    // this call.
    if (n_closed > 0) {
        om_emit_bc_make_closure(comp->emit, scope, n_closed, n_pos_defaults, n_kw_defaults);
    } else {
        om_emit_bc_make_function(comp->emit, scope, n_pos_defaults, n_kw_defaults);
    }
}

// ---- Parameters ------------------------------------------------------------------------------

enum class param_kind_t : uint8_t { PLAIN, STAR, DBL_STAR };

struct param_info_t {
    param_kind_t kind;
    qstr name;                  // 0 for a bare *
    om_parse_node_t default_pn; // null when there is none
};

// One item of a typedargslist (def) or varargslist (lambda).
static param_info_t param_info(om_parse_node_t pn) {
    param_info_t info = {param_kind_t::PLAIN, OM_QSTRnull, OM_PARSE_NODE_NULL};
    if (om_parse_node_is_id(pn)) {
        info.name = pn_qstr(pn);
        return info;
    }
    om_parse_node_struct_t *pns = om_parse_node_struct(pn);
    switch (om_parse_node_struct_kind(pns)) {
        case OM_RULE_typedargslist_name:  // NAME [: annotation] [= default]
            info.name = pn_qstr(pns->nodes[0]);
            info.default_pn = pns->nodes[2];
            break;
        case OM_RULE_varargslist_name:  // NAME = default
            info.name = pn_qstr(pns->nodes[0]);
            info.default_pn = pns->nodes[1];
            break;
        case OM_RULE_typedargslist_star:
        case OM_RULE_varargslist_star: {
            info.kind = param_kind_t::STAR;
            om_parse_node_t name = pns->nodes[0];
            // With an annotation, as in `*args: int`, the name sits one node deeper. If no
            // identifier turns up either way, the name stays null and marks a bare *.
            if (om_parse_node_is_struct_kind(name, OM_RULE_tfpdef)) {
                name = om_parse_node_struct(name)->nodes[0];
            }
            if (om_parse_node_is_id(name)) {
                info.name = pn_qstr(name);
            }
            break;
        }
        default:  // typedargslist_dbl_star, varargslist_dbl_star
            info.kind = param_kind_t::DBL_STAR;
            info.name = pn_qstr(pns->nodes[0]);
            break;
    }
    return info;
}

// Scope pass of a function or lambda: declares its parameters.
static void compile_scope_params(compiler_t *comp, scope_t *scope, om_parse_node_t pn_params,
                                 om_parse_rule_t list_rule) {
    om_parse_node_t *items;
    size_t n = om_parse_node_extract_list(&pn_params, list_rule, &items);
    bool have_star = false, have_dbl_star = false;
    for (size_t i = 0; i < n; i++) {
        param_info_t info = param_info(items[i]);
        // Nothing may follow the ** parameter, not even another one.
        if (have_dbl_star) {
            compile_syntax_error(comp, items[i], OM_ERROR_TEXT("invalid syntax"));
            return;
        }
        uint8_t flags = ID_FLAG_IS_PARAM;
        // `def f(a, b=1, *args, c, **kw)` ends with num_pos_args 2, num_kwonly_args 1 and both the
        // VARARGS and VARKEYWORDS flags. The identifiers are added in the order a, b, args, c, kw,
        // which resolve_locals starts from.
        switch (info.kind) {
            case param_kind_t::PLAIN:
                if (have_star) {
                    scope->num_kwonly_args++;
                } else {
                    scope->num_pos_args++;
                }
                break;
            case param_kind_t::STAR:
                if (have_star) {
                    compile_syntax_error(comp, items[i], OM_ERROR_TEXT("invalid syntax"));
                    return;
                }
                have_star = true;
                if (info.name != OM_QSTRnull) {
                    flags |= ID_FLAG_IS_STAR_PARAM;
                    scope->scope_flags |= SCOPE_FLAG_VARARGS;
                }
                break;
            case param_kind_t::DBL_STAR:
                have_dbl_star = true;
                flags |= ID_FLAG_IS_DBL_STAR_PARAM;
                scope->scope_flags |= SCOPE_FLAG_VARKEYWORDS;
                break;
        }
        // A bare * takes no slot; its whole effect is that the plain parameters after it are
        // counted as keyword-only.
        if (info.name == OM_QSTRnull) {
            continue;
        }
        bool added;
        id_info_t *id = scope_find_or_add_id(scope, info.name, ID_INFO_KIND_LOCAL, &added);
        if (!added) {
            compile_syntax_error(comp, items[i], OM_ERROR_TEXT("argument name reused"));
            return;
        }
        id->flags = flags;
    }
}

// In the defining scope: pushes the defaults, left to right. Positional ones
// become a tuple (or null), keyword-only ones a dict (or null). Returns the
// two counts.
static void compile_param_defaults(compiler_t *comp, om_parse_node_t pn_params, om_parse_rule_t list_rule,
                                   size_t *n_pos_defaults, size_t *n_kw_defaults) {
    om_parse_node_t *items;
    size_t n = om_parse_node_extract_list(&pn_params, list_rule, &items);
    bool have_star = false;
    size_t n_def = 0, n_dict = 0;
    // For `def f(a, b=1, *, c=2, d=3)` the code pushes 1, packs it into a tuple, makes an empty
    // dict, then stores c and d in it one by one. The counts returned are 1 and 2.
    for (size_t i = 0; i < n; i++) {
        param_info_t info = param_info(items[i]);
        if (info.kind == param_kind_t::STAR) {
            have_star = true;
            continue;
        }
        if (info.kind == param_kind_t::DBL_STAR) {
            continue;
        }
        if (om_parse_node_is_null(info.default_pn)) {
            // The rule holds for positional parameters alone: in `def f(*, a=1, b)` the missing
            // default of b is accepted.
            if (!have_star && n_def > 0) {
                compile_syntax_error(comp, items[i], OM_ERROR_TEXT("non-default argument follows default argument"));
            }
            continue;
        }
        if (!have_star) {
            compile_node(comp, info.default_pn);
            n_def++;
            continue;
        }
        if (n_dict == 0) {
            // The first keyword-only default closes the positional ones.
            if (n_def == 0) {
                // The null keeps the place of the missing tuple, so the dict is found as the
                // second of two entries.
                om_emit_bc_load_null(comp->emit);
            } else {
                om_emit_bc_build(comp->emit, n_def, OM_EMIT_BUILD_TUPLE);
            }
            om_emit_bc_build(comp->emit, 0, OM_EMIT_BUILD_MAP);
        }
        compile_node(comp, info.default_pn);
        om_emit_bc_load_const_str(comp->emit, info.name);
        om_emit_bc_store_map(comp->emit);
        n_dict++;
    }
    // With positional defaults alone, the tuple is still open here and a null takes the dict's
    // place. With no defaults at all, nothing is pushed.
    if (n_dict == 0 && n_def > 0) {
        om_emit_bc_build(comp->emit, n_def, OM_EMIT_BUILD_TUPLE);
        om_emit_bc_load_null(comp->emit);
    }
    *n_pos_defaults = n_def;
    *n_kw_defaults = n_dict;
}

// Defaults, then the function object, for a def or lambda whose scope is known.
static void compile_function_object(compiler_t *comp, scope_t *scope, om_parse_node_t pn_params,
                                    om_parse_rule_t list_rule) {
    size_t n_pos, n_kw;
    // Defaults are compiled while scope_cur is still the enclosing scope, so the names in them
    // resolve there and not among the new function's parameters.
    compile_param_defaults(comp, pn_params, list_rule, &n_pos, &n_kw);
    if (comp->pass == OM_PASS_SCOPE) {
        scope->num_def_pos_args = static_cast<uint16_t>(n_pos);
        if (n_kw > 0) {
            scope->scope_flags |= SCOPE_FLAG_DEFKWARGS;
        }
    }
    compile_make_function(comp, scope, n_pos, n_kw);
}

// ---- Definitions ------------------------------------------------------------------------------

// funcdef: NAME, typedargslist, return annotation, suite, scope slot.
static scope_t *compile_funcdef_helper(compiler_t *comp, om_parse_node_struct_t *pns, uint8_t emit_options) {
    // Slot 4 of the funcdef node is where the scope pointer is kept between passes.
    scope_t *scope = compile_scope_for_node(comp, SCOPE_FUNCTION, reinterpret_cast<om_parse_node_t>(pns), pns, 4,
                                            emit_options);
    if (comp->pass == OM_PASS_SCOPE) {
        scope->simple_name = static_cast<uint16_t>(pn_qstr(pns->nodes[0]));
    }
    compile_function_object(comp, scope, pns->nodes[1], OM_RULE_typedargslist);
    return scope;
}

static void mark_async(compiler_t *comp, scope_t *scope) {
    // The function's own body is compiled later than this, so its scope pass already sees the
    // flags. An async def becomes a generator even if its body has nothing to wait for.
    if (comp->pass == OM_PASS_SCOPE) {
        scope->scope_flags |= SCOPE_FLAG_GENERATOR | SCOPE_FLAG_ASYNC;
    }
}

void compile_funcdef(compiler_t *comp, om_parse_node_struct_t *pns) {
    compile_funcdef_helper(comp, pns, OM_EMIT_OPT_NONE);
    // The store comes after the function object is built and takes it off the stack. In the scope
    // pass it also makes the name known to the enclosing scope.
    compile_store_id(comp, pn_qstr(pns->nodes[0]));
}

void compile_async_funcdef(compiler_t *comp, om_parse_node_struct_t *pns) {
    mark_async(comp, compile_funcdef_helper(comp, pns, OM_EMIT_OPT_NONE));
    compile_store_id(comp, pn_qstr(pns->nodes[0]));
}

// lambdef: varargslist, body, scope slot.
void compile_lambdef(compiler_t *comp, om_parse_node_struct_t *pns) {
    scope_t *scope = compile_scope_for_node(comp, SCOPE_LAMBDA, reinterpret_cast<om_parse_node_t>(pns), pns, 2,
                                            OM_EMIT_OPT_NONE);
    // No store follows: the function stays on the stack as the value of the lambda expression.
    compile_function_object(comp, scope, pns->nodes[0], OM_RULE_varargslist);
}

// classdef: NAME, bases (classdef_2 or an arglist), suite, scope slot.
static void compile_classdef_helper(compiler_t *comp, om_parse_node_struct_t *pns, uint8_t emit_options) {
    scope_t *scope = compile_scope_for_node(comp, SCOPE_CLASS, reinterpret_cast<om_parse_node_t>(pns), pns, 3,
                                            emit_options);
    qstr cname = pn_qstr(pns->nodes[0]);
    if (comp->pass == OM_PASS_SCOPE) {
        scope->simple_name = static_cast<uint16_t>(cname);
    }
    // The stack is laid out for a call of __build_class__: the callee, the function made from the
    // class body, the class name, and then whatever the parentheses hold.
    om_emit_bc_load_build_class(comp->emit);
    compile_make_function(comp, scope, 0, 0);
    om_emit_bc_load_const_str(comp->emit, cname);
    om_parse_node_t args = pns->nodes[1];
    if (om_parse_node_is_struct_kind(args, OM_RULE_classdef_2)) {
        args = OM_PARSE_NODE_NULL;  // class C():
    }
    // The 2 counts the body function and the name, already pushed as positional arguments; `class
    // C(A)` thus calls with three.
    compile_trailer_paren_helper(comp, args, false, 2);
}

void compile_classdef(compiler_t *comp, om_parse_node_struct_t *pns) {
    compile_classdef_helper(comp, pns, OM_EMIT_OPT_NONE);
    compile_store_id(comp, pn_qstr(pns->nodes[0]));
}

// decorated: decorators, then a classdef, funcdef or async_funcdef.
void compile_decorated(compiler_t *comp, om_parse_node_struct_t *pns) {
    om_parse_node_t pn_decorators = pns->nodes[0];
    om_parse_node_t *decorators;
    size_t n = om_parse_node_extract_list(&pn_decorators, OM_RULE_decorators, &decorators);
    uint8_t emit_options = OM_EMIT_OPT_NONE;
    size_t n_applied = 0;
    for (size_t i = 0; i < n; i++) {
        // decorator: dotted_name, call trailer or null.
        om_parse_node_struct_t *dec = om_parse_node_struct(decorators[i]);
        om_parse_node_t pn_name = dec->nodes[0];
        om_parse_node_t *names;
        size_t n_names = om_parse_node_extract_list(&pn_name, OM_RULE_dotted_name, &names);
        // Any decorator whose first name is ombrel ends in this branch. It pushes nothing and is
        // not counted in n_applied, so no call is emitted for it below.
        if (pn_is_id(names[0], OM_QSTR_ombrel)) {
            // A compiler directive, not a call.
            if (n_names == 2 && pn_is_id(names[1], OM_QSTR_bytecode) && om_parse_node_is_null(dec->nodes[1])) {
                emit_options = OM_EMIT_OPT_BYTECODE;
            } else {
                compile_syntax_error(comp, decorators[i], OM_ERROR_TEXT("invalid ombrel decorator"));
            }
            continue;
        }
        compile_load_id(comp, pn_qstr(names[0]));
        for (size_t j = 1; j < n_names; j++) {
            om_emit_bc_attr(comp->emit, pn_qstr(names[j]), OM_EMIT_ATTR_LOAD);
        }
        if (!om_parse_node_is_null(dec->nodes[1])) {
            // A decorator with arguments is called on the spot, and what it returns stays on the
            // stack as the function to apply.
            compile_trailer_paren_helper(comp, om_parse_node_struct(dec->nodes[1])->nodes[0], false, 0);
        }
        n_applied++;
    }

    om_parse_node_struct_t *body = om_parse_node_struct(pns->nodes[1]);
    qstr name;
    switch (om_parse_node_struct_kind(body)) {
        case OM_RULE_classdef:
            compile_classdef_helper(comp, body, emit_options);
            name = pn_qstr(body->nodes[0]);
            break;
        case OM_RULE_funcdef:
            compile_funcdef_helper(comp, body, emit_options);
            name = pn_qstr(body->nodes[0]);
            break;
        default: {  // async_funcdef: KW_ASYNC funcdef
            om_parse_node_struct_t *fn = om_parse_node_struct(body->nodes[0]);
            mark_async(comp, compile_funcdef_helper(comp, fn, emit_options));
            name = pn_qstr(fn->nodes[0]);
            break;
        }
    }
    // Decorators were pushed in source order with the object on top, so the calls run from the
    // inside out: `@a` above `@b` gives a(b(f)). Each call replaces its function and argument with
    // one result.
    for (size_t i = 0; i < n_applied; i++) {
        om_emit_bc_call_function(comp->emit, 1, 0, 0);
    }
    // The name is bound once, to the final result, so a decorator that looks it up while running
    // doesn't find the new object there.
    compile_store_id(comp, name);
}

// ---- Scope bodies ------------------------------------------------------------------------------

// One level of a comprehension's loops: the target, then the trailing if and
// for clauses, and at the innermost point the element.
static void compile_scope_comp_iter(compiler_t *comp, om_parse_node_struct_t *pns_comp_for,
                                    om_parse_node_t pn_inner_expr, size_t for_depth) {
    unsigned l_top = comp_next_label(comp);
    unsigned l_end = comp_next_label(comp);
    om_emit_bc_label_assign(comp->emit, l_top);
    // When the iterator is exhausted, control goes to l_end; otherwise the next value is on the
    // stack for c_assign to consume.
    om_emit_bc_for_iter(comp->emit, l_end);
    c_assign(comp, pns_comp_for->nodes[0]);
    om_parse_node_t pn_iter = pns_comp_for->nodes[2];
    for (;;) {
        if (om_parse_node_is_null(pn_iter)) {
            scope_t *scope = comp->scope_cur;
            if (scope->kind == SCOPE_GEN_EXPR) {
                compile_node(comp, pn_inner_expr);
                om_emit_bc_yield(comp->emit, OM_EMIT_YIELD_VALUE);
                // Resuming the generator leaves a value on the stack, which is dropped so that
                // each round starts at the same depth.
                om_emit_bc_pop_top(comp->emit);
            } else {
                if (scope->kind == SCOPE_DICT_COMP) {
                    // Values before keys, as in dict displays.
                    om_parse_node_struct_t *item = om_parse_node_struct(pn_inner_expr);
                    compile_node(comp, item->nodes[1]);
                    compile_node(comp, item->nodes[0]);
                } else {
                    compile_node(comp, pn_inner_expr);
                }
                // The offset reaches the collection beneath the iterators, at four slots per loop.
                // A single for gives 5: its four slots and the collection itself. A second, nested
                // for gives 9.
                om_emit_bc_store_comp(comp->emit, scope->kind, 4 * for_depth + 5);
            }
            break;
        }
        om_parse_node_struct_t *pns_iter = om_parse_node_struct(pn_iter);
        if (om_parse_node_struct_kind(pns_iter) == OM_RULE_comp_if) {
            // A false condition goes straight back to l_top for the next value. Several ifs in a
            // row are chained through nodes[1], so each is tested in turn before the element is
            // reached.
            c_if_cond(comp, pns_iter->nodes[0], false, l_top);
            pn_iter = pns_iter->nodes[1];
            continue;
        }
        // A nested for: its iterable, then one level deeper.
        compile_node(comp, pns_iter->nodes[1]);
        om_emit_bc_get_iter(comp->emit, true);
        compile_scope_comp_iter(comp, pns_iter, pn_inner_expr, for_depth + 1);
        // The nested call has emitted all the remaining clauses and the element, so this level has
        // just its own loop to close.
        break;
    }
    om_emit_bc_jump(comp->emit, l_top);
    om_emit_bc_label_assign(comp->emit, l_end);
    om_emit_bc_for_iter_end(comp->emit);
}

// A comprehension's own scope: its one parameter (named by the empty string)
// is the first iterable, already evaluated by the caller.
static void compile_scope_comp(compiler_t *comp, scope_t *scope) {
    om_parse_node_struct_t *pns = om_parse_node_struct(scope->pn);
    om_parse_node_struct_t *pns_comp_for = om_parse_node_struct(pns->nodes[1]);
    if (comp->pass == OM_PASS_SCOPE) {
        bool added;
        id_info_t *id = scope_find_or_add_id(scope, OM_QSTR_, ID_INFO_KIND_LOCAL, &added);
        id->flags = ID_FLAG_IS_PARAM;
        // The first iterable counts as an ordinary positional argument, so the comprehension is
        // called like a function of one parameter.
        scope->num_pos_args = 1;
    }
    emit_t *emit = comp->emit;
    // The collection has to be built before the iterator is pushed: the offset given to
    // om_emit_bc_store_comp expects it underneath. A generator expression has no collection.
    switch (scope->kind) {
        case SCOPE_LIST_COMP: om_emit_bc_build(emit, 0, OM_EMIT_BUILD_LIST); break;
        case SCOPE_DICT_COMP: om_emit_bc_build(emit, 0, OM_EMIT_BUILD_MAP); break;
        case SCOPE_SET_COMP: om_emit_bc_build(emit, 0, OM_EMIT_BUILD_SET); break;
        default: break;
    }
    if (scope->kind == SCOPE_GEN_EXPR) {
        // The argument is an iterator already: the four slots say so.
        om_emit_bc_load_null(emit);
        compile_load_id(comp, OM_QSTR_);
        om_emit_bc_load_null(emit);
        om_emit_bc_load_null(emit);
    } else {
        compile_load_id(comp, OM_QSTR_);
        om_emit_bc_get_iter(emit, true);
    }
    compile_scope_comp_iter(comp, pns_comp_for, pns->nodes[0], 0);
    // The other kinds leave the finished collection on the stack as the value compile_scope
    // returns. A generator has none, so it ends with None.
    if (scope->kind == SCOPE_GEN_EXPR) {
        om_emit_bc_load_const_tok(emit, OM_TOKEN_KW_NONE);
    }
}

static void compile_scope_class(compiler_t *comp, scope_t *scope) {
    om_parse_node_struct_t *pns = om_parse_node_struct(scope->pn);
    emit_t *emit = comp->emit;
    if (comp->pass == OM_PASS_SCOPE) {
        bool added;
        // __class__ is declared before the methods are looked at, so that one using the name finds
        // it here and can turn it into a cell.
        scope_find_or_add_id(scope, OM_QSTR___class__, ID_INFO_KIND_LOCAL, &added);
    }
    // __name__ is read as the body starts, so __module__ becomes the name of the module whose code
    // is running.
    compile_load_id(comp, OM_QSTR___name__);
    compile_store_id(comp, OM_QSTR___module__);
    om_emit_bc_load_const_str(emit, pn_qstr(pns->nodes[0]));
    // This is the bare class name, so a class nested in another gets no dotted prefix.
    compile_store_id(comp, OM_QSTR___qualname__);
    compile_node(comp, pns->nodes[2]);
    // The __class__ cell, for __build_class__ to fill, if a method uses it.
    const id_info_t *id = scope_find(scope, OM_QSTR___class__);
    // Whichever value is pushed becomes the return value of the class body. In the scope pass the
    // kind is not final yet, so None is emitted.
    if (comp->pass != OM_PASS_SCOPE && id->kind == ID_INFO_KIND_CELL) {
        om_emit_bc_load_local(emit, OM_QSTR___class__, id->local_num, OM_EMIT_LOCAL_FAST);
    } else {
        om_emit_bc_load_const_tok(emit, OM_TOKEN_KW_NONE);
    }
}

static om_emit_end_t compile_scope(compiler_t *comp, scope_t *scope, om_pass_kind_t pass) {
    // All per-scope state starts afresh in each pass. Whatever is added to it must be reset here
    // too, or a pass would begin with leftovers from another scope or from the pass before.
    comp->pass = pass;
    comp->scope_cur = scope;
    comp->next_label = 0;
    comp->cur_line = 0;
    comp->break_label = COMP_NO_LABEL;
    comp->continue_label = COMP_NO_LABEL;
    comp->cur_except_level = 0;
    comp->break_continue_except_level = 0;
    om_emit_common_t *ec = &comp->emit_common;
    ec->pass = pass;
    if (pass == OM_PASS_CODE_SIZE) {
        // One entry per child found by the stack-size pass.
        ec->children = ec->ct_cur_child == 0 ? nullptr : m_new<om_raw_code_t *>(ec->ct_cur_child);
    }
    // The reset must come after the allocation above, which still needs the count from the
    // previous pass. Repeated emit passes start again at 0 and refill the same array.
    ec->ct_cur_child = 0;
    emit_t *emit = comp->emit;
    om_emit_bc_start_pass(emit, pass, scope);

    // Code before the first statement (defaults of a class body, the loop of a
    // comprehension) belongs to the line that opens the scope.
    om_parse_node_t pn = scope->pn;
    if (om_parse_node_is_struct(pn)) {
        om_emit_bc_set_source_line(emit, om_parse_node_struct(pn)->source_line);
    }
    switch (scope->kind) {
        case SCOPE_MODULE:
            // An eval input returns the value of its expression; any other module body returns
            // None.
            if (om_parse_node_is_struct_kind(pn, OM_RULE_eval_input)) {
                compile_node(comp, om_parse_node_struct(pn)->nodes[0]);
            } else {
                compile_node(comp, pn);
                om_emit_bc_load_const_tok(emit, OM_TOKEN_KW_NONE);
            }
            break;
        case SCOPE_FUNCTION: {
            om_parse_node_struct_t *pns = om_parse_node_struct(pn);
            if (pass == OM_PASS_SCOPE) {
                compile_scope_params(comp, scope, pns->nodes[1], OM_RULE_typedargslist);
            }
            compile_node(comp, pns->nodes[3]);
            // This None is the result when control runs off the end of the body without a return
            // statement.
            om_emit_bc_load_const_tok(emit, OM_TOKEN_KW_NONE);
            break;
        }
        case SCOPE_LAMBDA: {
            om_parse_node_struct_t *pns = om_parse_node_struct(pn);
            if (pass == OM_PASS_SCOPE) {
                compile_scope_params(comp, scope, pns->nodes[0], OM_RULE_varargslist);
            }
            compile_node(comp, pns->nodes[1]);
            // The value of a generator lambda's body is dropped and the generator finishes with
            // None, as a def without a return would.
            if (scope->scope_flags & SCOPE_FLAG_GENERATOR) {
                om_emit_bc_pop_top(emit);
                om_emit_bc_load_const_tok(emit, OM_TOKEN_KW_NONE);
            }
            break;
        }
        case SCOPE_CLASS:
            compile_scope_class(comp, scope);
            break;
        default:
            compile_scope_comp(comp, scope);
            break;
    }
    // After an error the emitted state may be incomplete, so the pass isn't closed. COMPLETE makes
    // the emit loop of compile_all_scopes stop, and its callers look at compile_error.
    if (comp->compile_error != OM_NO_OBJ) {
        return om_emit_end_t::COMPLETE;
    }
    om_emit_bc_return_value(emit);
    om_assert(comp->cur_except_level == 0);
    return om_emit_bc_end_pass(emit);
}

// ---- Resolving identifiers ---------------------------------------------------------------------

constexpr size_t COMP_SLOTS_MAX = 0xffff;
constexpr size_t COMP_CELL_SLOT_MAX = 0xff;     // a byte in the cell list
constexpr size_t COMP_CLOSED_OVER_MAX = 0xff;   // MAKE_CLOSURE's count byte

static void scope_error(compiler_t *comp, scope_t *scope, om_rom_error_text_t msg) {
    // om_compile_to_raw_code takes the block name and the fallback line from scope_cur. Clearing
    // cur_line keeps a line of the scope compiled last out of the report.
    comp->scope_cur = scope;
    comp->cur_line = 0;
    compile_syntax_error(comp, scope->pn, msg);
}

static void resolve_locals(compiler_t *comp, scope_t *scope) {
    // *args takes the slot after the keyword-only parameters: swap it with
    // the last plain parameter that follows it.
    if (scope->scope_flags & SCOPE_FLAG_VARARGS) {
        // id_info_len is no valid index and means "not found" for both.
        size_t star = scope->id_info_len;
        size_t last_plain = scope->id_info_len;
        for (size_t i = 0; i < scope->id_info_len; i++) {
            uint8_t flags = scope->id_info[i].flags;
            if (flags & ID_FLAG_IS_STAR_PARAM) {
                star = i;
            } else if (star < scope->id_info_len && flags == ID_FLAG_IS_PARAM) {
                last_plain = i;
            }
        }
        // `def f(a, *args, b, c, **kw)` lists a, args, b, c, kw. star is 1 and last_plain is 3, as
        // kw carries a second flag, and the swap gives a, c, b, args, kw. With no keyword-only
        // parameter nothing moves.
        if (star < scope->id_info_len && last_plain < scope->id_info_len) {
            id_info_t t = scope->id_info[star];
            scope->id_info[star] = scope->id_info[last_plain];
            scope->id_info[last_plain] = t;
        }
    }

    bool function_like = scope_kind_is_function_like(scope->kind);
    size_t n = 0;
    for (size_t i = 0; i < scope->id_info_len; i++) {
        id_info_t *id = &scope->id_info[i];
        // As a local, __class__ gets no slot. Once a method closes over it, it is a cell, and the
        // loop after this one numbers it.
        if (scope->kind == SCOPE_CLASS && id->qst == OM_QSTR___class__) {
            continue;
        }
        if (function_like && id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
            id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
        }
        // A parameter that inner functions close over is a cell but is numbered here all the same,
        // because its argument arrives in that position.
        if (id->kind == ID_INFO_KIND_LOCAL || (id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = static_cast<uint16_t>(n++);
        }
    }
    for (size_t i = 0; i < scope->id_info_len; i++) {
        id_info_t *id = &scope->id_info[i];
        if (id->kind == ID_INFO_KIND_CELL && !(id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = static_cast<uint16_t>(n++);
        }
    }

    // Free variables come first, in the order the parent lists them.
    size_t n_free = 0;
    if (scope->parent != nullptr) {
        const scope_t *parent = scope->parent;
        for (size_t i = 0; i < parent->id_info_len; i++) {
            const id_info_t *outer = &parent->id_info[i];
            if (outer->kind != ID_INFO_KIND_CELL && outer->kind != ID_INFO_KIND_FREE) {
                continue;
            }
            // compile_make_function walks the parent in this same order when it pushes the cells.
            // The parent has been resolved before its children, so its *args swap is already done
            // and the order no longer changes.
            id_info_t *id = scope_find(scope, outer->qst);
            if (id != nullptr && id->kind == ID_INFO_KIND_FREE) {
                id->local_num = static_cast<uint16_t>(n_free++);
            }
        }
    }
    // The numbers were narrowed to 16 bits before this check. That does no harm, since the error
    // stops compilation before any slot is used.
    if (n + n_free > COMP_SLOTS_MAX || scope->num_pos_args + n_free > COMP_SLOTS_MAX) {
        scope_error(comp, scope, OM_ERROR_TEXT("code too large"));
        return;
    }
    if (n_free > COMP_CLOSED_OVER_MAX) {
        scope_error(comp, scope, OM_ERROR_TEXT("too many args"));
        return;
    }
    if (n_free > 0) {
        // The other slots move up to make room. With two free variables, parameters a and b and a
        // local c, the free ones keep 0 and 1 while a, b, c go from 0, 1, 2 to 2, 3, 4;
        // num_pos_args becomes 4 and num_locals 5.
        for (size_t i = 0; i < scope->id_info_len; i++) {
            id_info_t *id = &scope->id_info[i];
            if (id->kind != ID_INFO_KIND_FREE || (id->flags & ID_FLAG_IS_PARAM)) {
                id->local_num = static_cast<uint16_t>(id->local_num + n_free);
            }
        }
        scope->num_pos_args = static_cast<uint16_t>(scope->num_pos_args + n_free);
    }
    scope->num_locals = static_cast<uint16_t>(n + n_free);
    for (size_t i = 0; i < scope->id_info_len; i++) {
        const id_info_t *id = &scope->id_info[i];
        // This has to follow the shift above, which can push a cell past the limit: slot 255 is
        // accepted, 256 is not.
        if (id->kind == ID_INFO_KIND_CELL && id->local_num > COMP_CELL_SLOT_MAX) {
            scope_error(comp, scope, OM_ERROR_TEXT("code too large"));
            return;
        }
    }
}

// ---- Driver ---------------------------------------------------------------------------------------

static void compile_all_scopes(compiler_t *comp) {
    // Scope pass; scopes found on the way are appended and reached by the loop.
    size_t max_num_labels = 0;
    for (scope_t *s = comp->scope_head; s != nullptr && comp->compile_error == OM_NO_OBJ; s = s->next) {
        compile_scope(comp, s, OM_PASS_SCOPE);
        for (size_t i = 0; i < s->id_info_len; i++) {
            if (s->id_info[i].kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
                // Names are checked after the whole body has been seen, since an assignment
                // further down can still make one local. The enclosing scopes come earlier in the
                // list, so their own names are complete by now.
                scope_check_to_close_over(s, &s->id_info[i]);
            }
        }
        if (comp->next_label > max_num_labels) {
            max_num_labels = comp->next_label;
        }
    }
    // Slots are numbered in a loop of their own, because a scope late in the list can still turn a
    // variable of an earlier one into a cell.
    for (scope_t *s = comp->scope_head; s != nullptr && comp->compile_error == OM_NO_OBJ; s = s->next) {
        resolve_locals(comp, s);
    }
    if (comp->compile_error != OM_NO_OBJ) {
        return;
    }
    // The largest count of any scope is passed on, so one setting serves all the passes that
    // follow.
    emit_bc_set_max_num_labels(comp->emit, max_num_labels);
    for (scope_t *s = comp->scope_head; s != nullptr && comp->compile_error == OM_NO_OBJ; s = s->next) {
        // The order of passes matters: this one counts the children, the code-size pass allocates
        // their array from that count, and the emit passes fill it.
        om_emit_end_t end = compile_scope(comp, s, OM_PASS_STACK_SIZE);
        if (end == om_emit_end_t::TOO_LARGE) {
            scope_error(comp, s, OM_ERROR_TEXT("code too large"));
            break;
        }
        compile_scope(comp, s, OM_PASS_CODE_SIZE);
        // The emit pass is repeated for as long as the emitter reports INCOMPLETE; any other
        // result, an error included, ends the loop.
        do {
            end = compile_scope(comp, s, OM_PASS_EMIT);
        } while (end == om_emit_end_t::INCOMPLETE);
        if (end == om_emit_end_t::OVERFLOW) {
            comp->compile_error = om_obj_new_exception_msg(&om_type_RuntimeError, OM_ERROR_TEXT("bytecode overflow"));
            comp->compile_error_line = 0;
        }
    }
}

static void compiler_free(compiler_t *comp) {
    emit_bc_free(comp->emit);
    for (scope_t *s = comp->scope_head; s != nullptr;) {
        // next is read first because scope_free releases the node it is stored in.
        scope_t *next = s->next;
        scope_free(s);
        s = next;
    }
    comp->scope_head = nullptr;
}

om_raw_code_t *om_compile_to_raw_code(om_parse_tree_t *parse_tree, qstr source_file, bool is_repl,
                                      om_module_context_t *context) {
    compiler_t comp = {};
    comp.is_repl = is_repl;
    comp.compile_error = OM_NO_OBJ;
    // Label 0 is a real label, so the zeroed struct would not do for "no loop around this code".
    comp.break_label = COMP_NO_LABEL;
    comp.continue_label = COMP_NO_LABEL;
    om_emit_common_init(&comp.emit_common, source_file);
    scope_t *module_scope = scope_new(SCOPE_MODULE, parse_tree->root, OM_EMIT_OPT_NONE);
    comp.scope_head = comp.scope_tail = comp.scope_cur = module_scope;
    comp.emit = emit_bc_new(&comp.emit_common);

    compile_all_scopes(&comp);

    // The line and block name are copied out first: scope_cur goes away with compiler_free and its
    // node with the parse tree. Everything is released before the raise, which does not return.
    om_obj_t error = comp.compile_error;
    if (error != OM_NO_OBJ) {
        size_t line = comp.compile_error_line;
        if (line == 0 && om_parse_node_is_struct(comp.scope_cur->pn)) {
            line = om_parse_node_struct(comp.scope_cur->pn)->source_line;
        }
        qstr block = comp.scope_cur->simple_name;
        compiler_free(&comp);
        om_parse_tree_clear(parse_tree);
        om_obj_exception_add_traceback(error, source_file, line, block);
        nlr_raise(error);
    }
    // The constant tables are filled after the last scope has been emitted, as all scopes of the
    // module share them.
    om_emit_common_build_tables(&comp.emit_common, &context->constants);
    // The raw code pointer is fetched before compiler_free releases the scope that holds it.
    om_raw_code_t *rc = module_scope->raw_code;
    compiler_free(&comp);
    om_parse_tree_clear(parse_tree);
    return rc;
}

om_obj_t om_compile(om_parse_tree_t *parse_tree, qstr source_file, bool is_repl) {
    // The context takes the globals current at this moment, so a caller must have set the thread's
    // globals to the intended module first. The function returned runs the module's body.
    om_module_context_t *context = om_module_context_new(OM_STATE_THREAD(dict_globals));
    om_raw_code_t *rc = om_compile_to_raw_code(parse_tree, source_file, is_repl, context);
    return om_make_function_from_proto_fun(rc, context, nullptr);
}
