// py/compiler.h: the compiler's state and the functions its three files
// share: compile.cpp (driver, scopes, definitions), compile_stmt.cpp
// (statements) and compile_expr.cpp (expressions and the node dispatcher).
//
// Every compile function runs in all four passes with the same walk, so that
// labels and child numbers come out the same in each. Errors found in the
// tree are found in the scope pass already (it walks everything the later
// passes do); the first one is kept and compilation stops after that pass.
#pragma once

#include "py/compile.h"
#include "py/emit.h"
#include "supervisor/translate.h"

constexpr uint16_t COMP_NO_LABEL = 0xffff;  // no enclosing loop

// The deepest nesting of exception blocks that UNWIND_JUMP can leave.
constexpr size_t COMP_EXCEPT_LEVEL_MAX = OM_BC_UNWIND_DEPTH_MASK;

struct compiler_t {
    bool is_repl;
    om_pass_kind_t pass;
    om_obj_t compile_error;  // the first error, or null
    size_t compile_error_line;
    unsigned next_label;
    uint16_t break_label;     // bit 15: the loop is a for over an iterator
    uint16_t continue_label;
    size_t cur_except_level;
    size_t break_continue_except_level;
    scope_t *scope_head;
    scope_t *scope_tail;
    scope_t *scope_cur;
    emit_t *emit;
    om_emit_common_t emit_common;
    size_t cur_line;  // line of the last struct node compiled, for errors
};

// ---- compile.cpp -------------------------------------------------------------------

void compile_syntax_error(compiler_t *comp, om_parse_node_t pn, om_rom_error_text_t msg);
unsigned comp_next_label(compiler_t *comp);
void compile_increase_except_level(compiler_t *comp, om_parse_node_t pn);
void compile_decrease_except_level(compiler_t *comp);
// Creates a scope over pn in the scope pass and keeps it in the spare slot
// holder->nodes[slot]; later passes read it back from there.
scope_t *compile_scope_for_node(compiler_t *comp, scope_kind_t kind, om_parse_node_t pn,
                                om_parse_node_struct_t *holder, size_t slot, uint8_t emit_options);
// Pushes the function (or closure) for `scope` with the defaults already on the stack.
void compile_make_function(compiler_t *comp, scope_t *scope, size_t n_pos_defaults, size_t n_kw_defaults);

void compile_funcdef(compiler_t *comp, om_parse_node_struct_t *pns);
void compile_lambdef(compiler_t *comp, om_parse_node_struct_t *pns);
void compile_classdef(compiler_t *comp, om_parse_node_struct_t *pns);
void compile_decorated(compiler_t *comp, om_parse_node_struct_t *pns);
// `async def` (pns is the funcdef).
void compile_async_funcdef(compiler_t *comp, om_parse_node_struct_t *pns);

// ---- compile_stmt.cpp --------------------------------------------------------------

void compile_expr_stmt(compiler_t *comp, om_parse_node_struct_t *pns);
void compile_del_stmt(compiler_t *comp, om_parse_node_struct_t *pns);
void compile_break_stmt(compiler_t *comp, om_parse_node_struct_t *pns);
void compile_continue_stmt(compiler_t *comp, om_parse_node_struct_t *pns);
void compile_return_stmt(compiler_t *comp, om_parse_node_struct_t *pns);
void compile_yield_stmt(compiler_t *comp, om_parse_node_struct_t *pns);
void compile_raise_stmt(compiler_t *comp, om_parse_node_struct_t *pns);
void compile_import_name(compiler_t *comp, om_parse_node_struct_t *pns);
void compile_import_from(compiler_t *comp, om_parse_node_struct_t *pns);
void compile_global_stmt(compiler_t *comp, om_parse_node_struct_t *pns);
void compile_nonlocal_stmt(compiler_t *comp, om_parse_node_struct_t *pns);
void compile_assert_stmt(compiler_t *comp, om_parse_node_struct_t *pns);
void compile_async_stmt(compiler_t *comp, om_parse_node_struct_t *pns);
void compile_if_stmt(compiler_t *comp, om_parse_node_struct_t *pns);
void compile_while_stmt(compiler_t *comp, om_parse_node_struct_t *pns);
void compile_for_stmt(compiler_t *comp, om_parse_node_struct_t *pns);
void compile_try_stmt(compiler_t *comp, om_parse_node_struct_t *pns);
void compile_with_stmt(compiler_t *comp, om_parse_node_struct_t *pns);
// `global qst` and `nonlocal qst` in the current scope (scope pass only);
// errors are reported at pn.
void compile_declare_global(compiler_t *comp, om_parse_node_t pn, qstr qst);
void compile_declare_nonlocal(compiler_t *comp, om_parse_node_t pn, qstr qst);

// Stores the value on top of the stack into a target.
void c_assign(compiler_t *comp, om_parse_node_t pn);

// ---- compile_expr.cpp --------------------------------------------------------------

void compile_node(compiler_t *comp, om_parse_node_t pn);
void compile_load_id(compiler_t *comp, qstr qst);
void compile_store_id(compiler_t *comp, qstr qst);
void compile_delete_id(compiler_t *comp, qstr qst);
// Jumps to label when the condition's truth equals jump_if.
void c_if_cond(compiler_t *comp, om_parse_node_t pn, bool jump_if, unsigned label);
// Compiles the arguments of a call and the call: n_extra positional values
// are already on the stack (the class body function and name for a class).
void compile_trailer_paren_helper(compiler_t *comp, om_parse_node_t pn_arglist, bool is_method_call,
                                  size_t n_extra);
// Compiles the object and every trailer but the last, for stores and deletes
// through `obj.name` and `obj[index]`; returns the last trailer.
om_parse_node_struct_t *compile_trailers_but_last(compiler_t *comp, om_parse_node_struct_t *pns);
// `await` on the value on top of the stack.
void compile_await_top(compiler_t *comp);
// Calls comprehension `pns` ([element, comp_for]) of the given kind.
void compile_comprehension(compiler_t *comp, om_parse_node_struct_t *pns, scope_kind_t kind);

// ---- Parse-tree helpers ------------------------------------------------------------

inline qstr pn_qstr(om_parse_node_t pn) { return static_cast<qstr>(om_parse_node_leaf_arg(pn)); }
inline bool pn_is_id(om_parse_node_t pn, qstr qst) {
    return om_parse_node_is_id(pn) && pn_qstr(pn) == qst;
}
inline om_parse_node_struct_t *pn_struct_of(om_parse_node_t pn, om_parse_rule_t kind) {
    return om_parse_node_is_struct_kind(pn, kind) ? om_parse_node_struct(pn) : nullptr;
}
