// py/compile_expr.cpp: the node dispatcher and expressions: names,
// constants, operators, conditions, displays, subscripts, attributes,
// calls, comprehensions, yield and await.
#include "py/compiler.h"

#include "py/runtime.h"

// ---- Names ------------------------------------------------------------------------------

// The identifier's kind selects the instruction family.
static void emit_id_op(compiler_t *comp, qstr qst, int op) {
    const id_info_t *id = scope_find(comp->scope_cur, qst);
    // The scope pass walks the same tree and enters the names it meets, so a lookup here has to
    // succeed. A new construct that touches a name must also do so in the scope pass, or this
    // assert trips.
    om_assert(id != nullptr);
    emit_t *emit = comp->emit;
    switch (id->kind) {
        case ID_INFO_KIND_GLOBAL_IMPLICIT:
        case ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED:
        case ID_INFO_KIND_GLOBAL_EXPLICIT: {
            // Just a name declared global takes the GLOBAL form. The implicit kinds take the NAME
            // form whether or not they are assigned here, so a class body can bind and read its
            // own names.
            auto kind = id->kind == ID_INFO_KIND_GLOBAL_EXPLICIT ? OM_EMIT_GLOBAL_GLOBAL : OM_EMIT_GLOBAL_NAME;
            switch (op) {
                case 0: om_emit_bc_load_global(emit, qst, kind); break;
                case 1: om_emit_bc_store_global(emit, qst, kind); break;
                default: om_emit_bc_delete_global(emit, qst, kind); break;
            }
            return;
        }
        default: {
            // A name still undecided after the scope pass would trip this assert. Cell and free
            // variables share the DEREF form, and local_num gives the slot in both forms.
            om_assert(id->kind == ID_INFO_KIND_LOCAL || id->kind == ID_INFO_KIND_CELL || id->kind == ID_INFO_KIND_FREE);
            auto kind = id->kind == ID_INFO_KIND_LOCAL ? OM_EMIT_LOCAL_FAST : OM_EMIT_LOCAL_DEREF;
            switch (op) {
                case 0: om_emit_bc_load_local(emit, qst, id->local_num, kind); break;
                case 1: om_emit_bc_store_local(emit, qst, id->local_num, kind); break;
                default: om_emit_bc_delete_local(emit, qst, id->local_num, kind); break;
            }
            return;
        }
    }
}

void compile_load_id(compiler_t *comp, qstr qst) {
    if (comp->pass == OM_PASS_SCOPE) {
        bool added;
        // In the scope pass a read adds the name as an implicit global, but an entry that exists
        // keeps its kind. Reading a parameter or a name already assigned in the function therefore
        // changes nothing.
        scope_find_or_add_id(comp->scope_cur, qst, ID_INFO_KIND_GLOBAL_IMPLICIT, &added);
        return;
    }
    emit_id_op(comp, qst, 0);
}

// A store or delete binds the name here: in the namespace at module and
// class level, in a fast local in functions.
static void declare_assigned(compiler_t *comp, scope_t *scope, qstr qst) {
    id_info_kind_t kind = scope_kind_is_function_like(scope->kind) ? ID_INFO_KIND_LOCAL
                                                                    : ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED;
    bool added;
    id_info_t *id = scope_find_or_add_id(scope, qst, kind, &added);
    // A read may come before the first assignment. In a function holding `print(x); x = 1`, the
    // read enters x as an implicit global and the store turns it into a local, so the later passes
    // use the fast local for both. Names already declared global, nonlocal or local keep their
    // kind.
    if (!added && (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT || id->kind == ID_INFO_KIND_UNDECIDED)) {
        id->kind = kind;
    }
    (void)comp;
}

void compile_store_id(compiler_t *comp, qstr qst) {
    if (comp->pass == OM_PASS_SCOPE) {
        declare_assigned(comp, comp->scope_cur, qst);
        return;
    }
    emit_id_op(comp, qst, 1);
}

void compile_delete_id(compiler_t *comp, qstr qst) {
    if (comp->pass == OM_PASS_SCOPE) {
        // A delete counts as a binding: in a function, `del x` with no earlier declaration makes x
        // a local for the whole body, just as an assignment would.
        declare_assigned(comp, comp->scope_cur, qst);
        return;
    }
    emit_id_op(comp, qst, 2);
}

// ---- Conditions ---------------------------------------------------------------------------

void c_if_cond(compiler_t *comp, om_parse_node_t pn, bool jump_if, unsigned label) {
    // A constant condition needs no test: it becomes a plain jump or no code at all. With jump_if
    // false, a false constant gives the jump and a true one gives nothing.
    if (om_parse_node_is_const_false(pn)) {
        if (!jump_if) {
            om_emit_bc_jump(comp->emit, label);
        }
        return;
    }
    if (om_parse_node_is_const_true(pn)) {
        if (jump_if) {
            om_emit_bc_jump(comp->emit, label);
        }
        return;
    }
    if (om_parse_node_is_struct(pn)) {
        om_parse_node_struct_t *pns = om_parse_node_struct(pn);
        om_parse_rule_t kind = om_parse_node_struct_kind(pns);
        if (kind == OM_RULE_not_test_2) {
            // Negation emits no instruction of its own; the operand is tested for the opposite
            // truth and jumps to the same label.
            c_if_cond(comp, pns->nodes[0], !jump_if, label);
            return;
        }
        if (kind == OM_RULE_or_test || kind == OM_RULE_and_test) {
            // `or` jumps on the first true operand, `and` on the first false one.
            bool is_or = kind == OM_RULE_or_test;
            size_t n = om_parse_node_struct_num_nodes(pns);
            // When both match, any single operand can send control to label by itself: a true one
            // in `a or b` with jump_if true, a false one in `a and b` with jump_if false. Each
            // operand then jumps there directly.
            if (jump_if == is_or) {
                for (size_t i = 0; i < n; i++) {
                    c_if_cond(comp, pns->nodes[i], jump_if, label);
                }
            } else {
                // Here an early operand can settle the result only in the direction that must not
                // jump, so it goes past the test instead. For `a or b` with jump_if false, a true
                // `a` jumps to l_skip and falls out; otherwise `b` decides, and a false `b` jumps
                // to label.
                unsigned l_skip = comp_next_label(comp);
                for (size_t i = 0; i + 1 < n; i++) {
                    c_if_cond(comp, pns->nodes[i], is_or, l_skip);
                }
                c_if_cond(comp, pns->nodes[n - 1], jump_if, label);
                om_emit_bc_label_assign(comp->emit, l_skip);
            }
            return;
        }
    }
    compile_node(comp, pn);
    om_emit_bc_pop_jump_if(comp->emit, jump_if, label);
}

// ---- Operators ------------------------------------------------------------------------------

static void compile_or_and_test(compiler_t *comp, om_parse_node_struct_t *pns, bool is_or) {
    unsigned l_end = comp_next_label(comp);
    size_t n = om_parse_node_struct_num_nodes(pns);
    for (size_t i = 0; i + 1 < n; i++) {
        compile_node(comp, pns->nodes[i]);
        om_emit_bc_jump_if_or_pop(comp->emit, is_or, l_end);
    }
    compile_node(comp, pns->nodes[n - 1]);
    om_emit_bc_label_assign(comp->emit, l_end);
}

static void compile_or_test(compiler_t *comp, om_parse_node_struct_t *pns) { compile_or_and_test(comp, pns, true); }
static void compile_and_test(compiler_t *comp, om_parse_node_struct_t *pns) { compile_or_and_test(comp, pns, false); }

static void compile_not_test_2(compiler_t *comp, om_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    om_emit_bc_unary_op(comp->emit, OM_UNARY_OP_NOT);
}

// A comparison operator: a token, or comp_op_not_in, or comp_op_is (with a
// comp_op_is_not child for `is not`).
static om_binary_op_t comparison_op(om_parse_node_t pn) {
    if (om_parse_node_is_token(pn)) {
        auto tok = static_cast<om_token_kind_t>(om_parse_node_leaf_arg(pn));
        if (tok == OM_TOKEN_KW_IN) {
            return OM_BINARY_OP_IN;
        }
        // The operator is found by its distance from `<`, so the comparison tokens and the binary
        // operators must keep the same order in their enums. `in` is picked out before this
        // because it is a keyword token, which the subtraction does not cover.
        return static_cast<om_binary_op_t>(OM_BINARY_OP_LESS + (tok - OM_TOKEN_OP_LESS));
    }
    om_parse_node_struct_t *pns = om_parse_node_struct(pn);
    if (om_parse_node_struct_kind(pns) == OM_RULE_comp_op_not_in) {
        return OM_BINARY_OP_NOT_IN;
    }
    return om_parse_node_is_null(pns->nodes[0]) ? OM_BINARY_OP_IS : OM_BINARY_OP_IS_NOT;
}

// comparison: operand, operator, operand, ... A chain keeps each middle
// operand for the next test and stops at the first false one.
static void compile_comparison(compiler_t *comp, om_parse_node_struct_t *pns) {
    emit_t *emit = comp->emit;
    size_t n = om_parse_node_struct_num_nodes(pns);
    // Operands and operators alternate, so `a < b` has three nodes and `a < b < c` has five. With
    // three there is no kept operand and no failure path to emit.
    bool chain = n > 3;
    unsigned l_fail = chain ? comp_next_label(comp) : 0;
    compile_node(comp, pns->nodes[0]);
    for (size_t i = 1; i + 1 < n; i += 2) {
        bool last = i + 2 >= n;
        compile_node(comp, pns->nodes[i + 1]);
        if (!last) {
            om_emit_bc_dup_top(emit);
            om_emit_bc_rot_three(emit);
        }
        om_emit_bc_binary_op(emit, comparison_op(pns->nodes[i]));
        if (!last) {
            om_emit_bc_jump_if_or_pop(emit, false, l_fail);
        }
    }
    if (chain) {
        unsigned l_end = comp_next_label(comp);
        // The success path already holds its single result, so it has to jump over the code that
        // drops the kept operand.
        om_emit_bc_jump(emit, l_end);
        // Here the kept operand lies under the false result.
        om_emit_bc_label_assign(emit, l_fail);
        // The emitter's depth follows the success path, which holds one value, while a jump to
        // l_fail arrives with two. Raising the count by one corrects this; the rotation and pop
        // then leave the false result alone, the same depth as at l_end.
        om_emit_bc_adjust_stack_size(emit, 1);
        om_emit_bc_rot_two(emit);
        om_emit_bc_pop_top(emit);
        om_emit_bc_label_assign(emit, l_end);
    }
}

// A starred item that comes through the dispatcher is being compiled as a value, and that is
// refused. Starred call arguments have their own node kind and do not pass through here.
static void compile_star_expr(compiler_t *comp, om_parse_node_struct_t *pns) {
    compile_syntax_error(comp, reinterpret_cast<om_parse_node_t>(pns), OM_ERROR_TEXT("*x must be assignment target"));
}

// |, ^, &: one operator between all operands.
static void compile_binary_fixed(compiler_t *comp, om_parse_node_struct_t *pns, om_binary_op_t op) {
    size_t n = om_parse_node_struct_num_nodes(pns);
    compile_node(comp, pns->nodes[0]);
    // The operator is emitted after each further operand, so the chain groups from the left: `a |
    // b | c` becomes a, b, or, c, or, and the stack holds at most two of its values at a time.
    for (size_t i = 1; i < n; i++) {
        compile_node(comp, pns->nodes[i]);
        om_emit_bc_binary_op(comp->emit, op);
    }
}

static void compile_expr(compiler_t *comp, om_parse_node_struct_t *pns) {
    compile_binary_fixed(comp, pns, OM_BINARY_OP_OR);
}
static void compile_xor_expr(compiler_t *comp, om_parse_node_struct_t *pns) {
    compile_binary_fixed(comp, pns, OM_BINARY_OP_XOR);
}
static void compile_and_expr(compiler_t *comp, om_parse_node_struct_t *pns) {
    compile_binary_fixed(comp, pns, OM_BINARY_OP_AND);
}

// shift_expr, arith_expr, term: operand, operator token, operand, ...
static void compile_term(compiler_t *comp, om_parse_node_struct_t *pns) {
    size_t n = om_parse_node_struct_num_nodes(pns);
    compile_node(comp, pns->nodes[0]);
    // Nodes at odd positions are operators and the next ones their right operands, so `a - b + c`
    // gives a, b, subtract, c, add: left grouping with mixed operators.
    for (size_t i = 1; i + 1 < n; i += 2) {
        compile_node(comp, pns->nodes[i + 1]);
        auto tok = static_cast<om_token_kind_t>(om_parse_node_leaf_arg(pns->nodes[i]));
        // The distance from the `<<` token selects the operator. The shift, arithmetic and term
        // tokens must therefore stand in the same order as the binary operators starting at
        // OM_BINARY_OP_LSHIFT; reordering either enum would silently pick another operation.
        om_emit_bc_binary_op(comp->emit, static_cast<om_binary_op_t>(OM_BINARY_OP_LSHIFT + (tok - OM_TOKEN_OP_DBL_LESS)));
    }
}

static void compile_factor_2(compiler_t *comp, om_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[1]);
    auto tok = static_cast<om_token_kind_t>(om_parse_node_leaf_arg(pns->nodes[0]));
    // Node 0 is the operator token and node 1 the operand. Any token other than plus and minus is
    // taken to be the inversion operator.
    om_unary_op_t op = tok == OM_TOKEN_OP_PLUS    ? OM_UNARY_OP_POSITIVE
                       : tok == OM_TOKEN_OP_MINUS ? OM_UNARY_OP_NEGATIVE
                                                  : OM_UNARY_OP_INVERT;
    om_emit_bc_unary_op(comp->emit, op);
}

static void compile_power(compiler_t *comp, om_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    compile_node(comp, pns->nodes[1]);
    om_emit_bc_binary_op(comp->emit, OM_BINARY_OP_POWER);
}

// test_if_expr: value, test_if_else (condition, else value).
static void compile_test_if_expr(compiler_t *comp, om_parse_node_struct_t *pns) {
    om_parse_node_struct_t *pns_else = om_parse_node_struct(pns->nodes[1]);
    unsigned l_fail = comp_next_label(comp);
    unsigned l_end = comp_next_label(comp);
    // The condition is the first code emitted although it is written second, so in `a if c else b`
    // only the chosen value gets evaluated.
    c_if_cond(comp, pns_else->nodes[0], false, l_fail);
    compile_node(comp, pns->nodes[0]);
    om_emit_bc_jump(comp->emit, l_end);
    om_emit_bc_label_assign(comp->emit, l_fail);
    om_emit_bc_adjust_stack_size(comp->emit, -1);  // the first value is not there
    compile_node(comp, pns_else->nodes[1]);
    om_emit_bc_label_assign(comp->emit, l_end);
}

// ---- Assignment expression -----------------------------------------------------------------------

static bool scope_is_comprehension(const scope_t *scope) {
    // The range test needs the comprehension kinds to be neighbours in scope_kind_t, from
    // SCOPE_LIST_COMP to SCOPE_GEN_EXPR. A new comprehension kind has to go between them and a
    // different scope kind must not.
    return scope->kind >= SCOPE_LIST_COMP && scope->kind <= SCOPE_GEN_EXPR;
}

// `name := value`. Inside a comprehension the name belongs to the nearest
// enclosing scope that is not one: it is bound there, and declared global or
// nonlocal here.
static void compile_namedexpr_helper(compiler_t *comp, om_parse_node_t pn, om_parse_node_t target,
                                     om_parse_node_t value) {
    // Only a plain name can be the target; an attribute or a subscript is refused before the value
    // is compiled.
    if (!om_parse_node_is_id(target)) {
        compile_syntax_error(comp, target, OM_ERROR_TEXT("can't assign to expression"));
        return;
    }
    qstr qst = pn_qstr(target);
    scope_t *scope = comp->scope_cur;
    // Deciding where the name lives belongs to the scope pass. Later passes skip this block and
    // use the kinds it stored, through compile_store_id below.
    if (comp->pass == OM_PASS_SCOPE && scope_is_comprehension(scope)) {
        scope_t *owner = scope->parent;
        // Nested comprehensions are climbed in one go. In a function holding `[[y := x for x in
        // row] for row in rows]`, both comprehension scopes are passed over and y becomes a
        // variable of the function.
        while (scope_is_comprehension(owner)) {
            owner = owner->parent;
        }
        // The owner must have the name before the comprehension tries to close over it; otherwise
        // the lookup for an enclosing binding could miss a name whose first assignment is this
        // one.
        declare_assigned(comp, owner, qst);
        const id_info_t *owner_id = scope_find(owner, qst);
        bool added;
        id_info_t *id = scope_find_or_add_id(scope, qst, ID_INFO_KIND_UNDECIDED, &added);
        if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
            id->kind = ID_INFO_KIND_UNDECIDED;  // an earlier read here is of the same variable
        }
        // A comprehension is compiled as a function, and names of a module are not closure
        // variables, so the store has to go out as an explicit global. A second `:=` on the same
        // name finds the entry already explicit and passes; another settled kind, such as a local
        // of the comprehension, is an error.
        if (owner_id->kind == ID_INFO_KIND_GLOBAL_EXPLICIT || owner->kind == SCOPE_MODULE) {
            if (id->kind != ID_INFO_KIND_UNDECIDED && id->kind != ID_INFO_KIND_GLOBAL_EXPLICIT) {
                compile_syntax_error(comp, pn, OM_ERROR_TEXT("identifier redefined as global"));
            }
            id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
        } else if (id->kind == ID_INFO_KIND_UNDECIDED) {
            // With an owner that is not a module and has no global declaration, the entry has to
            // come out of this call as a free variable. If it does not, no enclosing scope offers
            // a variable to bind.
            scope_check_to_close_over(scope, id);
            if (id->kind != ID_INFO_KIND_FREE) {
                compile_syntax_error(comp, pn, OM_ERROR_TEXT("no binding for nonlocal found"));
            }
        } else if (id->kind != ID_INFO_KIND_FREE) {
            compile_syntax_error(comp, pn, OM_ERROR_TEXT("identifier redefined as nonlocal"));
        }
    }
    compile_node(comp, value);
    // The value is both stored and the result of the expression, so it is duplicated first: v
    // becomes v v, and the store takes one and leaves the other.
    om_emit_bc_dup_top(comp->emit);
    compile_store_id(comp, qst);
}

// namedexpr_test: target, value.
static void compile_namedexpr(compiler_t *comp, om_parse_node_struct_t *pns) {
    compile_namedexpr_helper(comp, reinterpret_cast<om_parse_node_t>(pns), pns->nodes[0], pns->nodes[1]);
}

// ---- Displays ----------------------------------------------------------------------------------

// A comprehension node: two children, the second a comp_for.
static bool is_comprehension(om_parse_node_struct_t *pns) {
    return om_parse_node_struct_num_nodes(pns) == 2 && om_parse_node_is_struct_kind(pns->nodes[1], OM_RULE_comp_for);
}

// Pushes the items from left to right and then builds one object from them, so all n values are on
// the stack at once. With n equal to 0 it builds an empty object.
static void compile_items_then(compiler_t *comp, om_parse_node_t *items, size_t n, om_emit_build_kind_t kind) {
    for (size_t i = 0; i < n; i++) {
        compile_node(comp, items[i]);
    }
    om_emit_bc_build(comp->emit, n, kind);
}

// testlist, testlist_star_expr, subscriptlist: a tuple of all children.
static void compile_tuple(compiler_t *comp, om_parse_node_struct_t *pns) {
    compile_items_then(comp, pns->nodes, om_parse_node_struct_num_nodes(pns), OM_EMIT_BUILD_TUPLE);
}

static void compile_atom_paren(compiler_t *comp, om_parse_node_struct_t *pns) {
    om_parse_node_t inner = pns->nodes[0];
    if (om_parse_node_is_null(inner)) {
        om_emit_bc_build(comp->emit, 0, OM_EMIT_BUILD_TUPLE);
        return;
    }
    // The conversion requires a node: a lone item that is a leaf has no case here, unlike in the
    // bracket form below. What arrives is either a comprehension or the items of a tuple.
    om_parse_node_struct_t *tc = om_parse_node_struct(inner);  // testlist_comp
    if (is_comprehension(tc)) {
        compile_comprehension(comp, tc, SCOPE_GEN_EXPR);
    } else {
        compile_tuple(comp, tc);
    }
}

static void compile_atom_bracket(compiler_t *comp, om_parse_node_struct_t *pns) {
    om_parse_node_t inner = pns->nodes[0];
    if (om_parse_node_is_null(inner)) {
        om_emit_bc_build(comp->emit, 0, OM_EMIT_BUILD_LIST);
        return;
    }
    om_parse_node_struct_t *tc = pn_struct_of(inner, OM_RULE_testlist_comp);
    if (tc == nullptr) {
        // For `[x]` the child is the item itself, with no testlist_comp around it, so the parent's
        // own slot serves as an item array of length one.
        compile_items_then(comp, &pns->nodes[0], 1, OM_EMIT_BUILD_LIST);
    } else if (is_comprehension(tc)) {
        compile_comprehension(comp, tc, SCOPE_LIST_COMP);
    } else {
        compile_items_then(comp, tc->nodes, om_parse_node_struct_num_nodes(tc), OM_EMIT_BUILD_LIST);
    }
}

// What a brace display holds.
enum class brace_kind_t : uint8_t { EMPTY, DICT, SET, DICT_COMP, SET_COMP };

// A view into the parse tree that copies no nodes, so it must not outlive the tree. A DICT or SET
// holds 1 + n_rest items. For EMPTY, first is a null node, and comp is set just for the two
// comprehension kinds.
struct brace_items_t {
    brace_kind_t kind;
    om_parse_node_t first;   // the first item
    om_parse_node_t *rest;   // the items after it
    size_t n_rest;
    om_parse_node_struct_t *comp;  // the [item, comp_for] node of a comprehension
};

static bool is_dict_item(om_parse_node_t pn) { return om_parse_node_is_struct_kind(pn, OM_RULE_dictorsetmaker_item); }

// atom_brace's child: null, one item, or dictorsetmaker (first item, then a
// comp_for or dictorsetmaker_list holding the rest).
static brace_items_t brace_items(om_parse_node_t inner) {
    brace_items_t b = {brace_kind_t::EMPTY, OM_PARSE_NODE_NULL, nullptr, 0, nullptr};
    if (om_parse_node_is_null(inner)) {
        return b;
    }
    b.first = inner;
    om_parse_node_struct_t *dsm = pn_struct_of(inner, OM_RULE_dictorsetmaker);
    if (dsm != nullptr) {
        b.first = dsm->nodes[0];
        // dictorsetmaker's second child is converted without a null check, so the parser must
        // supply a node there even when nothing follows a trailing comma.
        om_parse_node_struct_t *tail = om_parse_node_struct(dsm->nodes[1]);
        if (om_parse_node_struct_kind(tail) == OM_RULE_comp_for) {
            b.kind = is_dict_item(b.first) ? brace_kind_t::DICT_COMP : brace_kind_t::SET_COMP;
            b.comp = dsm;
            return b;
        }
        // dictorsetmaker_list: list2 (or one item), or null for a trailing comma.
        b.n_rest = om_parse_node_extract_list(&tail->nodes[0], OM_RULE_dictorsetmaker_list2, &b.rest);
    }
    // The first item alone decides the kind. `{1: 2, 3}` is classed as DICT and `{1, 2: 3}` as
    // SET; the loops that compile the items then report the one that does not fit.
    b.kind = is_dict_item(b.first) ? brace_kind_t::DICT : brace_kind_t::SET;
    return b;
}

// Each item's value, then its key, then STORE_MAP into the dict below.
static void compile_dict_items(compiler_t *comp, const brace_items_t &b) {
    // The bound is inclusive because the first item is kept apart from the rest: three items give
    // n_rest 2 and i runs 0, 1, 2 over first, rest[0], rest[1]. An EMPTY display must not be
    // passed in, since its null first item would be reported as a missing key:value pair.
    for (size_t i = 0; i <= b.n_rest; i++) {
        om_parse_node_t item = i == 0 ? b.first : b.rest[i - 1];
        if (!is_dict_item(item)) {
            compile_syntax_error(comp, item, OM_ERROR_TEXT("expecting key:value for dict"));
            return;
        }
        om_parse_node_struct_t *kv = om_parse_node_struct(item);
        compile_node(comp, kv->nodes[1]);
        compile_node(comp, kv->nodes[0]);
        om_emit_bc_store_map(comp->emit);
    }
}

static void compile_atom_brace(compiler_t *comp, om_parse_node_struct_t *pns) {
    brace_items_t b = brace_items(pns->nodes[0]);
    emit_t *emit = comp->emit;
    switch (b.kind) {
        case brace_kind_t::EMPTY:
            om_emit_bc_build(emit, 0, OM_EMIT_BUILD_MAP);
            return;
        case brace_kind_t::DICT_COMP:
            compile_comprehension(comp, b.comp, SCOPE_DICT_COMP);
            return;
        case brace_kind_t::SET_COMP:
            compile_comprehension(comp, b.comp, SCOPE_SET_COMP);
            return;
        case brace_kind_t::DICT:
            // The map is built before its items and filled one pair at a time, so stack use does
            // not grow with the number of pairs.
            om_emit_bc_build(emit, 1 + b.n_rest, OM_EMIT_BUILD_MAP);
            compile_dict_items(comp, b);
            return;
        case brace_kind_t::SET:
            // A set is built in one step from values already on the stack, so the items come first
            // here and the build last, the reverse of the dict case.
            for (size_t i = 0; i <= b.n_rest; i++) {
                om_parse_node_t item = i == 0 ? b.first : b.rest[i - 1];
                if (is_dict_item(item)) {
                    compile_syntax_error(comp, item, OM_ERROR_TEXT("expecting just a value for set"));
                    return;
                }
                compile_node(comp, item);
            }
            om_emit_bc_build(emit, 1 + b.n_rest, OM_EMIT_BUILD_SET);
            return;
    }
}

// ---- Comprehensions ------------------------------------------------------------------------------

void compile_comprehension(compiler_t *comp, om_parse_node_struct_t *pns, scope_kind_t kind) {
    om_parse_node_struct_t *pns_comp_for = om_parse_node_struct(pns->nodes[1]);
    scope_t *scope = compile_scope_for_node(comp, kind, reinterpret_cast<om_parse_node_t>(pns), pns_comp_for, 3,
                                            OM_EMIT_OPT_NONE);
    compile_make_function(comp, scope, 0, 0);
    // The first iterable is evaluated here, in the enclosing scope.
    compile_node(comp, pns_comp_for->nodes[1]);
    // A generator's body does not run until the first next(), so the iterator is taken here at
    // once: `(x for x in 5)` fails where it is written and not at some later use. The other kinds
    // receive the iterable itself.
    if (kind == SCOPE_GEN_EXPR) {
        om_emit_bc_get_iter(comp->emit, false);
    }
    om_emit_bc_call_function(comp->emit, 1, 0, 0);
}

// ---- Subscripts and slices ----------------------------------------------------------------------------

// After the start: subscript_3 holds null (a: / :), subscript_3c (::step),
// subscript_3d (stop [sliceop]) or the stop.
static void compile_slice_rest(compiler_t *comp, om_parse_node_struct_t *pns_3) {
    emit_t *emit = comp->emit;
    om_parse_node_t pn = pns_3->nodes[0];
    om_parse_node_t pn_step = OM_PARSE_NODE_NULL;
    if (om_parse_node_is_null(pn)) {
        om_emit_bc_load_const_tok(emit, OM_TOKEN_KW_NONE);
    } else if (om_parse_node_is_struct_kind(pn, OM_RULE_subscript_3c)) {
        om_emit_bc_load_const_tok(emit, OM_TOKEN_KW_NONE);
        pn_step = om_parse_node_struct(pn)->nodes[0];
    } else if (om_parse_node_is_struct_kind(pn, OM_RULE_subscript_3d)) {
        om_parse_node_struct_t *pns_3d = om_parse_node_struct(pn);
        compile_node(comp, pns_3d->nodes[0]);
        // The sliceop node is present whenever the subscript_3d is, even for `a[1:5:]`, where its
        // child is null and the slice is built from two parts.
        pn_step = om_parse_node_struct(pns_3d->nodes[1])->nodes[0];  // sliceop: step or null
    } else {
        compile_node(comp, pn);
    }
    if (om_parse_node_is_null(pn_step)) {
        om_emit_bc_build(emit, 2, OM_EMIT_BUILD_SLICE);
    } else {
        compile_node(comp, pn_step);
        om_emit_bc_build(emit, 3, OM_EMIT_BUILD_SLICE);
    }
}

// subscript_2: start, subscript_3.
static void compile_subscript_2(compiler_t *comp, om_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    compile_slice_rest(comp, om_parse_node_struct(pns->nodes[1]));
}

// subscript_3: a slice without start.
static void compile_subscript_3(compiler_t *comp, om_parse_node_struct_t *pns) {
    // None takes the place of the missing start, because the code for the rest counts on a value
    // lying below the stop.
    om_emit_bc_load_const_tok(comp->emit, OM_TOKEN_KW_NONE);
    compile_slice_rest(comp, pns);
}

// ---- Attributes, calls, trailers ------------------------------------------------------------------------

static void compile_trailer_paren(compiler_t *comp, om_parse_node_struct_t *pns) {
    compile_trailer_paren_helper(comp, pns->nodes[0], false, 0);
}

static void compile_trailer_bracket(compiler_t *comp, om_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    om_emit_bc_subscr(comp->emit, OM_EMIT_SUBSCR_LOAD);
}

static void compile_trailer_period(compiler_t *comp, om_parse_node_struct_t *pns) {
    om_emit_bc_attr(comp->emit, pn_qstr(pns->nodes[0]), OM_EMIT_ATTR_LOAD);
}

// What a call argument is.
enum class arg_kind_t : uint8_t { POSITIONAL, STAR, DBL_STAR, KEYWORD };

static arg_kind_t arg_kind(om_parse_node_t pn) {
    if (om_parse_node_is_struct_kind(pn, OM_RULE_arglist_star)) {
        return arg_kind_t::STAR;
    }
    if (om_parse_node_is_struct_kind(pn, OM_RULE_arglist_dbl_star)) {
        return arg_kind_t::DBL_STAR;
    }
    if (om_parse_node_is_struct_kind(pn, OM_RULE_argument)) {
        // An argument node has three uses, told apart by its second child: comp_for is a generator
        // expression, argument_3 is `name := value`, and anything else is the value of
        // `name=value`. The first two count as positional.
        om_parse_node_t second = om_parse_node_struct(pn)->nodes[1];
        if (!om_parse_node_is_struct_kind(second, OM_RULE_comp_for) &&
            !om_parse_node_is_struct_kind(second, OM_RULE_argument_3)) {
            return arg_kind_t::KEYWORD;
        }
    }
    return arg_kind_t::POSITIONAL;
}

// A positional argument: a plain value, a generator expression (argument:
// element, comp_for) or an assignment expression (argument: name, argument_3).
static void compile_positional_arg(compiler_t *comp, om_parse_node_t pn) {
    om_parse_node_struct_t *pns = pn_struct_of(pn, OM_RULE_argument);
    if (pns == nullptr) {
        compile_node(comp, pn);
        return;
    }
    if (om_parse_node_is_struct_kind(pns->nodes[1], OM_RULE_comp_for)) {
        // In `f(x for x in y)` the argument node already has the element and comp_for layout that
        // compile_comprehension reads, so it is handed over whole.
        compile_comprehension(comp, pns, SCOPE_GEN_EXPR);
        return;
    }
    compile_namedexpr_helper(comp, pn, pns->nodes[0], om_parse_node_struct(pns->nodes[1])->nodes[0]);
}

// The positional and starred arguments, in written order, with the checks
// on argument order; returns false after an error. Bit i of *star_mask marks
// positional value i (counting the n_extra values already on the stack) as
// an iterable to splice in.
static bool compile_positional_args(compiler_t *comp, om_parse_node_t *args, size_t n, size_t n_extra,
                                    size_t *n_positional, unsigned *star_flags, om_uint_t *star_mask) {
    bool seen_keyword = false;
    *n_positional = n_extra;
    for (size_t i = 0; i < n; i++) {
        switch (arg_kind(args[i])) {
            // For `f(a, *b, c)` with n_extra 0, b is positional value 1, so the mask becomes
            // binary 10 and n_positional ends at 3. A `*` argument may follow a keyword one, so
            // seen_keyword is not looked at here.
            case arg_kind_t::STAR:
                if (*star_flags & OM_EMIT_STAR_FLAG_DOUBLE) {
                    compile_syntax_error(comp, args[i], OM_ERROR_TEXT("* arg after **"));
                    return false;
                }
                // The mask is a small int: 30 bits usable.
                if (*n_positional >= 30) {
                    compile_syntax_error(comp, args[i], OM_ERROR_TEXT("too many args"));
                    return false;
                }
                *star_flags |= OM_EMIT_STAR_FLAG_SINGLE;
                *star_mask |= static_cast<om_uint_t>(1) << *n_positional;
                compile_node(comp, om_parse_node_struct(args[i])->nodes[0]);
                (*n_positional)++;
                break;
            // Just the flag is set now, which also lets later arguments be checked against it. The
            // mapping itself is compiled by compile_keyword_args, after the positional values.
            case arg_kind_t::DBL_STAR:
                *star_flags |= OM_EMIT_STAR_FLAG_DOUBLE;
                break;
            case arg_kind_t::KEYWORD:
                if (!om_parse_node_is_id(om_parse_node_struct(args[i])->nodes[0])) {
                    compile_syntax_error(comp, args[i], OM_ERROR_TEXT("LHS of keyword arg must be an id"));
                    return false;
                }
                // The keyword's value is not compiled here; noting that it was seen is enough to
                // refuse a plain positional argument after it.
                seen_keyword = true;
                break;
            case arg_kind_t::POSITIONAL:
                if (*star_flags & OM_EMIT_STAR_FLAG_DOUBLE) {
                    compile_syntax_error(comp, args[i], OM_ERROR_TEXT("positional arg after **"));
                    return false;
                }
                if (seen_keyword) {
                    compile_syntax_error(comp, args[i], OM_ERROR_TEXT("positional arg after keyword arg"));
                    return false;
                }
                compile_positional_arg(comp, args[i]);
                (*n_positional)++;
                break;
        }
    }
    return true;
}

// The keyword pairs, in written order: name and value, or a null name and
// the mapping of a `**` argument. Returns their number.
static size_t compile_keyword_args(compiler_t *comp, om_parse_node_t *args, size_t n) {
    size_t n_keyword = 0;
    for (size_t i = 0; i < n; i++) {
        arg_kind_t kind = arg_kind(args[i]);
        if (kind == arg_kind_t::DBL_STAR) {
            om_emit_bc_load_null(comp->emit);
            compile_node(comp, om_parse_node_struct(args[i])->nodes[0]);
            n_keyword++;
        } else if (kind == arg_kind_t::KEYWORD) {
            om_parse_node_struct_t *pns = om_parse_node_struct(args[i]);
            // Taking the name directly relies on compile_positional_args having run first on the
            // same arguments, since that is where a left side that is not a name is rejected.
            om_emit_bc_load_const_str(comp->emit, pn_qstr(pns->nodes[0]));
            compile_node(comp, pns->nodes[1]);
            n_keyword++;
        }
    }
    // A pair stands for two stack values: `f(k=1, **m)` returns 2 and leaves four.
    return n_keyword;
}

// All positional values are pushed before the keyword pairs, even for
// f(k=v, *rest), which is the layout the call instructions read.
void compile_trailer_paren_helper(compiler_t *comp, om_parse_node_t pn_arglist, bool is_method_call,
                                  size_t n_extra) {
    om_parse_node_t *args;
    size_t n = om_parse_node_extract_list(&pn_arglist, OM_RULE_arglist, &args);
    size_t n_positional;
    unsigned star_flags = 0;
    om_uint_t star_mask = 0;
    // This step must come first: it checks the arguments and fills the count, flags and mask used
    // below. After an error no call is emitted.
    if (!compile_positional_args(comp, args, n, n_extra, &n_positional, &star_flags, &star_mask)) {
        return;
    }
    // Positional counts have one byte in the call instruction.
    if (n_positional > 0xff) {
        compile_syntax_error(comp, pn_arglist, OM_ERROR_TEXT("too many args"));
        return;
    }
    size_t n_keyword = compile_keyword_args(comp, args, n);
    emit_t *emit = comp->emit;
    // The mask goes on top, above the keyword pairs, whenever a star flag is set. A call with just
    // `**m` pushes a mask of 0, because the call instruction is told of the flags and has to find
    // a mask there.
    if (star_flags) {
        om_emit_bc_load_const_small_int(emit, static_cast<om_int_t>(star_mask));
    }
    if (is_method_call) {
        om_emit_bc_call_method(emit, n_positional, n_keyword, star_flags);
    } else {
        om_emit_bc_call_function(emit, n_positional, n_keyword, star_flags);
    }
}

// `OrderedDict({k: v, ...})`, spelled so: only a dict display qualifies.
static bool is_ordereddict_form(om_parse_node_t atom, om_parse_node_t trailer) {
    if (!pn_is_id(atom, OM_QSTR_OrderedDict)) {
        return false;
    }
    om_parse_node_struct_t *paren = pn_struct_of(trailer, OM_RULE_trailer_paren);
    if (paren == nullptr) {
        return false;
    }
    // The brace display has to be the whole argument. With a second argument the child is an
    // arglist, the match fails and the call is compiled in the ordinary way.
    om_parse_node_struct_t *brace = pn_struct_of(paren->nodes[0], OM_RULE_atom_brace);
    if (brace == nullptr) {
        return false;
    }
    brace_kind_t kind = brace_items(brace->nodes[0]).kind;
    // A set or a comprehension has no key:value list to store directly, so those forms stay
    // ordinary calls. A display whose first item is a pair qualifies, even if a later item turns
    // out wrong and is reported during compilation.
    return kind == brace_kind_t::DICT || kind == brace_kind_t::EMPTY;
}

// The first parameter of the function being compiled, or 0.
static qstr first_param(const scope_t *scope) {
    // Returns the first entry flagged as a parameter, in the order the scope stores its names.
    // Names that are not parameters are skipped, and a function without parameters gives the null
    // name.
    for (size_t i = 0; i < scope->id_info_len; i++) {
        if (scope->id_info[i].flags & ID_FLAG_IS_PARAM) {
            return scope->id_info[i].qst;
        }
    }
    return OM_QSTRnull;
}

// Compiles the atom and the first n_use trailers, fusing `.name(...)` into a
// method call and recognising super() and OrderedDict({...}) at the start.
static void compile_atom_expr_prefix(compiler_t *comp, om_parse_node_t atom, om_parse_node_t *trailers,
                                     size_t n_use) {
    emit_t *emit = comp->emit;
    size_t i = 0;
    // The special form needs empty parentheses directly inside a function; `super(A, self)`, a
    // lambda or a class body falls through to the ordinary path.
    if (n_use >= 1 && pn_is_id(atom, OM_QSTR_super) && comp->scope_cur->kind == SCOPE_FUNCTION &&
        om_parse_node_is_struct_kind(trailers[0], OM_RULE_trailer_paren) &&
        om_parse_node_is_null(om_parse_node_struct(trailers[0])->nodes[0])) {
        // super(): super(__class__, <first parameter>)
        qstr self = first_param(comp->scope_cur);
        if (self == OM_QSTRnull) {
            compile_syntax_error(comp, trailers[0], OM_ERROR_TEXT("super() can't find self"));
            return;
        }
        compile_load_id(comp, OM_QSTR_super);
        // In the scope pass this load enters `__class__` as a name the function uses, though the
        // source does not mention it. Without that entry the later passes would find no variable
        // to load.
        compile_load_id(comp, OM_QSTR___class__);
        compile_load_id(comp, self);
        // `super().name(...)` uses three trailers at once: the three values just loaded go
        // straight to the method load, whose last argument is true here, and no call of super is
        // emitted. Any other form calls super with the two arguments and leaves the remaining
        // trailers to the loop.
        if (n_use >= 3 && om_parse_node_is_struct_kind(trailers[1], OM_RULE_trailer_period) &&
            om_parse_node_is_struct_kind(trailers[2], OM_RULE_trailer_paren)) {
            om_emit_bc_load_method(emit, pn_qstr(om_parse_node_struct(trailers[1])->nodes[0]), true);
            compile_trailer_paren_helper(comp, om_parse_node_struct(trailers[2])->nodes[0], true, 0);
            i = 3;
        } else {
            om_emit_bc_call_function(emit, 2, 0, 0);
            i = 1;
        }
    } else if (n_use >= 1 && is_ordereddict_form(atom, trailers[0])) {
        // The ordered dict is made empty, then filled in written order.
        compile_load_id(comp, OM_QSTR_OrderedDict);
        om_emit_bc_call_function(emit, 0, 0, 0);
        om_parse_node_struct_t *brace = om_parse_node_struct(om_parse_node_struct(trailers[0])->nodes[0]);
        brace_items_t b = brace_items(brace->nodes[0]);
        // An empty display is finished by the call above, and its null first item must not reach
        // compile_dict_items.
        if (b.kind == brace_kind_t::DICT) {
            compile_dict_items(comp, b);
        }
        i = 1;
    } else {
        compile_node(comp, atom);
    }
    // For `a.b.c(1)[0]`, `.b` is a plain attribute load because no call follows it, `.c` and `(1)`
    // are taken together as a method call, and `[0]` is compiled alone. The extra step of i skips
    // the parentheses already used.
    for (; i < n_use; i++) {
        // The look-ahead stays below n_use, so a trailer that the caller holds back is not drawn
        // into a method call.
        if (i + 1 < n_use && om_parse_node_is_struct_kind(trailers[i], OM_RULE_trailer_period) &&
            om_parse_node_is_struct_kind(trailers[i + 1], OM_RULE_trailer_paren)) {
            om_emit_bc_load_method(emit, pn_qstr(om_parse_node_struct(trailers[i])->nodes[0]), false);
            compile_trailer_paren_helper(comp, om_parse_node_struct(trailers[i + 1])->nodes[0], true, 0);
            i++;
        } else {
            compile_node(comp, trailers[i]);
        }
    }
}

// atom_expr_normal: atom, trailers (one trailer or atom_expr_trailers).
static size_t atom_expr_trailers(om_parse_node_struct_t *pns, om_parse_node_t **trailers) {
    return om_parse_node_extract_list(&pns->nodes[1], OM_RULE_atom_expr_trailers, trailers);
}

static void compile_atom_expr_normal(compiler_t *comp, om_parse_node_struct_t *pns) {
    om_parse_node_t *trailers;
    size_t n = atom_expr_trailers(pns, &trailers);
    compile_atom_expr_prefix(comp, pns->nodes[0], trailers, n);
}

// Leaves the object on the stack and returns the last trailer uncompiled, so that the caller can
// do something other than load through it. For `a.b[0]` the code loads a and then .b, and the
// `[0]` node comes back. The node must have at least one trailer: with none, n - 1 would wrap
// around.
om_parse_node_struct_t *compile_trailers_but_last(compiler_t *comp, om_parse_node_struct_t *pns) {
    om_parse_node_t *trailers;
    size_t n = atom_expr_trailers(pns, &trailers);
    compile_atom_expr_prefix(comp, pns->nodes[0], trailers, n - 1);
    return om_parse_node_struct(trailers[n - 1]);
}

// ---- yield and await -------------------------------------------------------------------------------------

static bool in_function(const compiler_t *comp) {
    // Module level, class bodies and comprehension scopes all give false, so a yield or await
    // written straight in a comprehension is refused too.
    return comp->scope_cur->kind == SCOPE_FUNCTION || comp->scope_cur->kind == SCOPE_LAMBDA;
}

static void mark_generator(compiler_t *comp) {
    // Setting the flag in the scope pass makes it known before the later passes emit the
    // function's first instruction, however late in the body the yield stands.
    if (comp->pass == OM_PASS_SCOPE) {
        comp->scope_cur->scope_flags |= SCOPE_FLAG_GENERATOR;
    }
}

// Replaces the awaitable on top of the stack with its result. It calls `__await__` with no
// arguments, then pushes None as the first value to send and delegates as `yield from` does. The
// result of `__await__` is used as the iterator directly, without a get_iter step.
void compile_await_top(compiler_t *comp) {
    emit_t *emit = comp->emit;
    mark_generator(comp);
    om_emit_bc_load_method(emit, OM_QSTR___await__, false);
    om_emit_bc_call_method(emit, 0, 0, 0);
    om_emit_bc_load_const_tok(emit, OM_TOKEN_KW_NONE);
    om_emit_bc_yield(emit, OM_EMIT_YIELD_FROM);
}

// atom_expr_await: atom, trailers.
static void compile_atom_expr_await(compiler_t *comp, om_parse_node_struct_t *pns) {
    if (!in_function(comp)) {
        compile_syntax_error(comp, reinterpret_cast<om_parse_node_t>(pns), OM_ERROR_TEXT("'await' outside function"));
        return;
    }
    // A bare `await x` has a null second child and needs just its atom. With trailers, the node
    // has the same atom and trailers layout as atom_expr_normal, so that function can be reused.
    if (om_parse_node_is_null(pns->nodes[1])) {
        compile_node(comp, pns->nodes[0]);
    } else {
        compile_atom_expr_normal(comp, pns);
    }
    compile_await_top(comp);
}

// yield_expr: null, yield_arg_from (the iterable) or the value.
static void compile_yield_expr(compiler_t *comp, om_parse_node_struct_t *pns) {
    auto pn = reinterpret_cast<om_parse_node_t>(pns);
    // Checked before mark_generator, so a misplaced yield does not flag a module or class scope as
    // a generator.
    if (!in_function(comp)) {
        compile_syntax_error(comp, pn, OM_ERROR_TEXT("'yield' outside function"));
        return;
    }
    mark_generator(comp);
    emit_t *emit = comp->emit;
    om_parse_node_t arg = pns->nodes[0];
    if (om_parse_node_is_null(arg)) {
        om_emit_bc_load_const_tok(emit, OM_TOKEN_KW_NONE);
        om_emit_bc_yield(emit, OM_EMIT_YIELD_VALUE);
    } else if (om_parse_node_is_struct_kind(arg, OM_RULE_yield_arg_from)) {
        // Just the delegating form is refused in async functions; a plain yield passes.
        if (comp->scope_cur->scope_flags & SCOPE_FLAG_ASYNC) {
            compile_syntax_error(comp, pn, OM_ERROR_TEXT("'yield from' inside async function"));
            return;
        }
        compile_node(comp, om_parse_node_struct(arg)->nodes[0]);
        // The operand may be any iterable, so an iterator is taken first: `yield from [1, 2]`
        // works on the list's iterator. The None above it is the first value sent.
        om_emit_bc_get_iter(emit, false);
        om_emit_bc_load_const_tok(emit, OM_TOKEN_KW_NONE);
        om_emit_bc_yield(emit, OM_EMIT_YIELD_FROM);
    } else {
        compile_node(comp, arg);
        om_emit_bc_yield(emit, OM_EMIT_YIELD_VALUE);
    }
}

// ---- Dispatch ------------------------------------------------------------------------------------------

static void compile_generic_all_nodes(compiler_t *comp, om_parse_node_struct_t *pns) {
    // Children run in order, and null ones emit nothing because compile_node returns on them at
    // once.
    for (size_t i = 0; i < om_parse_node_struct_num_nodes(pns); i++) {
        compile_node(comp, pns->nodes[i]);
    }
}

static void compile_pass(compiler_t *, om_parse_node_struct_t *) {}

// Auxiliary nodes that never stand on their own as code.
static void compile_invalid(compiler_t *comp, om_parse_node_struct_t *pns) {
    compile_syntax_error(comp, reinterpret_cast<om_parse_node_t>(pns), OM_ERROR_TEXT("invalid syntax"));
}

typedef void (*compile_function_t)(compiler_t *, om_parse_node_struct_t *);

// One compile function per rule 0..57, in rule order.
static constexpr compile_function_t compile_function_table[] = {
    compile_generic_all_nodes,  // file_input
    compile_generic_all_nodes,  // file_input_2
    compile_decorated,
    compile_funcdef,
    compile_generic_all_nodes,  // simple_stmt_2
    compile_expr_stmt,
    compile_tuple,              // testlist_star_expr
    compile_del_stmt,
    compile_pass,               // pass_stmt
    compile_break_stmt,
    compile_continue_stmt,
    compile_return_stmt,
    compile_yield_stmt,
    compile_raise_stmt,
    compile_import_name,
    compile_import_from,
    compile_global_stmt,
    compile_nonlocal_stmt,
    compile_assert_stmt,
    compile_async_stmt,
    compile_if_stmt,
    compile_while_stmt,
    compile_for_stmt,
    compile_try_stmt,
    compile_with_stmt,
    compile_generic_all_nodes,  // suite_block_stmts
    compile_namedexpr,
    compile_test_if_expr,
    compile_lambdef,
    compile_lambdef,            // lambdef_nocond
    compile_or_test,
    compile_and_test,
    compile_not_test_2,
    compile_comparison,
    compile_star_expr,
    compile_expr,
    compile_xor_expr,
    compile_and_expr,
    compile_term,               // shift_expr
    compile_term,               // arith_expr
    compile_term,
    compile_factor_2,
    compile_power,
    compile_atom_expr_await,
    compile_atom_expr_normal,
    compile_atom_paren,
    compile_atom_bracket,
    compile_atom_brace,
    compile_trailer_paren,
    compile_trailer_bracket,
    compile_trailer_period,
    compile_tuple,              // subscriptlist
    compile_subscript_2,
    compile_subscript_3,
    compile_tuple,              // testlist
    compile_invalid,            // dictorsetmaker_item: taken apart by its display
    compile_classdef,
    compile_yield_expr,
};
// compile_node indexes the table with any kind below OM_RULE_const_object, so the length must
// equal that value exactly.
static_assert(om_array_len(compile_function_table) == OM_RULE_const_object);
// The length check would not notice swapped entries. These fixed positions catch some shifts when
// rules are added or moved, but a new rule still needs its function at the matching place in the
// table.
static_assert(OM_RULE_yield_expr == 57 && OM_RULE_atom_expr_normal == 44 && OM_RULE_testlist == 54);

// Compiles one node by its form: leaves turn into a load, and structured nodes go to the function
// for their rule, which calls back here for the children. For an expression, the code leaves one
// value on the stack.
void compile_node(compiler_t *comp, om_parse_node_t pn) {
    emit_t *emit = comp->emit;
    // A missing child emits nothing and so pushes no value. Callers that need a value in that
    // place must test for null first, as the slice and yield code does by loading None.
    if (om_parse_node_is_null(pn)) {
        return;
    }
    if (om_parse_node_is_small_int(pn)) {
        om_emit_bc_load_const_small_int(emit, om_parse_node_leaf_small_int(pn));
        return;
    }
    switch (om_parse_node_leaf_kind(pn)) {
        case OM_PARSE_NODE_ID:
            compile_load_id(comp, pn_qstr(pn));
            return;
        case OM_PARSE_NODE_STRING:
            om_emit_bc_load_const_str(emit, pn_qstr(pn));
            return;
        case OM_PARSE_NODE_TOKEN: {
            auto tok = static_cast<om_token_kind_t>(om_parse_node_leaf_arg(pn));
            // A newline token is an empty statement and produces no code. Other tokens that arrive
            // here are loaded as constants.
            if (tok != OM_TOKEN_NEWLINE) {
                om_emit_bc_load_const_tok(emit, tok);
            }
            return;
        }
        default:
            break;
    }
    // Nested source recurses through this function, so deep nesting is checked against the C stack
    // here. Leaves have returned by now and do not recurse.
    om_cstack_check();
    om_parse_node_struct_t *pns = om_parse_node_struct(pn);
    // A line of 0 means the node has none, and the last known line stays in force. The line is set
    // before the children are compiled so that their code and errors refer to it.
    if (pns->source_line != 0) {
        comp->cur_line = pns->source_line;
        om_emit_bc_set_source_line(emit, pns->source_line);
    }
    om_parse_rule_t kind = om_parse_node_struct_kind(pns);
    // Constant objects are handled apart because their kind is one past the end of the table.
    // Higher kinds are pieces that their parent nodes take apart, so meeting one here is reported
    // as invalid syntax.
    if (kind == OM_RULE_const_object) {
        om_emit_bc_load_const_obj(emit, om_parse_node_const_object(pns));
    } else if (kind < OM_RULE_const_object) {
        compile_function_table[kind](comp, pns);
    } else {
        compile_invalid(comp, pns);
    }
}
