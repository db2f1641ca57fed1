// py/compile_stmt.cpp: statements: assignments and their targets, del, flow
// control, loops, exception handling, with, imports, global and nonlocal.
//
// The emitter accounts the stack linearly, in the order code is written.
// Where control arrives at a label with a different depth than the code just
// before it (after an unconditional jump), the compile functions adjust the
// depth so that the label sees the depth that really holds there.
#include "py/compiler.h"

#include "py/runtime.h"

// ---- Targets ----------------------------------------------------------------------------

// The children of a tuple or list target, or false if pn is none.
static bool target_items(om_parse_node_t pn, om_parse_node_t **items, size_t *n) {
    // Sorts targets by shape alone and emits nothing, so c_assign and c_del can share it. The
    // array handed back points into the parse tree and is not a copy. On false, items and n are
    // left unset and must not be read.
    om_parse_node_struct_t *pns = om_parse_node_struct(pn);
    switch (om_parse_node_struct_kind(pns)) {
        case OM_RULE_testlist_star_expr:
        case OM_RULE_exprlist:
            *items = pns->nodes;
            *n = om_parse_node_struct_num_nodes(pns);
            return true;
        case OM_RULE_atom_paren:
        case OM_RULE_atom_bracket: {
            om_parse_node_t inner = pns->nodes[0];
            // Empty brackets count as a target with zero items: `[] = x` unpacks exactly none, and
            // `del ()` emits nothing. c_assign turns `()` away before it gets here.
            if (om_parse_node_is_null(inner)) {
                *items = nullptr;
                *n = 0;
                return true;
            }
            om_parse_node_struct_t *tc = pn_struct_of(inner, OM_RULE_testlist_comp);
            if (tc != nullptr) {
                size_t len = om_parse_node_struct_num_nodes(tc);
                // `[x for x in y]` parses to the same testlist_comp node as `[a, b]`. Only the
                // comp_for in second place tells them apart, so this test has to come before the
                // nodes are taken as targets.
                if (len == 2 && om_parse_node_is_struct_kind(tc->nodes[1], OM_RULE_comp_for)) {
                    return false;  // a comprehension
                }
                *items = tc->nodes;
                *n = len;
                return true;
            }
            if (om_parse_node_struct_kind(pns) == OM_RULE_atom_bracket) {
                *items = pns->nodes;  // [x]: one target
                *n = 1;
                return true;
            }
            return false;
        }
        default:
            return false;
    }
}

// Spreads the sequence on top of the stack into its items, then stores them from the left. Each
// c_assign uses up one item, so the unpack must leave the first item on top. Items may be tuples
// or lists themselves, in which case c_assign comes back here.
static void c_assign_tuple(compiler_t *comp, om_parse_node_t pn, om_parse_node_t *items, size_t n) {
    // The value n stands for "no star", as no index reaches it.
    size_t star = n;
    for (size_t i = 0; i < n; i++) {
        if (om_parse_node_is_struct_kind(items[i], OM_RULE_star_expr)) {
            if (star != n) {
                compile_syntax_error(comp, items[i], OM_ERROR_TEXT("multiple *x in assignment"));
                return;
            }
            star = i;
        }
    }
    if (star == n) {
        om_emit_bc_unpack_sequence(comp->emit, n);
    } else {
        // The count before the star has one byte in UNPACK_EX.
        if (star > 0xff) {
            compile_syntax_error(comp, pn, OM_ERROR_TEXT("too many args"));
            return;
        }
        // The two counts are the plain targets before and after the star. For `a, *b, c` n is 3
        // and star is 1, which gives 1 before and 3 - 1 - 1 = 1 after; b takes what lies between.
        om_emit_bc_unpack_ex(comp->emit, star, n - 1 - star);
    }
    for (size_t i = 0; i < n; i++) {
        if (i == star) {
            // The star has done its work in the unpack, so the target inside it is assigned like a
            // plain one. Passing the star_expr itself would end in the error c_assign gives for a
            // lone star.
            c_assign(comp, om_parse_node_struct(items[i])->nodes[0]);
        } else {
            c_assign(comp, items[i]);
        }
    }
}

// Stores the value on top of the stack into the target pn and uses it up. The value must already
// be there when this is called, because the parts of the target, such as the object and index of
// `a[i]`, are compiled on top of it. This is also what makes the right side of an assignment run
// before the target's subexpressions.
void c_assign(compiler_t *comp, om_parse_node_t pn) {
    if (om_parse_node_is_id(pn)) {
        compile_store_id(comp, pn_qstr(pn));
        return;
    }
    if (!om_parse_node_is_struct(pn)) {
        compile_syntax_error(comp, pn, OM_ERROR_TEXT("can't assign to expression"));
        return;
    }
    om_parse_node_struct_t *pns = om_parse_node_struct(pn);
    switch (om_parse_node_struct_kind(pns)) {
        case OM_RULE_atom_expr_normal: {
            // Leaves the object that holds the slot on the stack: for `a.b[i]` that is `a.b`, and
            // the last trailer `[i]` comes back uncompiled so that it can become a store. A null
            // or a call as last trailer, as in `f() = 1`, falls through to the error at the end.
            om_parse_node_struct_t *last = compile_trailers_but_last(comp, pns);
            if (last != nullptr && om_parse_node_struct_kind(last) == OM_RULE_trailer_bracket) {
                compile_node(comp, last->nodes[0]);
                om_emit_bc_subscr(comp->emit, OM_EMIT_SUBSCR_STORE);
                return;
            }
            if (last != nullptr && om_parse_node_struct_kind(last) == OM_RULE_trailer_period) {
                om_emit_bc_attr(comp->emit, pn_qstr(last->nodes[0]), OM_EMIT_ATTR_STORE);
                return;
            }
            break;
        }
        case OM_RULE_star_expr:
            // c_assign_tuple strips the star from its own items, so a star_expr seen here stands
            // outside a tuple or list, as in `*a = x`.
            compile_syntax_error(comp, pn, OM_ERROR_TEXT("*x must be assignment target"));
            return;
        case OM_RULE_atom_paren:
            if (om_parse_node_is_null(pns->nodes[0])) {
                break;  // () is not a target
            }
            [[fallthrough]];
        default: {
            om_parse_node_t *items;
            size_t n;
            if (target_items(pn, &items, &n)) {
                c_assign_tuple(comp, pn, items, n);
                return;
            }
            break;
        }
    }
    compile_syntax_error(comp, pn, OM_ERROR_TEXT("can't assign to expression"));
}

// ---- Expression statements and assignments ------------------------------------------------

static void compile_aug_assign(compiler_t *comp, om_parse_node_t lhs, om_parse_node_struct_t *pns_aug) {
    auto tok = static_cast<om_token_kind_t>(om_parse_node_leaf_arg(pns_aug->nodes[0]));
    // The in-place operators are numbered in the same order as their tokens, starting with `|=`:
    // that token gives offset 0 and so OM_BINARY_OP_INPLACE_OR. Reordering one enum without the
    // other would pick the wrong operator.
    auto op = static_cast<om_binary_op_t>(OM_BINARY_OP_INPLACE_OR + (tok - OM_TOKEN_DEL_PIPE_EQUAL));
    om_parse_node_t value = pns_aug->nodes[1];
    emit_t *emit = comp->emit;
    if (om_parse_node_is_id(lhs)) {
        compile_load_id(comp, pn_qstr(lhs));
        compile_node(comp, value);
        om_emit_bc_binary_op(emit, op);
        compile_store_id(comp, pn_qstr(lhs));
        return;
    }
    if (om_parse_node_is_struct_kind(lhs, OM_RULE_atom_expr_normal)) {
        om_parse_node_struct_t *last = compile_trailers_but_last(comp, om_parse_node_struct(lhs));
        if (last != nullptr && om_parse_node_struct_kind(last) == OM_RULE_trailer_bracket) {
            compile_node(comp, last->nodes[0]);
            // Stack from here: [obj, idx] becomes [obj, idx, obj, idx], the load leaves [obj, idx,
            // old], and the operation leaves [obj, idx, new]. ROT_THREE then gives [new, obj,
            // idx], the order the store takes.
            om_emit_bc_dup_top_two(emit);
            om_emit_bc_subscr(emit, OM_EMIT_SUBSCR_LOAD);
            compile_node(comp, value);
            om_emit_bc_binary_op(emit, op);
            om_emit_bc_rot_three(emit);
            om_emit_bc_subscr(emit, OM_EMIT_SUBSCR_STORE);
            return;
        }
        if (last != nullptr && om_parse_node_struct_kind(last) == OM_RULE_trailer_period) {
            qstr attr = pn_qstr(last->nodes[0]);
            // The same with one word less: [obj, obj], then [obj, old], then [obj, new], and
            // ROT_TWO gives [new, obj] for the attribute store.
            om_emit_bc_dup_top(emit);
            om_emit_bc_attr(emit, attr, OM_EMIT_ATTR_LOAD);
            compile_node(comp, value);
            om_emit_bc_binary_op(emit, op);
            om_emit_bc_rot_two(emit);
            om_emit_bc_attr(emit, attr, OM_EMIT_ATTR_STORE);
            return;
        }
    }
    compile_syntax_error(comp, lhs, OM_ERROR_TEXT("can't assign to expression"));
}

static bool has_star_item(om_parse_node_struct_t *pns) {
    for (size_t i = 0; i < om_parse_node_struct_num_nodes(pns); i++) {
        if (om_parse_node_is_struct_kind(pns->nodes[i], OM_RULE_star_expr)) {
            return true;
        }
    }
    return false;
}

// expr_stmt: the target (or expression), then null, an annotation, an
// augmented assignment, a chain of further targets ending in the value, or
// the value.
void compile_expr_stmt(compiler_t *comp, om_parse_node_struct_t *pns) {
    om_parse_node_t lhs = pns->nodes[0];
    om_parse_node_t rest = pns->nodes[1];
    emit_t *emit = comp->emit;
    if (om_parse_node_is_null(rest)) {
        // At the prompt a bare expression at module level is passed to __repl_print__ in place of
        // being dropped. The function is loaded first since it must lie below its argument. The
        // test comes before the one for constants, so a constant typed at the prompt is printed
        // too.
        if (comp->is_repl && comp->scope_cur->kind == SCOPE_MODULE) {
            compile_load_id(comp, OM_QSTR___repl_print__);
            compile_node(comp, lhs);
            om_emit_bc_call_function(emit, 1, 0, 0);
            om_emit_bc_pop_top(emit);
        } else if (!om_parse_node_is_const(lhs)) {
            compile_node(comp, lhs);
            om_emit_bc_pop_top(emit);
        }
        return;
    }
    // A leaf has no rule of its own, so it is given a kind that none of the cases handles and goes
    // on as a plain value.
    switch (om_parse_node_is_struct(rest) ? om_parse_node_struct_kind(om_parse_node_struct(rest))
                                          : OM_RULE_const_object) {
        case OM_RULE_annassign: {
            om_parse_node_t value = om_parse_node_struct(rest)->nodes[1];
            if (!om_parse_node_is_null(value)) {
                compile_node(comp, value);
                // The annotation in nodes[0] is not compiled; only the value and the target count.
                c_assign(comp, lhs);
            } else if (comp->pass == OM_PASS_SCOPE && om_parse_node_is_id(lhs) &&
                       scope_kind_is_function_like(comp->scope_cur->kind)) {
                // Limited to the scope pass because there is no value on the stack to store. In
                // the later passes the bare annotation emits nothing.
                compile_store_id(comp, pn_qstr(lhs));  // `x: T` makes x local, nothing more
            }
            return;
        }
        case OM_RULE_expr_stmt_augassign:
            compile_aug_assign(comp, lhs, om_parse_node_struct(rest));
            return;
        case OM_RULE_expr_stmt_assign_list: {
            // a = b = value: one value, stored into each target from the left.
            om_parse_node_struct_t *chain = om_parse_node_struct(rest);
            // The chain holds the further targets followed by the value, so its last node is
            // compiled first and the targets are nodes 0 to n - 2.
            size_t n = om_parse_node_struct_num_nodes(chain);
            compile_node(comp, chain->nodes[n - 1]);
            // The copy goes to the leftmost target and the original stays for the chain.
            om_emit_bc_dup_top(emit);
            c_assign(comp, lhs);
            for (size_t i = 0; i + 1 < n; i++) {
                // Copies are made for each target but the last, which takes the original. For `a =
                // b = c = v` the chain is [b, c, v] with n = 3: b is stored from a copy (0 + 2 <
                // 3), c without one (1 + 2 is not below 3), and the stack ends level.
                if (i + 2 < n) {
                    om_emit_bc_dup_top(emit);
                }
                c_assign(comp, chain->nodes[i]);
            }
            return;
        }
        default:
            break;
    }
    // a, b = x, y: two values swapped on the stack, no tuple.
    om_parse_node_struct_t *lt = pn_struct_of(lhs, OM_RULE_testlist_star_expr);
    om_parse_node_struct_t *rt = pn_struct_of(rest, OM_RULE_testlist_star_expr);
    // A star can take a varying number of items, and other lengths need more than one rotation, so
    // those forms go through a real tuple and an unpack.
    if (lt != nullptr && rt != nullptr && om_parse_node_struct_num_nodes(lt) == 2 &&
        om_parse_node_struct_num_nodes(rt) == 2 && !has_star_item(lt) && !has_star_item(rt)) {
        compile_node(comp, rt->nodes[0]);
        compile_node(comp, rt->nodes[1]);
        // Both values are computed before the first store, which is what lets `a, b = b, a` work.
        // [x, y] turns into [y, x], so x is on top for the left target and y is left for the right
        // one.
        om_emit_bc_rot_two(emit);
        c_assign(comp, lt->nodes[0]);
        c_assign(comp, lt->nodes[1]);
        return;
    }
    compile_node(comp, rest);
    c_assign(comp, lhs);
}

// ---- del ---------------------------------------------------------------------------------------

static void c_del(compiler_t *comp, om_parse_node_t pn) {
    if (om_parse_node_is_id(pn)) {
        compile_delete_id(comp, pn_qstr(pn));
        return;
    }
    if (om_parse_node_is_struct_kind(pn, OM_RULE_atom_expr_normal)) {
        om_parse_node_struct_t *last = compile_trailers_but_last(comp, om_parse_node_struct(pn));
        if (last != nullptr && om_parse_node_struct_kind(last) == OM_RULE_trailer_bracket) {
            compile_node(comp, last->nodes[0]);
            om_emit_bc_subscr(comp->emit, OM_EMIT_SUBSCR_DELETE);
            return;
        }
        if (last != nullptr && om_parse_node_struct_kind(last) == OM_RULE_trailer_period) {
            om_emit_bc_attr(comp->emit, pn_qstr(last->nodes[0]), OM_EMIT_ATTR_DELETE);
            return;
        }
    } else if (om_parse_node_is_struct(pn) && !om_parse_node_is_struct_kind(pn, OM_RULE_const_object)) {
        om_parse_node_t *items;
        size_t n;
        if (target_items(pn, &items, &n)) {
            for (size_t i = 0; i < n; i++) {
                c_del(comp, items[i]);
            }
            return;
        }
    }
    compile_syntax_error(comp, pn, OM_ERROR_TEXT("can't delete expression"));
}

void compile_del_stmt(compiler_t *comp, om_parse_node_struct_t *pns) { c_del(comp, pns->nodes[0]); }

// ---- Flow ---------------------------------------------------------------------------------------

static void compile_break_continue(compiler_t *comp, om_parse_node_struct_t *pns, uint16_t label) {
    if (label == COMP_NO_LABEL) {
        compile_syntax_error(comp, reinterpret_cast<om_parse_node_t>(pns),
                             OM_ERROR_TEXT("'break'/'continue' outside loop"));
        return;
    }
    // The difference is the number of exception blocks opened since the loop began, which the jump
    // has to unwind so that their finally parts run. With a loop begun at level 1 and a break
    // inside one try in its body, the level is 2 and one block is unwound.
    om_emit_bc_unwind_jump(comp->emit, label, comp->cur_except_level - comp->break_continue_except_level);
}

void compile_break_stmt(compiler_t *comp, om_parse_node_struct_t *pns) {
    compile_break_continue(comp, pns, comp->break_label);
}

void compile_continue_stmt(compiler_t *comp, om_parse_node_struct_t *pns) {
    compile_break_continue(comp, pns, comp->continue_label);
}

void compile_return_stmt(compiler_t *comp, om_parse_node_struct_t *pns) {
    // The check is on the innermost scope, so a return placed directly in a class body is refused
    // even when the class itself sits inside a function.
    if (comp->scope_cur->kind != SCOPE_FUNCTION) {
        compile_syntax_error(comp, reinterpret_cast<om_parse_node_t>(pns), OM_ERROR_TEXT("'return' outside function"));
        return;
    }
    if (om_parse_node_is_null(pns->nodes[0])) {
        // A bare return still needs a value on the stack for RETURN_VALUE.
        om_emit_bc_load_const_tok(comp->emit, OM_TOKEN_KW_NONE);
    } else {
        compile_node(comp, pns->nodes[0]);
    }
    om_emit_bc_return_value(comp->emit);
}

void compile_yield_stmt(compiler_t *comp, om_parse_node_struct_t *pns) {
    // The yield expression leaves the value sent into the generator on the stack; as a statement
    // nobody uses it, so it is popped.
    compile_node(comp, pns->nodes[0]);
    om_emit_bc_pop_top(comp->emit);
}

// raise_stmt: null (re-raise), the exception, or raise_stmt_arg (exception, cause).
void compile_raise_stmt(compiler_t *comp, om_parse_node_struct_t *pns) {
    om_parse_node_t arg = pns->nodes[0];
    if (om_parse_node_is_null(arg)) {
        // The operand says how many values RAISE_VARARGS takes from the stack: 0 raises the active
        // exception again, 1 takes the exception, and 2 takes the exception with its cause above
        // it.
        om_emit_bc_raise_varargs(comp->emit, 0);
    } else if (om_parse_node_is_struct_kind(arg, OM_RULE_raise_stmt_arg)) {
        compile_node(comp, om_parse_node_struct(arg)->nodes[0]);
        compile_node(comp, om_parse_node_struct(arg)->nodes[1]);
        om_emit_bc_raise_varargs(comp->emit, 2);
    } else {
        compile_node(comp, arg);
        om_emit_bc_raise_varargs(comp->emit, 1);
    }
}

// ---- Imports -------------------------------------------------------------------------------------

// The names of a dotted_name (or a lone NAME) joined by dots, interned.
static qstr dotted_name_qstr(om_parse_node_t pn) {
    om_parse_node_t *names;
    // A node that is not a dotted_name comes back as a list of one, which may be the local pn
    // itself. The names pointer is therefore good only inside this function.
    size_t n = om_parse_node_extract_list(&pn, OM_RULE_dotted_name, &names);
    // A single name is interned already, so no string has to be built.
    if (n == 1) {
        return pn_qstr(names[0]);
    }
    vstr_t vstr;
    vstr_init(&vstr, 16);
    for (size_t i = 0; i < n; i++) {
        if (i > 0) {
            vstr_add_byte(&vstr, '.');
        }
        size_t len;
        const uint8_t *data = qstr_data(pn_qstr(names[i]), &len);
        vstr_add_strn(&vstr, reinterpret_cast<const char *>(data), len);
    }
    qstr q = qstr_from_strn(vstr_str(&vstr), vstr_len(&vstr));
    vstr_clear(&vstr);
    return q;
}

// import a.b.c [as d]: the top-level module is stored under a; with `as`,
// the attributes lead to the innermost one, stored under d.
void compile_import_name(compiler_t *comp, om_parse_node_struct_t *pns) {
    om_parse_node_t pn_list = pns->nodes[0];
    om_parse_node_t *items;
    size_t n = om_parse_node_extract_list(&pn_list, OM_RULE_dotted_as_names, &items);
    emit_t *emit = comp->emit;
    for (size_t i = 0; i < n; i++) {
        om_parse_node_t pn_dotted = items[i];
        om_parse_node_t pn_alias = OM_PARSE_NODE_NULL;
        if (om_parse_node_is_struct_kind(items[i], OM_RULE_dotted_as_name)) {
            pn_dotted = om_parse_node_struct(items[i])->nodes[0];
            pn_alias = om_parse_node_struct(items[i])->nodes[1];
        }
        // IMPORT_NAME takes the level and the list of names from the stack. Level 0 makes the
        // import absolute, and None for the names makes it return the top-level package rather
        // than the innermost module.
        om_emit_bc_load_const_small_int(emit, 0);
        om_emit_bc_load_const_tok(emit, OM_TOKEN_KW_NONE);
        om_emit_bc_import(emit, dotted_name_qstr(pn_dotted), OM_EMIT_IMPORT_NAME);
        om_parse_node_t *names;
        size_t n_names = om_parse_node_extract_list(&pn_dotted, OM_RULE_dotted_name, &names);
        if (om_parse_node_is_null(pn_alias)) {
            compile_store_id(comp, pn_qstr(names[0]));
        } else {
            // Starts at 1 because the import has already left the module for names[0] on the
            // stack. `import a.b.c as d` loads attribute b, then c, and stores the result under d.
            for (size_t j = 1; j < n_names; j++) {
                om_emit_bc_attr(emit, pn_qstr(names[j]), OM_EMIT_ATTR_LOAD);
            }
            compile_store_id(comp, pn_qstr(pn_alias));
        }
    }
}

// Leading dots of a relative import: each period counts 1, an ellipsis 3.
static size_t count_dots(om_parse_node_t pn) {
    om_parse_node_t *dots;
    size_t n = om_parse_node_extract_list(&pn, OM_RULE_one_or_more_period_or_ellipsis, &dots);
    size_t level = 0;
    for (size_t i = 0; i < n; i++) {
        // The lexer joins three dots into one ellipsis token, so `from ....x` arrives as an
        // ellipsis and a period and gives 3 + 1 = 4.
        level += om_parse_node_is_token_kind(dots[i], OM_TOKEN_ELLIPSIS) ? 3 : 1;
    }
    return level;
}

// Emits one import of the module and then takes the wanted names from it. The level and the tuple
// of names go on the stack before IMPORT_NAME, which replaces them by the module.
void compile_import_from(compiler_t *comp, om_parse_node_struct_t *pns) {
    om_parse_node_t pn_from = pns->nodes[0];
    om_parse_node_t pn_import = pns->nodes[1];
    emit_t *emit = comp->emit;
    size_t level = 0;
    qstr module = OM_QSTR_;  // `from . import x` names no module
    // The source part has three shapes: dots with a name, dots alone, or a name alone. `from ..a
    // import b` gives level 2 and module a, `from . import b` gives level 1 and the empty name,
    // and `from a import b` keeps level 0.
    if (om_parse_node_is_struct_kind(pn_from, OM_RULE_import_from_2b)) {
        level = count_dots(om_parse_node_struct(pn_from)->nodes[0]);
        module = dotted_name_qstr(om_parse_node_struct(pn_from)->nodes[1]);
    } else if (om_parse_node_is_token(pn_from) ||
               om_parse_node_is_struct_kind(pn_from, OM_RULE_one_or_more_period_or_ellipsis)) {
        level = count_dots(pn_from);
    } else {
        module = dotted_name_qstr(pn_from);
    }

    if (om_parse_node_is_token_kind(pn_import, OM_TOKEN_OP_STAR)) {
        if (comp->scope_cur->kind != SCOPE_MODULE) {
            compile_syntax_error(comp, reinterpret_cast<om_parse_node_t>(pns),
                                 OM_ERROR_TEXT("import * not at module level"));
            return;
        }
        om_emit_bc_load_const_small_int(emit, static_cast<om_int_t>(level));
        om_emit_bc_load_const_str(emit, OM_QSTR__star_);
        om_emit_bc_build(emit, 1, OM_EMIT_BUILD_TUPLE);
        om_emit_bc_import(emit, module, OM_EMIT_IMPORT_NAME);
        // IMPORT_STAR uses up the module, so this path has no pop at its end, unlike the one for
        // single names.
        om_emit_bc_import(emit, OM_QSTRnull, OM_EMIT_IMPORT_STAR);
        return;
    }

    // import_as_name: NAME, alias or null.
    om_parse_node_t *items;
    size_t n = om_parse_node_extract_list(&pn_import, OM_RULE_import_as_names, &items);
    om_emit_bc_load_const_small_int(emit, static_cast<om_int_t>(level));
    for (size_t i = 0; i < n; i++) {
        // The original names go into the tuple, not the aliases, since the import looks them up in
        // the module. The aliases matter only for the stores below.
        om_emit_bc_load_const_str(emit, pn_qstr(om_parse_node_struct(items[i])->nodes[0]));
    }
    om_emit_bc_build(emit, n, OM_EMIT_BUILD_TUPLE);
    om_emit_bc_import(emit, module, OM_EMIT_IMPORT_NAME);
    for (size_t i = 0; i < n; i++) {
        om_parse_node_struct_t *item = om_parse_node_struct(items[i]);
        qstr name = pn_qstr(item->nodes[0]);
        // IMPORT_FROM leaves the module in place and pushes the attribute above it, so the same
        // module serves each name in turn. The pop after the loop drops it.
        om_emit_bc_import(emit, name, OM_EMIT_IMPORT_FROM);
        compile_store_id(comp, om_parse_node_is_null(item->nodes[1]) ? name : pn_qstr(item->nodes[1]));
    }
    om_emit_bc_pop_top(emit);
}

// ---- global and nonlocal -------------------------------------------------------------------------

void compile_declare_global(compiler_t *comp, om_parse_node_t pn, qstr qst) {
    bool added;
    id_info_t *id = scope_find_or_add_id(comp->scope_cur, qst, ID_INFO_KIND_GLOBAL_EXPLICIT, &added);
    if (!added && id->kind != ID_INFO_KIND_GLOBAL_EXPLICIT) {
        compile_syntax_error(comp, pn, OM_ERROR_TEXT("identifier redefined as global"));
        return;
    }
    id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
    id_info_t *module_id = scope_find_global(comp->scope_cur, qst);
    // The module's own entry is marked as well, so that both scopes agree on the kind. It is null
    // when the module scope has no entry for the name.
    if (module_id != nullptr) {
        module_id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
    }
}

// Binds qst to a variable of an enclosing function. The module scope has nothing around it to
// close over and is refused first. A name that is known here already is accepted only if it is
// free, which lets a repeated nonlocal pass.
void compile_declare_nonlocal(compiler_t *comp, om_parse_node_t pn, qstr qst) {
    if (comp->scope_cur->kind == SCOPE_MODULE) {
        compile_syntax_error(comp, pn, OM_ERROR_TEXT("can't declare nonlocal in outer code"));
        return;
    }
    bool added;
    id_info_t *id = scope_find_or_add_id(comp->scope_cur, qst, ID_INFO_KIND_UNDECIDED, &added);
    if (!added && id->kind != ID_INFO_KIND_FREE) {
        compile_syntax_error(comp, pn, OM_ERROR_TEXT("identifier redefined as nonlocal"));
        return;
    }
    // The entry was added undecided. This search of the enclosing scopes turns it into a free
    // variable when one of them binds the name; if the kind has not changed afterwards, there is
    // no such binding.
    scope_check_to_close_over(comp->scope_cur, id);
    if (id->kind != ID_INFO_KIND_FREE) {
        compile_syntax_error(comp, pn, OM_ERROR_TEXT("no binding for nonlocal found"));
    }
}

static void compile_global_nonlocal(compiler_t *comp, om_parse_node_struct_t *pns, bool is_global) {
    // The declarations only set the kinds kept in the scope, which later passes read. They produce
    // no bytecode, so once the scope pass is over there is nothing left to do.
    if (comp->pass != OM_PASS_SCOPE) {
        return;
    }
    om_parse_node_t pn_names = pns->nodes[0];
    om_parse_node_t *names;
    size_t n = om_parse_node_extract_list(&pn_names, OM_RULE_name_list, &names);
    auto pn = reinterpret_cast<om_parse_node_t>(pns);
    for (size_t i = 0; i < n; i++) {
        if (is_global) {
            compile_declare_global(comp, pn, pn_qstr(names[i]));
        } else {
            compile_declare_nonlocal(comp, pn, pn_qstr(names[i]));
        }
    }
}

void compile_global_stmt(compiler_t *comp, om_parse_node_struct_t *pns) { compile_global_nonlocal(comp, pns, true); }
void compile_nonlocal_stmt(compiler_t *comp, om_parse_node_struct_t *pns) { compile_global_nonlocal(comp, pns, false); }

// ---- assert and if ---------------------------------------------------------------------------------

void compile_assert_stmt(compiler_t *comp, om_parse_node_struct_t *pns) {
    unsigned l_end = comp_next_label(comp);
    // A true condition jumps past the whole raise, so the message expression is evaluated only
    // when the assertion fails.
    c_if_cond(comp, pns->nodes[0], true, l_end);
    om_emit_bc_load_global(comp->emit, OM_QSTR_AssertionError, OM_EMIT_GLOBAL_GLOBAL);
    if (!om_parse_node_is_null(pns->nodes[1])) {
        compile_node(comp, pns->nodes[1]);
        // With a message the exception is built by a call with one argument. Without one the class
        // itself stays on the stack and is raised as it is.
        om_emit_bc_call_function(comp->emit, 1, 0, 0);
    }
    om_emit_bc_raise_varargs(comp->emit, 1);
    om_emit_bc_label_assign(comp->emit, l_end);
}

// One branch of an if chain. Returns true when the condition is constant
// true: the branch ran without a test and ends the chain.
static bool compile_if_branch(compiler_t *comp, om_parse_node_t cond, om_parse_node_t body, bool jump_to_done,
                              unsigned l_done) {
    // The body of a constant false branch is not compiled; false tells the caller to go on with
    // the next branch.
    if (om_parse_node_is_const_false(cond)) {
        return false;
    }
    if (om_parse_node_is_const_true(cond)) {
        compile_node(comp, body);
        return true;
    }
    unsigned l_fail = comp_next_label(comp);
    c_if_cond(comp, cond, false, l_fail);
    compile_node(comp, body);
    // Without a further branch the end of the body already falls through to the end of the chain,
    // so the jump would lead to the next instruction and is left out.
    if (jump_to_done) {
        om_emit_bc_jump(comp->emit, l_done);
    }
    om_emit_bc_label_assign(comp->emit, l_fail);
    return false;
}

// if_stmt: condition, suite, elif list (if_stmt_elif or a list of them), else suite.
void compile_if_stmt(compiler_t *comp, om_parse_node_struct_t *pns) {
    unsigned l_done = comp_next_label(comp);
    om_parse_node_t pn_elifs = pns->nodes[2];
    om_parse_node_t *elifs;
    size_t n_elif = om_parse_node_extract_list(&pn_elifs, OM_RULE_if_stmt_elif_list, &elifs);
    bool has_more = n_elif > 0 || !om_parse_node_is_null(pns->nodes[3]);
    // A constant true condition here drops the elif and else parts altogether. In the loop below
    // it ends the chain in the same way: for `if a: p elif True: q else: r`, r is never compiled.
    if (!compile_if_branch(comp, pns->nodes[0], pns->nodes[1], has_more, l_done)) {
        bool ended = false;
        for (size_t i = 0; i < n_elif && !ended; i++) {
            om_parse_node_struct_t *elif = om_parse_node_struct(elifs[i]);
            ended = compile_if_branch(comp, elif->nodes[0], elif->nodes[1], true, l_done);
        }
        if (!ended) {
            compile_node(comp, pns->nodes[3]);
        }
    }
    om_emit_bc_label_assign(comp->emit, l_done);
}

// ---- Loops ------------------------------------------------------------------------------------------

// The labels of the enclosing loop, saved while an inner loop is compiled.
struct loop_saved_t {
    // These three belong together: a jump to a label is right only with the exception level at
    // which that label's loop began.
    uint16_t break_label;
    uint16_t continue_label;
    size_t except_level;
};

// Makes the new loop the target of break and continue and hands back the outer one. The caller
// must give the result to loop_end before it compiles the else suite, since a break there belongs
// to the outer loop. Nesting needs no stack of its own, because each compile function holds its
// saved copy in a local.
static loop_saved_t loop_begin(compiler_t *comp, unsigned break_label, unsigned continue_label) {
    loop_saved_t saved = {comp->break_label, comp->continue_label, comp->break_continue_except_level};
    comp->break_label = static_cast<uint16_t>(break_label);
    comp->continue_label = static_cast<uint16_t>(continue_label);
    comp->break_continue_except_level = comp->cur_except_level;
    return saved;
}

static void loop_end(compiler_t *comp, const loop_saved_t &saved) {
    comp->break_label = saved.break_label;
    comp->continue_label = saved.continue_label;
    comp->break_continue_except_level = saved.except_level;
}

// while_stmt: condition, suite, else suite.
void compile_while_stmt(compiler_t *comp, om_parse_node_struct_t *pns) {
    unsigned l_break = comp_next_label(comp);
    unsigned l_continue = comp_next_label(comp);
    loop_saved_t saved = loop_begin(comp, l_break, l_continue);
    om_parse_node_t cond = pns->nodes[0];
    // With a constant false condition the body is not compiled and only the else suite remains.
    if (!om_parse_node_is_const_false(cond)) {
        unsigned l_top = comp_next_label(comp);
        if (!om_parse_node_is_const_true(cond)) {
            // A constant true condition needs no first test, so the code falls straight into the
            // body.
            om_emit_bc_jump(comp->emit, l_continue);
        }
        om_emit_bc_label_assign(comp->emit, l_top);
        compile_node(comp, pns->nodes[1]);
        om_emit_bc_label_assign(comp->emit, l_continue);
        c_if_cond(comp, cond, true, l_top);
    }
    loop_end(comp, saved);
    compile_node(comp, pns->nodes[2]);
    om_emit_bc_label_assign(comp->emit, l_break);
}

// The counting form applies to `for name in range(...)` with one to three
// plain arguments, the third a non-zero small-int constant.
static bool range_loop_args(om_parse_node_struct_t *pns, om_parse_node_t *start, om_parse_node_t *end,
                            om_int_t *step) {
    if (!om_parse_node_is_id(pns->nodes[0])) {
        return false;
    }
    // The iterable must be the name range with its call parentheses directly behind it. Other
    // shapes need a real object to iterate over.
    om_parse_node_struct_t *call = pn_struct_of(pns->nodes[1], OM_RULE_atom_expr_normal);
    if (call == nullptr || !pn_is_id(call->nodes[0], OM_QSTR_range)) {
        return false;
    }
    om_parse_node_struct_t *paren = pn_struct_of(call->nodes[1], OM_RULE_trailer_paren);
    if (paren == nullptr) {
        return false;
    }
    om_parse_node_t pn_args = paren->nodes[0];
    om_parse_node_t *args;
    size_t n = om_parse_node_extract_list(&pn_args, OM_RULE_arglist, &args);
    if (n < 1 || n > 3) {
        return false;
    }
    for (size_t i = 0; i < n; i++) {
        // Starred and keyword arguments are settled only by a real call, so they rule out the
        // counting form.
        if (om_parse_node_is_struct_kind(args[i], OM_RULE_arglist_star) ||
            om_parse_node_is_struct_kind(args[i], OM_RULE_arglist_dbl_star) ||
            om_parse_node_is_struct_kind(args[i], OM_RULE_argument)) {
            return false;
        }
    }
    *start = n == 1 ? om_parse_node_new_small_int(0) : args[0];
    *end = n == 1 ? args[0] : args[1];
    *step = 1;
    if (n == 3) {
        // The sign of the step chooses the comparison at compile time, hence the need for a
        // constant. Zero is left to the real range(), which raises the error for it.
        if (!om_parse_node_is_small_int(args[2]) || om_parse_node_leaf_small_int(args[2]) == 0) {
            return false;
        }
        *step = om_parse_node_leaf_small_int(args[2]);
    }
    return true;
}

// The counting loop keeps the current value (and the end, unless it is a
// constant) on the stack instead of an iterator.
static void compile_for_range(compiler_t *comp, om_parse_node_struct_t *pns, om_parse_node_t pn_start,
                              om_parse_node_t pn_end, om_int_t step) {
    emit_t *emit = comp->emit;
    unsigned l_break = comp_next_label(comp);
    unsigned l_continue = comp_next_label(comp);
    loop_saved_t saved = loop_begin(comp, l_break, l_continue);
    unsigned l_top = comp_next_label(comp);
    unsigned l_test = comp_next_label(comp);
    // A constant end is loaded afresh for each test. Another end expression must run only once, so
    // its value is kept on the stack below the counter.
    bool end_on_stack = !om_parse_node_is_small_int(pn_end);
    int n_kept = end_on_stack ? 2 : 1;

    // Start is evaluated before end, as range() would.
    compile_node(comp, pn_start);
    if (end_on_stack) {
        compile_node(comp, pn_end);
        // The counter has to be on top, so [start, end] becomes [end, start]. From here to the end
        // of the loop the layout is [end, current], or just [current] with a constant end.
        om_emit_bc_rot_two(emit);
    }
    // Testing before the first round keeps an empty range from running the body or binding the
    // target.
    om_emit_bc_jump(emit, l_test);
    om_emit_bc_label_assign(emit, l_top);
    // The target gets a copy, so an assignment to it in the body does not disturb the count. After
    // `for i in range(3)` the counter has reached 3 while i is still 2.
    om_emit_bc_dup_top(emit);
    c_assign(comp, pns->nodes[0]);
    compile_node(comp, pns->nodes[2]);
    om_emit_bc_label_assign(emit, l_continue);
    // Continue lands here and not at the test, so that the step is still added. For range(1, 6, 2)
    // the counter runs 1, 3, 5, and 7 fails the test against 6.
    om_emit_bc_load_const_small_int(emit, step);
    om_emit_bc_binary_op(emit, OM_BINARY_OP_INPLACE_ADD);
    om_emit_bc_label_assign(emit, l_test);
    if (end_on_stack) {
        // [end, cur] becomes [end, cur, end, cur], then [end, cur, cur, end]. The comparison uses
        // up the upper pair and leaves the kept values as they were.
        om_emit_bc_dup_top_two(emit);
        om_emit_bc_rot_two(emit);
    } else {
        om_emit_bc_dup_top(emit);
        compile_node(comp, pn_end);
    }
    // A negative step counts down, so the test turns round: range(5, 0, -2) runs while the counter
    // is above 0, giving 5, 3, 1.
    om_emit_bc_binary_op(emit, step >= 0 ? OM_BINARY_OP_LESS : OM_BINARY_OP_MORE);
    om_emit_bc_pop_jump_if(emit, true, l_top);
    loop_end(comp, saved);

    // The else part runs without the loop's values, since it may break or
    // continue an outer loop.
    unsigned l_end = 0;
    bool has_else = !om_parse_node_is_null(pns->nodes[3]);
    if (has_else) {
        for (int i = 0; i < n_kept; i++) {
            om_emit_bc_pop_top(emit);
        }
        compile_node(comp, pns->nodes[3]);
        l_end = comp_next_label(comp);
        om_emit_bc_jump(emit, l_end);
        // The kept values were popped before the else suite, but a break arrives at l_break with
        // them still on the stack. The count is raised again to match that path.
        om_emit_bc_adjust_stack_size(emit, n_kept);
    }
    om_emit_bc_label_assign(emit, l_break);
    // Reached by a break and, when there is no else, also by the loop running out. Both come with
    // n_kept values to drop. The path through the else suite has dropped them already and joins at
    // l_end.
    for (int i = 0; i < n_kept; i++) {
        om_emit_bc_pop_top(emit);
    }
    if (has_else) {
        om_emit_bc_label_assign(emit, l_end);
    }
}

// for_stmt: target, iterable, suite, else suite.
void compile_for_stmt(compiler_t *comp, om_parse_node_struct_t *pns) {
    om_parse_node_t pn_start, pn_end;
    om_int_t step;
    if (range_loop_args(pns, &pn_start, &pn_end, &step)) {
        compile_for_range(comp, pns, pn_start, pn_end, step);
        return;
    }
    emit_t *emit = comp->emit;
    unsigned l_break = comp_next_label(comp);
    unsigned l_continue = comp_next_label(comp);
    // A break must also drop the iterator's four slots.
    loop_saved_t saved = loop_begin(comp, l_break | OM_EMIT_BREAK_FROM_FOR, l_continue);
    unsigned l_exit = comp_next_label(comp);
    compile_node(comp, pns->nodes[1]);
    om_emit_bc_get_iter(emit, true);
    om_emit_bc_label_assign(emit, l_continue);
    om_emit_bc_for_iter(emit, l_exit);
    c_assign(comp, pns->nodes[0]);
    compile_node(comp, pns->nodes[2]);
    om_emit_bc_jump(emit, l_continue);
    om_emit_bc_label_assign(emit, l_exit);
    // Settles the stack for the exhausted iterator. It comes before the else suite, which thus
    // runs without the iterator; a break skips both and lands on l_break.
    om_emit_bc_for_iter_end(emit);
    loop_end(comp, saved);
    compile_node(comp, pns->nodes[3]);
    om_emit_bc_label_assign(emit, l_break);
}

// ---- try ------------------------------------------------------------------------------------------------

// From the finally label on: entered with one word (None or the exception) or
// two (an unwind or return marker and its payload); END_FINALLY decides.
static void compile_finally_block(compiler_t *comp, unsigned l_finally, om_parse_node_t pn_body) {
    emit_t *emit = comp->emit;
    om_emit_bc_label_assign(emit, l_finally);
    // One word is already counted at this point. Counting the second keeps the stack limit high
    // enough for the larger case while the body runs, and it is taken off again before
    // END_FINALLY.
    om_emit_bc_adjust_stack_size(emit, 1);
    compile_node(comp, pn_body);
    om_emit_bc_adjust_stack_size(emit, -1);
    om_emit_bc_end_finally(emit);
    compile_decrease_except_level(comp);
}

// One except clause with a type; on no match it jumps to l_next with the
// exception still on the stack.
static void compile_except_clause(compiler_t *comp, om_parse_node_t pn_type, om_parse_node_t pn_body,
                                  unsigned l_next) {
    emit_t *emit = comp->emit;
    qstr name = OM_QSTRnull;
    if (om_parse_node_is_struct_kind(pn_type, OM_RULE_try_stmt_as_name)) {
        name = pn_qstr(om_parse_node_struct(pn_type)->nodes[1]);
        pn_type = om_parse_node_struct(pn_type)->nodes[0];
    }
    // The match uses up its operand, so it works on a copy. The original is needed by the clause's
    // name, or by the next clause if the types differ.
    om_emit_bc_dup_top(emit);
    compile_node(comp, pn_type);
    om_emit_bc_binary_op(emit, OM_BINARY_OP_EXCEPTION_MATCH);
    om_emit_bc_pop_jump_if(emit, false, l_next);
    if (name == OM_QSTRnull) {
        om_emit_bc_pop_top(emit);
        compile_node(comp, pn_body);
        return;
    }
    // except E as name: name is unbound again after the clause, however it ends.
    compile_store_id(comp, name);
    unsigned l_finally = comp_next_label(comp);
    // The body gets a finally block of its own, so the name is also cleared when the body raises,
    // returns or jumps out of a loop.
    om_emit_bc_setup_block(emit, l_finally, OM_EMIT_SETUP_BLOCK_FINALLY);
    compile_increase_except_level(comp, pn_body);
    compile_node(comp, pn_body);
    // None tells END_FINALLY that the body ended normally and there is nothing to resume.
    om_emit_bc_load_const_tok(emit, OM_TOKEN_KW_NONE);
    om_emit_bc_label_assign(emit, l_finally);
    om_emit_bc_adjust_stack_size(emit, 1);
    // The name is bound to None before it is deleted, because the body may have run `del name`
    // itself, and deleting an unbound name would raise.
    om_emit_bc_load_const_tok(emit, OM_TOKEN_KW_NONE);
    compile_store_id(comp, name);
    compile_delete_id(comp, name);
    om_emit_bc_adjust_stack_size(emit, -1);
    om_emit_bc_end_finally(emit);
    compile_decrease_except_level(comp);
}

// The order in the code is body, handlers, else. A body that ends normally jumps over the handlers
// to l_else. In the handler the clauses are tried in turn with the exception on the stack, and a
// clause that ran jumps to l_end, past the else suite.
static void compile_try_except(compiler_t *comp, om_parse_node_t pn_body, size_t n_except,
                               om_parse_node_t *excepts, om_parse_node_t pn_else) {
    emit_t *emit = comp->emit;
    unsigned l_handler = comp_next_label(comp);
    unsigned l_else = comp_next_label(comp);
    om_emit_bc_setup_block(emit, l_handler, OM_EMIT_SETUP_BLOCK_EXCEPT);
    compile_increase_except_level(comp, pn_body);
    compile_node(comp, pn_body);
    // Takes the block off before the else suite runs, so an exception raised there does not reach
    // these clauses.
    om_emit_bc_pop_except_jump(emit, l_else);

    om_emit_bc_label_assign(emit, l_handler);
    om_emit_bc_start_except_handler(emit);
    unsigned l_end = comp_next_label(comp);
    for (size_t i = 0; i < n_except; i++) {
        // try_stmt_except: type part (or null for a bare except), suite.
        om_parse_node_struct_t *clause = om_parse_node_struct(excepts[i]);
        if (om_parse_node_is_null(clause->nodes[0])) {
            // A bare except matches everything, so clauses after it could not be reached.
            // Compiling stops at the error with the rest of the statement not emitted.
            if (i + 1 < n_except) {
                compile_syntax_error(comp, excepts[i], OM_ERROR_TEXT("default 'except' must be last"));
                return;
            }
            om_emit_bc_pop_top(emit);
            compile_node(comp, clause->nodes[1]);
            om_emit_bc_pop_except_jump(emit, l_end);
        } else {
            unsigned l_next = comp_next_label(comp);
            compile_except_clause(comp, clause->nodes[0], clause->nodes[1], l_next);
            om_emit_bc_pop_except_jump(emit, l_end);
            om_emit_bc_label_assign(emit, l_next);
        }
        // Whatever comes next starts with the exception on the stack again.
        om_emit_bc_adjust_stack_size(emit, 1);
    }
    // The exception left by the last failed match is what END_FINALLY raises here.
    om_emit_bc_end_finally(emit);  // no clause matched: re-raise
    om_emit_bc_end_except_handler(emit);
    compile_decrease_except_level(comp);

    om_emit_bc_label_assign(emit, l_else);
    compile_node(comp, pn_else);
    om_emit_bc_label_assign(emit, l_end);
}

// The except clauses are compiled inside the finally block. The finally suite thus runs after the
// body, the handlers and the else suite alike, and also when one of those raises.
static void compile_try_finally(compiler_t *comp, om_parse_node_t pn_body, size_t n_except,
                                om_parse_node_t *excepts, om_parse_node_t pn_else, om_parse_node_t pn_finally) {
    emit_t *emit = comp->emit;
    unsigned l_finally = comp_next_label(comp);
    om_emit_bc_setup_block(emit, l_finally, OM_EMIT_SETUP_BLOCK_FINALLY);
    compile_increase_except_level(comp, pn_body);
    if (n_except == 0) {
        compile_node(comp, pn_body);
    } else {
        compile_try_except(comp, pn_body, n_except, excepts, pn_else);
    }
    // Reached when the protected part ends normally; None makes END_FINALLY carry on after the
    // suite.
    om_emit_bc_load_const_tok(emit, OM_TOKEN_KW_NONE);
    compile_finally_block(comp, l_finally, pn_finally);
}

// try_stmt: suite, then try_stmt_finally, one or more except clauses, or
// try_stmt_except_and_more (excepts, else, finally).
void compile_try_stmt(compiler_t *comp, om_parse_node_struct_t *pns) {
    om_parse_node_t pn_body = pns->nodes[0];
    om_parse_node_t pn_rest = pns->nodes[1];
    // The second node decides the form by its own kind. In the default case it is the clause, or
    // the list of clauses, itself, so pn_rest is split up and not a child of it.
    om_parse_node_struct_t *rest = om_parse_node_struct(pn_rest);
    om_parse_node_t *excepts;
    switch (om_parse_node_struct_kind(rest)) {
        case OM_RULE_try_stmt_finally:
            compile_try_finally(comp, pn_body, 0, nullptr, OM_PARSE_NODE_NULL, rest->nodes[0]);
            return;
        case OM_RULE_try_stmt_except_and_more: {
            om_parse_node_t pn_excepts = rest->nodes[0];
            size_t n = om_parse_node_extract_list(&pn_excepts, OM_RULE_try_stmt_except_list, &excepts);
            om_parse_node_t pn_finally = rest->nodes[2];
            // Only a finally suite needs the outer block; else alone is handled by
            // compile_try_except.
            if (om_parse_node_is_null(pn_finally)) {
                compile_try_except(comp, pn_body, n, excepts, rest->nodes[1]);
            } else {
                compile_try_finally(comp, pn_body, n, excepts, rest->nodes[1],
                                    om_parse_node_struct(pn_finally)->nodes[0]);
            }
            return;
        }
        default: {
            size_t n = om_parse_node_extract_list(&pn_rest, OM_RULE_try_stmt_except_list, &excepts);
            compile_try_except(comp, pn_body, n, excepts, OM_PARSE_NODE_NULL);
            return;
        }
    }
}

// ---- with --------------------------------------------------------------------------------------------

// A with_item: the context expression and the target (or null).
static void with_item_parts(om_parse_node_t pn, om_parse_node_t *expr, om_parse_node_t *target) {
    if (om_parse_node_is_struct_kind(pn, OM_RULE_with_item)) {
        *expr = om_parse_node_struct(pn)->nodes[0];
        *target = om_parse_node_struct(pn)->nodes[1];
    } else {
        *expr = pn;
        *target = OM_PARSE_NODE_NULL;
    }
}

static void store_or_pop(compiler_t *comp, om_parse_node_t target) {
    if (om_parse_node_is_null(target)) {
        om_emit_bc_pop_top(comp->emit);
    } else {
        c_assign(comp, target);
    }
}

// Items are entered in order and exited innermost first.
static void compile_with_items(compiler_t *comp, om_parse_node_t *items, size_t n, om_parse_node_t body) {
    // Each call handles the first item and wraps the others, so `with a, b:` becomes a with for a
    // whose body is a with for b. When the items run out, the real body is compiled.
    if (n == 0) {
        compile_node(comp, body);
        return;
    }
    emit_t *emit = comp->emit;
    om_parse_node_t expr, target;
    with_item_parts(items[0], &expr, &target);
    unsigned l_cleanup = comp_next_label(comp);
    compile_node(comp, expr);
    // The context expression is evaluated before the block exists, so a failure in it does not run
    // the cleanup. The target is stored after this, inside the block, so a failing store does.
    om_emit_bc_setup_block(emit, l_cleanup, OM_EMIT_SETUP_BLOCK_WITH);
    compile_increase_except_level(comp, items[0]);
    store_or_pop(comp, target);
    compile_with_items(comp, items + 1, n - 1, body);
    om_emit_bc_with_cleanup(emit, l_cleanup);
    om_emit_bc_end_finally(emit);
    compile_decrease_except_level(comp);
}

// with_stmt: with_stmt_list (or one with_item), suite.
void compile_with_stmt(compiler_t *comp, om_parse_node_struct_t *pns) {
    om_parse_node_t pn_items = pns->nodes[0];
    om_parse_node_t *items;
    size_t n = om_parse_node_extract_list(&pn_items, OM_RULE_with_stmt_list, &items);
    compile_with_items(comp, items, n, pns->nodes[1]);
}

// ---- async for and async with -----------------------------------------------------------------------

static void call_method_0(compiler_t *comp, qstr name) {
    // Replaces the object on top of the stack with the result of calling its method without
    // arguments.
    om_emit_bc_load_method(comp->emit, name, false);
    om_emit_bc_call_method(comp->emit, 0, 0, 0);
}

// __aexit__(None, None, None) of the manager on top, awaited, result dropped.
static void compile_aexit_no_exception(compiler_t *comp) {
    emit_t *emit = comp->emit;
    // The manager is used up by the call, so after the pop the stack is one word lower than on
    // entry.
    om_emit_bc_load_method(emit, OM_QSTR___aexit__, false);
    for (int i = 0; i < 3; i++) {
        om_emit_bc_load_const_tok(emit, OM_TOKEN_KW_NONE);
    }
    om_emit_bc_call_method(emit, 3, 0, 0);
    compile_await_top(comp);
    om_emit_bc_pop_top(emit);
}

// With [mgr, exc]: exc is re-raised unless mgr.__aexit__(type, exc, None),
// awaited, is true; then the exception is replaced by None.
static void compile_aexit_with_exception(compiler_t *comp, unsigned l_reraise) {
    emit_t *emit = comp->emit;
    // [mgr, exc] grows to [mgr, exc, exc], and ROT_THREE makes it [exc, mgr, exc]. The lowest copy
    // stays under the call so that the exception can still be raised afterwards.
    om_emit_bc_dup_top(emit);
    om_emit_bc_rot_three(emit);
    om_emit_bc_rot_two(emit);  // [exc, exc, mgr]
    // Loaded as an attribute, the bound method is a single word, so ROT_TWO can swap it with the
    // exception. This goes from [exc, exc, aexit] to [exc, aexit, exc].
    om_emit_bc_attr(emit, OM_QSTR___aexit__, OM_EMIT_ATTR_LOAD);
    om_emit_bc_rot_two(emit);
    om_emit_bc_dup_top(emit);
    om_emit_bc_attr(emit, OM_QSTR___class__, OM_EMIT_ATTR_LOAD);
    om_emit_bc_rot_two(emit);
    om_emit_bc_load_const_tok(emit, OM_TOKEN_KW_NONE);  // [exc, aexit, type, exc, None]
    om_emit_bc_call_function(emit, 3, 0, 0);
    compile_await_top(comp);
    // Both ways reach l_reraise with one word: the exception if the result was false, or the None
    // that replaces it if it was true. END_FINALLY raises the first and passes over the second.
    om_emit_bc_pop_jump_if(emit, false, l_reraise);
    om_emit_bc_pop_top(emit);
    om_emit_bc_load_const_tok(emit, OM_TOKEN_KW_NONE);
    om_emit_bc_label_assign(emit, l_reraise);
    om_emit_bc_end_finally(emit);
}

// The manager stays on the stack below the body. Leaving the body normally
// drops the finally entry first, so that an exception from __aexit__ is not
// caught by its own block.
static void compile_async_with_items(compiler_t *comp, om_parse_node_t *items, size_t n, om_parse_node_t body) {
    if (n == 0) {
        compile_node(comp, body);
        return;
    }
    emit_t *emit = comp->emit;
    om_parse_node_t expr, target;
    with_item_parts(items[0], &expr, &target);
    unsigned l_finally = comp_next_label(comp);
    unsigned l_exc = comp_next_label(comp);
    unsigned l_reraise = comp_next_label(comp);
    unsigned l_no_exc = comp_next_label(comp);
    unsigned l_end = comp_next_label(comp);

    compile_node(comp, expr);
    // __aenter__ uses up one reference to the manager; the other stays for __aexit__.
    om_emit_bc_dup_top(emit);
    call_method_0(comp, OM_QSTR___aenter__);
    compile_await_top(comp);
    store_or_pop(comp, target);
    // The block opens only after __aenter__ has been awaited, so when entering fails __aexit__ is
    // not called.
    om_emit_bc_setup_block(emit, l_finally, OM_EMIT_SETUP_BLOCK_FINALLY);
    compile_increase_except_level(comp, items[0]);
    compile_async_with_items(comp, items + 1, n - 1, body);
    om_emit_bc_pop_except_jump(emit, l_no_exc);

    // Entered by an exception [mgr, exc], or by a return or unwinding jump
    // [mgr, payload, marker].
    om_emit_bc_label_assign(emit, l_finally);
    // The code above left only the manager counted, while this label is reached with at least one
    // more word.
    om_emit_bc_adjust_stack_size(emit, 1);
    om_emit_bc_dup_top(emit);
    om_emit_bc_load_global(emit, OM_QSTR_BaseException, OM_EMIT_GLOBAL_GLOBAL);
    // An exception and a marker are told apart by what is on top: a marker is no instance of
    // BaseException and does not match. The test works on a copy, so the word is still there
    // afterwards.
    om_emit_bc_binary_op(emit, OM_BINARY_OP_EXCEPTION_MATCH);
    om_emit_bc_pop_jump_if(emit, true, l_exc);
    // Now the second word of [mgr, payload, marker] is known to be there and is counted.
    om_emit_bc_adjust_stack_size(emit, 1);
    // The first rotation gives [marker, mgr, payload], the second [payload, marker, mgr]. The
    // manager is then on top for __aexit__, and the pair lies below it in the order END_FINALLY
    // expects.
    om_emit_bc_rot_three(emit);
    om_emit_bc_rot_three(emit);  // [payload, marker, mgr]
    compile_aexit_no_exception(comp);
    om_emit_bc_end_finally(emit);  // the return or jump goes on

    om_emit_bc_label_assign(emit, l_exc);
    // Back to [mgr, exc]: END_FINALLY above took one word off the count, but this label is reached
    // from the match test, before that.
    om_emit_bc_adjust_stack_size(emit, 1);
    compile_aexit_with_exception(comp, l_reraise);
    compile_decrease_except_level(comp);
    om_emit_bc_jump(emit, l_end);

    om_emit_bc_label_assign(emit, l_no_exc);
    // The normal path arrives with just the manager, which the exception path above has already
    // used up.
    om_emit_bc_adjust_stack_size(emit, 1);
    compile_aexit_no_exception(comp);
    om_emit_bc_label_assign(emit, l_end);
}

// async for: __aiter__ once, then __anext__ awaited each round until it
// raises StopAsyncIteration. The iterator is one word on the stack.
static void compile_async_for(compiler_t *comp, om_parse_node_struct_t *pns) {
    emit_t *emit = comp->emit;
    unsigned l_break = comp_next_label(comp);
    unsigned l_continue = comp_next_label(comp);
    // Unlike compile_for_stmt, no OM_EMIT_BREAK_FROM_FOR is added to the label, since the iterator
    // here is one plain word and not four slots.
    loop_saved_t saved = loop_begin(comp, l_break, l_continue);
    unsigned l_handler = comp_next_label(comp);
    unsigned l_reraise = comp_next_label(comp);
    unsigned l_body = comp_next_label(comp);
    unsigned l_else = comp_next_label(comp);

    compile_node(comp, pns->nodes[1]);
    call_method_0(comp, OM_QSTR___aiter__);
    om_emit_bc_label_assign(emit, l_continue);
    // The block is opened anew each round and covers fetching the item and storing it. It is left
    // before the body, so a StopAsyncIteration raised by the body is not taken for the end of the
    // loop.
    om_emit_bc_setup_block(emit, l_handler, OM_EMIT_SETUP_BLOCK_EXCEPT);
    compile_increase_except_level(comp, reinterpret_cast<om_parse_node_t>(pns));
    // __anext__ uses up its object, so it works on a copy and the iterator stays for the next
    // round.
    om_emit_bc_dup_top(emit);
    call_method_0(comp, OM_QSTR___anext__);
    compile_await_top(comp);
    c_assign(comp, pns->nodes[0]);
    om_emit_bc_pop_except_jump(emit, l_body);

    om_emit_bc_label_assign(emit, l_handler);
    om_emit_bc_start_except_handler(emit);
    om_emit_bc_dup_top(emit);
    om_emit_bc_load_global(emit, OM_QSTR_StopAsyncIteration, OM_EMIT_GLOBAL_GLOBAL);
    om_emit_bc_binary_op(emit, OM_BINARY_OP_EXCEPTION_MATCH);
    om_emit_bc_pop_jump_if(emit, false, l_reraise);
    // The expected end: the exception is dropped and the loop goes to its else suite.
    om_emit_bc_pop_top(emit);
    om_emit_bc_pop_except_jump(emit, l_else);
    om_emit_bc_label_assign(emit, l_reraise);
    // The matching path has popped the exception, but a jump to this label comes with it still on
    // the stack, ready to be raised again.
    om_emit_bc_adjust_stack_size(emit, 1);
    om_emit_bc_end_finally(emit);
    om_emit_bc_end_except_handler(emit);
    compile_decrease_except_level(comp);

    om_emit_bc_label_assign(emit, l_body);
    compile_node(comp, pns->nodes[2]);
    om_emit_bc_jump(emit, l_continue);
    loop_end(comp, saved);
    om_emit_bc_label_assign(emit, l_else);
    compile_node(comp, pns->nodes[3]);
    om_emit_bc_label_assign(emit, l_break);
    om_emit_bc_pop_top(emit);
}

// async_stmt: a funcdef, with_stmt or for_stmt after `async`.
void compile_async_stmt(compiler_t *comp, om_parse_node_struct_t *pns) {
    om_parse_node_struct_t *inner = om_parse_node_struct(pns->nodes[0]);
    om_parse_rule_t kind = om_parse_node_struct_kind(inner);
    // An async def may stand in any scope, so it is passed on before the check that concerns only
    // for and with.
    if (kind == OM_RULE_funcdef) {
        compile_async_funcdef(comp, inner);
        return;
    }
    // Both forms await, which suspends the running function, so the scope must be one that can be
    // suspended; that is what the generator flag shows.
    if (!(comp->scope_cur->scope_flags & SCOPE_FLAG_GENERATOR)) {
        compile_syntax_error(comp, reinterpret_cast<om_parse_node_t>(pns),
                             OM_ERROR_TEXT("async for/with outside async function"));
        return;
    }
    if (kind == OM_RULE_with_stmt) {
        om_parse_node_t pn_items = inner->nodes[0];
        om_parse_node_t *items;
        size_t n = om_parse_node_extract_list(&pn_items, OM_RULE_with_stmt_list, &items);
        compile_async_with_items(comp, items, n, inner->nodes[1]);
    } else {
        compile_async_for(comp, inner);
    }
}
