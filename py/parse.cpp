// py/parse.cpp: the parser. A table-driven recursive-descent parser with
// limited backtracking over the grammar of tools/grammar.txt, run on two
// explicit stacks (rules being tried, results built) instead of the native
// stack, so that nesting is limited by memory only.
//
// While building, the tree is simplified: rules with one meaningful child
// yield that child, parentheses around one expression vanish, constant
// arithmetic is folded with the real runtime operators, constant tuples
// become one object, const() names are replaced by their values and lone
// constant statements (doc strings) are dropped.
//
// Invariants: the result stack holds only parse nodes; struct nodes live in
// chunks, all reachable from the parser (or the tree) until the tree is
// cleared; only the current chunk is ever grown or handed bytes back, and
// bytes are handed back only from its very end.
#include "py/parse.h"

#include "gen/grammar_tables.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "py/runtime.h"

using namespace grammar;

// The errno module, when the firmware has one: errno.ENOENT and its kin fold
// to their numbers. Weak so that the parser links before the module exists.
[[gnu::weak]] extern const om_obj_module_t om_module_errno;

// Strings up to this length are interned, so equal short literals share one
// copy and compile to qstr constants.
constexpr size_t STRING_INTERN_MAX = 10;
// A new chunk holds at least this many bytes of nodes (about ten nodes):
// chunks that start smaller are mostly growing, and a retired chunk is
// trimmed to what it holds, so nothing is wasted for good.
constexpr size_t CHUNK_MIN_BYTES = 128;
// Folding gives up when a multiplicative result could exceed this many bits,
// leaving the work to run time (where it can be interrupted).
constexpr size_t FOLD_MAX_BITS = 1024;

struct rule_stack_t {
    uint32_t src_line : 24;
    uint32_t rule_id : 8;
    size_t arg_i;  // next argument of the rule to try
};

struct parser_t {
    // First, so that the jump callback finds the parser (see free_lexer).
    nlr_jump_callback_node_t free_lexer_node;
    om_parse_input_kind_t input_kind;
    size_t rule_stack_alloc;
    size_t rule_stack_top;
    rule_stack_t *rule_stack;
    size_t result_stack_alloc;
    size_t result_stack_top;
    om_parse_node_t *result_stack;
    om_lexer_t *lexer;
    om_parse_tree_t tree;
    om_parse_chunk_t *cur_chunk;
    om_map_t consts;  // const() names -> values
};

// ---- Errors ---------------------------------------------------------------------

OM_NORETURN static void raise_at(parser_t *p, const om_obj_type_t *type, om_rom_error_text_t msg, size_t line) {
    om_obj_t exc = om_obj_new_exception_msg(type, msg);
    om_obj_exception_add_traceback(exc, p->lexer->source_name, line, OM_QSTRnull);
    nlr_raise(exc);
}

// The error the current token explains best.
OM_NORETURN static void raise_syntax_error(parser_t *p) {
    size_t line = p->lexer->tok_line;
    switch (p->lexer->tok_kind) {
        case OM_TOKEN_INDENT:
            raise_at(p, &om_type_IndentationError, OM_ERROR_TEXT("unexpected indent"), line);
        case OM_TOKEN_DEDENT_MISMATCH:
            raise_at(p, &om_type_IndentationError,
                     OM_ERROR_TEXT("unindent doesn't match any outer indent level"), line);
        case OM_TOKEN_MALFORMED_FSTRING:
            raise_at(p, &om_type_SyntaxError, OM_ERROR_TEXT("malformed f-string"), line);
        default:
            raise_at(p, &om_type_SyntaxError, OM_ERROR_TEXT("invalid syntax"), line);
    }
}

// ---- Node memory ------------------------------------------------------------------

static om_parse_chunk_t *new_chunk(size_t num_bytes) {
    size_t alloc = num_bytes < CHUNK_MIN_BYTES ? CHUNK_MIN_BYTES : num_bytes;
    om_parse_chunk_t *chunk =
        static_cast<om_parse_chunk_t *>(m_malloc(m_size_add(sizeof(om_parse_chunk_t), alloc)));
    chunk->alloc = alloc;
    chunk->union_.used = 0;
    return chunk;
}

// Shrinks the current chunk to what it holds and links it into the tree.
static void retire_chunk(parser_t *p) {
    om_parse_chunk_t *chunk = p->cur_chunk;
    if (chunk == nullptr) {
        return;
    }
    size_t used = chunk->union_.used;
    m_realloc_maybe(chunk, sizeof(om_parse_chunk_t) + used, false);  // shrinking never moves
    chunk->alloc = used;
    chunk->union_.next = p->tree.chunk;
    p->tree.chunk = chunk;
    p->cur_chunk = nullptr;
}

// Grows the current chunk in place (nodes already handed out must not move)
// by `extra` bytes; false when the blocks after it are taken.
static bool grow_chunk(om_parse_chunk_t *chunk, size_t extra) {
    if (m_realloc_maybe(chunk, sizeof(om_parse_chunk_t) + chunk->alloc + extra, false) == nullptr) {
        return false;
    }
    chunk->alloc += extra;
    return true;
}

static void *parser_alloc(parser_t *p, size_t num_bytes) {
    om_parse_chunk_t *chunk = p->cur_chunk;
    if (chunk != nullptr && chunk->union_.used + num_bytes > chunk->alloc) {
        // Growing by half the chunk at a time keeps the cost of growing (the
        // heap measures a block by walking it) linear in the chunk's size; the
        // spare end is trimmed when the chunk is retired.
        size_t step = chunk->alloc / 2 > num_bytes ? chunk->alloc / 2 : num_bytes;
        if (!grow_chunk(chunk, step) && !grow_chunk(chunk, num_bytes)) {
            retire_chunk(p);
            chunk = nullptr;
        }
    }
    if (chunk == nullptr) {
        chunk = new_chunk(num_bytes);
        p->cur_chunk = chunk;
    }
    uint8_t *ret = chunk->data + chunk->union_.used;
    chunk->union_.used += num_bytes;
    return ret;
}

static size_t struct_node_bytes(size_t num_nodes) {
    return sizeof(om_parse_node_struct_t) + num_nodes * sizeof(om_parse_node_t);
}

// Hands back the bytes of `pns` when it is the last thing in the current
// chunk; otherwise (it lies in an older chunk, or something follows it) the
// bytes stay where they are.
static bool give_back_struct(parser_t *p, om_parse_node_struct_t *pns) {
    om_parse_chunk_t *chunk = p->cur_chunk;
    if (chunk == nullptr) {
        return false;
    }
    size_t size = struct_node_bytes(om_parse_node_struct_num_nodes(pns));
    uint8_t *start = reinterpret_cast<uint8_t *>(pns);
    if (size > chunk->union_.used || start != chunk->data + chunk->union_.used - size) {
        return false;
    }
    chunk->union_.used -= size;
    return true;
}

// ---- The two stacks ------------------------------------------------------------------

// Entries a full stack grows by: at least 16, and half its size, so that deep
// nesting costs time linear in the depth (each resize walks the block).
static size_t stack_growth(size_t alloc) { return alloc / 2 > 16 ? alloc / 2 : 16; }

static void push_rule(parser_t *p, size_t src_line, size_t rule_id, size_t arg_i) {
    if (p->rule_stack_top >= p->rule_stack_alloc) {
        size_t alloc = p->rule_stack_alloc + stack_growth(p->rule_stack_alloc);
        p->rule_stack = m_renew(p->rule_stack, alloc);
        p->rule_stack_alloc = alloc;
    }
    rule_stack_t *rs = &p->rule_stack[p->rule_stack_top++];
    rs->src_line = static_cast<uint32_t>(src_line);
    rs->rule_id = static_cast<uint32_t>(rule_id);
    rs->arg_i = arg_i;
}

static void push_rule_from_arg(parser_t *p, uint16_t arg) {
    push_rule(p, p->lexer->tok_line, arg & RULE_ARG_ARG_MASK, 0);
}

static void pop_rule(parser_t *p, size_t *rule_id, size_t *arg_i, size_t *src_line) {
    rule_stack_t *rs = &p->rule_stack[--p->rule_stack_top];
    *rule_id = rs->rule_id;
    *arg_i = rs->arg_i;
    *src_line = rs->src_line;
}

static size_t peek_rule(const parser_t *p, size_t n) {
    om_assert(p->rule_stack_top > n);
    return p->rule_stack[p->rule_stack_top - 1 - n].rule_id;
}

static void push_result_node(parser_t *p, om_parse_node_t pn) {
    if (p->result_stack_top >= p->result_stack_alloc) {
        size_t alloc = p->result_stack_alloc + stack_growth(p->result_stack_alloc);
        p->result_stack = m_renew(p->result_stack, alloc);
        p->result_stack_alloc = alloc;
    }
    p->result_stack[p->result_stack_top++] = pn;
}

static om_parse_node_t pop_result(parser_t *p) {
    om_assert(p->result_stack_top > 0);
    return p->result_stack[--p->result_stack_top];
}

static om_parse_node_t peek_result(const parser_t *p, size_t pos) {
    om_assert(p->result_stack_top > pos);
    return p->result_stack[p->result_stack_top - 1 - pos];
}

// The `n` topmost results, oldest first.
static om_parse_node_t *top_results(parser_t *p, size_t n) {
    om_assert(p->result_stack_top >= n);
    return &p->result_stack[p->result_stack_top - n];
}

static const uint16_t *rule_args(size_t rule_id) {
    size_t offset = rule_arg_offset_table[rule_id] + (rule_id >= HIGH_OFFSET_RULE ? 256 : 0);
    return &rule_arg_combined_table[offset];
}

// ---- Leaves and constant nodes --------------------------------------------------------

static om_parse_node_t make_const_object(parser_t *p, size_t src_line, om_obj_t obj) {
    om_parse_node_struct_t *pns = static_cast<om_parse_node_struct_t *>(parser_alloc(p, struct_node_bytes(1)));
    pns->source_line = static_cast<uint32_t>(src_line);
    pns->kind_num_nodes = OM_RULE_const_object | (1 << 8);
    pns->nodes[0] = om_obj_word(obj);
    return reinterpret_cast<om_parse_node_t>(pns);
}

// A constant as a node: small ints fit a leaf, everything else is an object.
static om_parse_node_t make_const_node(parser_t *p, size_t src_line, om_obj_t obj) {
    if (om_obj_is_small_int(obj)) {
        return om_obj_word(obj);
    }
    return make_const_object(p, src_line, obj);
}

static om_parse_node_t string_node(parser_t *p, const char *text, size_t len) {
    qstr q = len <= STRING_INTERN_MAX ? qstr_from_strn(text, len) : qstr_find_strn(text, len);
    if (q != OM_QSTRnull) {
        return om_parse_node_new_leaf(OM_PARSE_NODE_STRING, q);
    }
    om_obj_t s = om_obj_new_str_copy(&om_type_str, reinterpret_cast<const uint8_t *>(text), len);
    return make_const_object(p, p->lexer->tok_line, s);
}

static void push_result_token(parser_t *p, size_t rule_id) {
    om_lexer_t *lex = p->lexer;
    const char *text = lex->vstr.buf;
    size_t len = lex->vstr.len;
    om_parse_node_t pn;
    switch (lex->tok_kind) {
        case OM_TOKEN_NAME: {
            qstr q = qstr_from_strn(text, len);
            pn = om_parse_node_new_leaf(OM_PARSE_NODE_ID, q);
            if (rule_id == OM_RULE_atom && p->consts.used > 0) {
                om_map_elem_t *elem = om_map_lookup(&p->consts, om_obj_new_qstr(q), OM_MAP_LOOKUP);
                if (elem != nullptr) {
                    pn = make_const_node(p, lex->tok_line, elem->value);
                }
            }
            break;
        }
        case OM_TOKEN_INTEGER:
            pn = make_const_node(p, lex->tok_line, om_parse_num_integer(text, len, 0, lex));
            break;
        case OM_TOKEN_FLOAT_OR_IMAG:
            pn = make_const_object(p, lex->tok_line, om_parse_num_decimal(text, len, true, false, lex));
            break;
        case OM_TOKEN_STRING:
            pn = string_node(p, text, len);
            break;
        case OM_TOKEN_BYTES:
            pn = make_const_object(p, lex->tok_line,
                                   om_obj_new_bytes(reinterpret_cast<const uint8_t *>(text), len));
            break;
        default:
            pn = om_parse_node_new_leaf(OM_PARSE_NODE_TOKEN, lex->tok_kind);
            break;
    }
    push_result_node(p, pn);
}

// ---- Constant folding ------------------------------------------------------------------

static bool is_int(om_obj_t o) { return om_obj_is_small_int(o) || om_obj_is_type(o, &om_type_int); }

static size_t small_int_bits(om_int_t v) {
    om_uint_t u = static_cast<om_uint_t>(v < 0 ? -v : v);
    return u == 0 ? 0 : 32 - static_cast<size_t>(__builtin_clz(u));
}

// Bits of |o| for an int, or FOLD_MAX_BITS + 1 when there are more than that.
// May raise (it runs runtime operators on heap ints); callers hold a handler.
static size_t int_bits(om_obj_t o) {
    size_t bits = 0;
    while (!om_obj_is_small_int(o)) {
        if (bits > FOLD_MAX_BITS) {
            return FOLD_MAX_BITS + 1;
        }
        o = om_binary_op(OM_BINARY_OP_RSHIFT, o, om_obj_new_small_int(32));
        bits += 32;
    }
    return bits + small_int_bits(om_obj_small_int_value(o));
}

// Whether an int result of `op` could be too large to build at compile time.
static bool fold_too_large(om_binary_op_t op, om_obj_t lhs, om_obj_t rhs) {
    if (!is_int(lhs) || !is_int(rhs)) {
        return false;  // float results are bounded
    }
    switch (op) {
        case OM_BINARY_OP_MULTIPLY:
            return int_bits(lhs) + int_bits(rhs) > FOLD_MAX_BITS;
        case OM_BINARY_OP_LSHIFT: {
            size_t shift_bits = int_bits(rhs);
            if (int_bits(lhs) == 0 || om_obj_int_sign(rhs) < 0) {
                return false;  // zero stays zero; a negative count raises
            }
            return shift_bits > 30 || int_bits(lhs) + om_obj_small_int_value(rhs) > FOLD_MAX_BITS;
        }
        case OM_BINARY_OP_POWER: {
            size_t base_bits = int_bits(lhs);
            if (base_bits <= 1 || om_obj_int_sign(rhs) < 0) {
                return false;  // 0, 1 and -1 stay small; a negative power is a float
            }
            // |base| ** e has at least (base_bits - 1) * e + 1 bits, and at most
            // twice that, so this bounds the work without refusing 2 ** 1000.
            return int_bits(rhs) > 30 ||
                   static_cast<uint64_t>(base_bits - 1) * static_cast<uint64_t>(om_obj_small_int_value(rhs)) >
                       FOLD_MAX_BITS;
        }
        default:
            return false;
    }
}

// Runs one folding step. False when it raised, would be too large, or gave a
// complex number; the expression is then left to run time.
static bool fold_binary(om_binary_op_t op, om_obj_t lhs, om_obj_t rhs, om_obj_t *result) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        bool ok = false;
        if (!fold_too_large(op, lhs, rhs)) {
            om_obj_t r = om_binary_op(op, lhs, rhs);
            if (!om_obj_is_type(r, &om_type_complex)) {
                *result = r;
                ok = true;
            }
        }
        nlr_pop();
        return ok;
    }
    return false;
}

static bool fold_unary(om_unary_op_t op, om_obj_t arg, om_obj_t *result) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        *result = om_unary_op(op, arg);
        nlr_pop();
        return true;
    }
    return false;
}

// The binary operator a token stands for in shift_expr, arith_expr and term.
static om_binary_op_t token_binary_op(om_parse_node_t tok) {
    uintptr_t kind = om_parse_node_leaf_arg(tok);
    return static_cast<om_binary_op_t>(OM_BINARY_OP_LSHIFT + (kind - OM_TOKEN_OP_DBL_LESS));
}

// Folds the `n` results of a rule whose operands are all numbers into one
// value; false (with the results untouched) when it cannot.
static bool fold_constants(parser_t *p, size_t rule_id, size_t n, om_obj_t *value) {
    om_parse_node_t *args = top_results(p, n);
    om_obj_t acc, arg;
    switch (rule_id) {
        case OM_RULE_expr:
        case OM_RULE_xor_expr:
        case OM_RULE_and_expr:
        case OM_RULE_power: {
            om_binary_op_t op = rule_id == OM_RULE_expr ? OM_BINARY_OP_OR
                                : rule_id == OM_RULE_xor_expr ? OM_BINARY_OP_XOR
                                : rule_id == OM_RULE_and_expr ? OM_BINARY_OP_AND
                                                              : OM_BINARY_OP_POWER;
            if (!om_parse_node_get_number_maybe(args[0], &acc)) {
                return false;
            }
            for (size_t i = 1; i < n; i++) {
                if (!om_parse_node_get_number_maybe(args[i], &arg) || !fold_binary(op, acc, arg, &acc)) {
                    return false;
                }
            }
            break;
        }
        case OM_RULE_shift_expr:
        case OM_RULE_arith_expr:
        case OM_RULE_term:
            // Operands and operator tokens alternate.
            if (!om_parse_node_get_number_maybe(args[0], &acc)) {
                return false;
            }
            for (size_t i = 1; i + 1 < n; i += 2) {
                if (!om_parse_node_get_number_maybe(args[i + 1], &arg) ||
                    !fold_binary(token_binary_op(args[i]), acc, arg, &acc)) {
                    return false;
                }
            }
            break;
        case OM_RULE_factor_2: {
            uintptr_t tok = om_parse_node_leaf_arg(args[0]);
            if (!om_parse_node_get_number_maybe(args[1], &arg) ||
                (tok == OM_TOKEN_OP_TILDE && !is_int(arg))) {
                return false;
            }
            om_unary_op_t op = tok == OM_TOKEN_OP_PLUS    ? OM_UNARY_OP_POSITIVE
                               : tok == OM_TOKEN_OP_MINUS ? OM_UNARY_OP_NEGATIVE
                                                          : OM_UNARY_OP_INVERT;
            if (!fold_unary(op, arg, &acc)) {
                return false;
            }
            break;
        }
        default:
            return false;
    }
    *value = acc;
    return true;
}

// ---- Simplifications while building ------------------------------------------------

// `x or y` and `x and y` with constant operands: drop the operands that cannot
// decide the result and everything after one that does. The last operand is
// always kept. Returns the number of operands left (at the top of the stack).
static size_t fold_logical(parser_t *p, size_t rule_id, size_t n) {
    om_parse_node_t *args = top_results(p, n);
    bool is_or = rule_id == OM_RULE_or_test;
    size_t kept = 0;
    for (size_t i = 0; i < n; i++) {
        om_parse_node_t pn = args[i];
        bool last = i + 1 == n;
        if (!last && (is_or ? om_parse_node_is_const_false(pn) : om_parse_node_is_const_true(pn))) {
            continue;  // cannot decide the result
        }
        args[kept++] = pn;
        if (is_or ? om_parse_node_is_const_true(pn) : om_parse_node_is_const_false(pn)) {
            break;  // decides it: the rest never runs
        }
    }
    p->result_stack_top -= n - kept;
    return kept;
}

// Replaces the `n` topmost results, all constants, by one constant tuple.
static void build_const_tuple(parser_t *p, size_t src_line, size_t n) {
    om_parse_node_t *args = top_results(p, n);
    // The children's struct nodes are the newest allocations of the chunk
    // only if nothing came after them; give back what lies at its end.
    for (size_t i = n; i > 0 && om_parse_node_is_struct(args[i - 1]); i--) {
        if (!give_back_struct(p, om_parse_node_struct(args[i - 1]))) {
            break;
        }
    }
    // Read the values before the chunk hands those bytes out again.
    for (size_t i = 0; i < n; i++) {
        args[i] = om_obj_word(om_parse_node_convert_to_obj(args[i]));
    }
    om_obj_t tuple = om_obj_new_tuple(n, reinterpret_cast<om_obj_t *>(args));
    p->result_stack_top -= n;
    push_result_node(p, make_const_object(p, src_line, tuple));
}

static bool all_const(parser_t *p, size_t n) {
    om_parse_node_t *args = top_results(p, n);
    for (size_t i = 0; i < n; i++) {
        if (!om_parse_node_is_const(args[i])) {
            return false;
        }
    }
    return true;
}

// Compile-time module constants: `errno.ENOENT` becomes its number.
static const om_obj_module_t *const_module(qstr q) {
    if (q == OM_QSTR_errno && &om_module_errno != nullptr) {
        return &om_module_errno;
    }
    return nullptr;
}

// name.name where the first name is a constant module and the attribute an
// int or float: the value, else OM_NO_OBJ.
static om_obj_t module_constant(om_parse_node_t pn0, om_parse_node_t pn1) {
    if (!om_parse_node_is_id(pn0) || !om_parse_node_is_struct_kind(pn1, OM_RULE_trailer_period)) {
        return OM_NO_OBJ;
    }
    const om_obj_module_t *module = const_module(om_parse_node_leaf_arg(pn0));
    if (module == nullptr) {
        return OM_NO_OBJ;
    }
    qstr attr = om_parse_node_leaf_arg(om_parse_node_struct(pn1)->nodes[0]);
    om_map_elem_t *elem = om_map_lookup(&module->globals->map, om_obj_new_qstr(attr), OM_MAP_LOOKUP);
    if (elem == nullptr || !(is_int(elem->value) || om_obj_is_float(elem->value))) {
        return OM_NO_OBJ;
    }
    return elem->value;
}

// `NAME = const(value)`. Records the value and returns true when the
// statement is to vanish (a private name); otherwise the const(...) result is
// replaced by the value and false returned.
static bool declare_const(parser_t *p, size_t src_line) {
    om_parse_node_t target = peek_result(p, 1);
    om_parse_node_t value = peek_result(p, 0);
    if (!om_parse_node_is_id(target) || !om_parse_node_is_struct_kind(value, OM_RULE_atom_expr_normal)) {
        return false;
    }
    om_parse_node_struct_t *call = om_parse_node_struct(value);
    if (om_parse_node_struct_num_nodes(call) != 2 ||
        call->nodes[0] != om_parse_node_new_leaf(OM_PARSE_NODE_ID, OM_QSTR_const) ||
        !om_parse_node_is_struct_kind(call->nodes[1], OM_RULE_trailer_paren)) {
        return false;
    }
    om_parse_node_t arg = om_parse_node_struct(call->nodes[1])->nodes[0];
    if (!om_parse_node_is_const(arg)) {
        raise_at(p, &om_type_SyntaxError, OM_ERROR_TEXT("not a constant"), src_line);
    }
    qstr name = om_parse_node_leaf_arg(target);
    om_map_lookup(&p->consts, om_obj_new_qstr(name), OM_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value =
        om_parse_node_convert_to_obj(arg);
    if (qstr_str(name)[0] == '_') {
        return true;
    }
    p->result_stack[p->result_stack_top - 1] = arg;
    return false;
}

// Builds the node of `rule_id` from the `n` topmost results, simplifying
// where the rule allows it; leaves exactly one result in their place.
static void push_result_rule(parser_t *p, size_t src_line, size_t rule_id, size_t n) {
    switch (rule_id) {
        case OM_RULE_atom_paren:
            // (x) is x; () and (tuple or generator) keep their parentheses.
            if (!om_parse_node_is_null(peek_result(p, 0)) &&
                !om_parse_node_is_struct_kind(peek_result(p, 0), OM_RULE_testlist_comp)) {
                return;
            }
            break;
        case OM_RULE_testlist_comp: {
            om_parse_node_t rest = peek_result(p, 0);
            if (om_parse_node_is_struct_kind(rest, OM_RULE_testlist_comp_3b)) {
                // (x,): the trailing comma alone.
                pop_result(p);
                n = 1;
            } else if (om_parse_node_is_struct_kind(rest, OM_RULE_testlist_comp_3c)) {
                // It already holds every item: relabel it in place.
                pop_result(p);
                om_parse_node_struct_t *pns = om_parse_node_struct(rest);
                pns->kind_num_nodes = (pns->kind_num_nodes & ~0xffu) | OM_RULE_testlist_comp;
                return;
            }
            break;
        }
        case OM_RULE_testlist_comp_3c:
            // The first item belongs to the enclosing testlist_comp; take it.
            n += 1;
            if (peek_rule(p, 0) == OM_RULE_testlist_comp_3b && peek_rule(p, 1) == OM_RULE_testlist_comp &&
                peek_rule(p, 2) == OM_RULE_atom_paren && all_const(p, n)) {
                build_const_tuple(p, src_line, n);
                p->rule_stack_top -= 2;  // the tuple is the whole testlist_comp
                return;
            }
            break;
        case OM_RULE_or_test:
        case OM_RULE_and_test:
            n = fold_logical(p, rule_id, n);
            if (n == 1) {
                return;
            }
            break;
        case OM_RULE_not_test_2: {
            om_parse_node_t arg = peek_result(p, 0);
            if (om_parse_node_is_const(arg)) {
                pop_result(p);
                om_token_kind_t tok = om_parse_node_is_const_false(arg) ? OM_TOKEN_KW_TRUE : OM_TOKEN_KW_FALSE;
                push_result_node(p, om_parse_node_new_leaf(OM_PARSE_NODE_TOKEN, tok));
                return;
            }
            break;
        }
        case OM_RULE_expr:
        case OM_RULE_xor_expr:
        case OM_RULE_and_expr:
        case OM_RULE_power:
        case OM_RULE_shift_expr:
        case OM_RULE_arith_expr:
        case OM_RULE_term:
        case OM_RULE_factor_2: {
            om_obj_t value;
            if (fold_constants(p, rule_id, n, &value)) {
                p->result_stack_top -= n;
                push_result_node(p, make_const_node(p, 0, value));
                return;
            }
            break;
        }
        case OM_RULE_atom_expr_normal: {
            om_obj_t value = module_constant(peek_result(p, 1), peek_result(p, 0));
            if (value != OM_NO_OBJ) {
                p->result_stack_top -= 2;
                push_result_node(p, make_const_node(p, 0, value));
                return;
            }
            break;
        }
        case OM_RULE_expr_stmt: {
            om_parse_node_t rest = peek_result(p, 0);
            if (!om_parse_node_is_null(rest) && !om_parse_node_is_struct_kind(rest, OM_RULE_expr_stmt_augassign) &&
                !om_parse_node_is_struct_kind(rest, OM_RULE_expr_stmt_assign_list) && declare_const(p, src_line)) {
                p->result_stack_top -= 2;
                push_result_rule(p, src_line, OM_RULE_pass_stmt, 0);
                return;
            }
            break;
        }
        default:
            break;
    }
    bool tuple_rule = rule_id == OM_RULE_testlist_star_expr || rule_id == OM_RULE_testlist ||
                      rule_id == OM_RULE_subscriptlist ||
                      (rule_id == OM_RULE_testlist_comp && peek_rule(p, 0) == OM_RULE_atom_paren);
    if (tuple_rule && all_const(p, n)) {
        build_const_tuple(p, src_line, n);
        return;
    }
    om_parse_node_struct_t *pns = static_cast<om_parse_node_struct_t *>(parser_alloc(p, struct_node_bytes(n)));
    pns->source_line = static_cast<uint32_t>(src_line);
    pns->kind_num_nodes = static_cast<uint32_t>(rule_id | (n << 8));
    for (size_t i = n; i > 0; i--) {
        pns->nodes[i - 1] = pop_result(p);
    }
    om_parse_node_t pn = reinterpret_cast<om_parse_node_t>(pns);
    push_result_node(p, pn);
    if (rule_id == OM_RULE_testlist_comp_3c) {
        // Once more, in place of the first item it took.
        push_result_node(p, pn);
    }
}

// ---- Rule kinds ------------------------------------------------------------------------

// What the main loop does after a rule step.
enum class step_t { next_rule, syntax_error };

// An OR rule: the first alternative that matches.
static step_t run_or(parser_t *p, size_t rule_id, size_t i, size_t src_line, bool *backtrack) {
    const uint16_t *args = rule_args(rule_id);
    size_t n = rule_act_table[rule_id] & RULE_ACT_ARG_MASK;
    if (i > 0 && !*backtrack) {
        return step_t::next_rule;  // the alternative pushed last time matched
    }
    *backtrack = false;
    for (; i < n; i++) {
        uint16_t arg = args[i];
        if ((arg & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
            if (p->lexer->tok_kind == (arg & RULE_ARG_ARG_MASK)) {
                push_result_token(p, rule_id);
                om_lexer_to_next(p->lexer);
                return step_t::next_rule;
            }
        } else {
            if (i + 1 < n) {
                push_rule(p, src_line, rule_id, i + 1);
            }
            push_rule_from_arg(p, arg);
            return step_t::next_rule;
        }
    }
    *backtrack = true;
    return step_t::next_rule;
}

// A finished AND rule: drop lone constant statements, let a single child
// stand for the rule where allowed, else build the node.
static void finish_and(parser_t *p, size_t rule_id, size_t src_line) {
    uint8_t act = rule_act_table[rule_id];
    const uint16_t *args = rule_args(rule_id);
    size_t n = act & RULE_ACT_ARG_MASK;
    if (p->input_kind != OM_PARSE_SINGLE_INPUT && rule_id == OM_RULE_expr_stmt &&
        om_parse_node_is_null(peek_result(p, 0))) {
        om_parse_node_t pn = peek_result(p, 1);
        if ((om_parse_node_is_leaf(pn) && !om_parse_node_is_id(pn)) || om_parse_node_is_const_object(pn)) {
            // A statement that is only a constant does nothing: a doc string.
            p->result_stack_top -= 2;
            push_result_rule(p, src_line, OM_RULE_pass_stmt, 0);
            return;
        }
    }
    // One result per rule argument (null when an optional one is absent) and
    // per NAME token; other tokens leave none.
    size_t count = 0;
    for (size_t x = 0; x < n; x++) {
        uint16_t arg = args[x];
        bool is_tok = (arg & RULE_ARG_KIND_MASK) == RULE_ARG_TOK;
        count += !is_tok || (arg & RULE_ARG_ARG_MASK) == OM_TOKEN_NAME;
    }
    size_t num_not_null = 0;
    for (size_t x = 0; x < count; x++) {
        num_not_null += !om_parse_node_is_null(peek_result(p, x));
    }
    if (num_not_null == 1 && (act & RULE_ACT_ALLOW_IDENT)) {
        om_parse_node_t pn = OM_PARSE_NODE_NULL;
        for (size_t x = 0; x < count; x++) {
            om_parse_node_t pn2 = pop_result(p);
            if (!om_parse_node_is_null(pn2)) {
                pn = pn2;
            }
        }
        push_result_node(p, pn);
        return;
    }
    if (act & RULE_ACT_ADD_BLANK) {
        push_result_node(p, OM_PARSE_NODE_NULL);
        count += 1;
    }
    push_result_rule(p, src_line, rule_id, count);
}

// An AND rule: every argument in sequence.
static step_t run_and(parser_t *p, size_t rule_id, size_t i, size_t src_line, bool *backtrack) {
    const uint16_t *args = rule_args(rule_id);
    size_t n = rule_act_table[rule_id] & RULE_ACT_ARG_MASK;
    if (*backtrack) {
        // The child at i - 1 failed.
        if ((args[i - 1] & RULE_ARG_KIND_MASK) == RULE_ARG_OPT_RULE) {
            push_result_node(p, OM_PARSE_NODE_NULL);
            *backtrack = false;
        } else if (i > 1) {
            return step_t::syntax_error;  // tokens were consumed already
        } else {
            return step_t::next_rule;  // let the parent try something else
        }
    }
    for (; i < n; i++) {
        uint16_t arg = args[i];
        if ((arg & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
            om_token_kind_t tok = static_cast<om_token_kind_t>(arg & RULE_ARG_ARG_MASK);
            if (p->lexer->tok_kind != tok) {
                if (i > 0) {
                    return step_t::syntax_error;
                }
                *backtrack = true;
                return step_t::next_rule;
            }
            if (tok == OM_TOKEN_NAME) {
                push_result_token(p, rule_id);
            }
            om_lexer_to_next(p->lexer);
        } else {
            push_rule(p, src_line, rule_id, i + 1);
            push_rule_from_arg(p, arg);
            return step_t::next_rule;
        }
    }
    finish_and(p, rule_id, src_line);
    return step_t::next_rule;
}

// A LIST rule. Positions alternate item, separator, item, ... (a one_or_more
// list has items only); i is the next position.
static step_t run_list(parser_t *p, size_t rule_id, size_t i, size_t src_line, bool *backtrack) {
    const uint16_t *args = rule_args(rule_id);
    size_t form = rule_act_table[rule_id] & RULE_ACT_ARG_MASK;  // 1 list, 2 one_or_more, 3 list_with_end
    bool items_only = form == 2;
    bool trailing_sep = false;
    for (;;) {
        if (*backtrack) {
            // The item or separator at position i - 1 failed.
            if (i == 1) {
                return step_t::next_rule;  // not even one item
            }
            *backtrack = false;
            if (!items_only && (i & 1) == 1) {
                // An item after a separator.
                if (form == 1) {
                    return step_t::syntax_error;
                }
                trailing_sep = true;
            }
            break;
        }
        uint16_t arg = args[items_only ? 0 : (i & 1)];
        if ((arg & RULE_ARG_KIND_MASK) != RULE_ARG_TOK) {
            push_rule(p, src_line, rule_id, i + 1);
            push_rule_from_arg(p, arg);
            return step_t::next_rule;
        }
        if (p->lexer->tok_kind == (arg & RULE_ARG_ARG_MASK)) {
            if (items_only || (i & 1) == 0) {
                push_result_token(p, rule_id);  // separators leave no result
            }
            om_lexer_to_next(p->lexer);
            i += 1;
        } else {
            i += 1;
            *backtrack = true;
        }
    }
    // Positions 0 .. i - 2 matched.
    size_t num = i - 1;
    if (!items_only && (args[1] & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
        num = (num + 1) / 2;
    }
    if (num == 1 && !trailing_sep) {
        return step_t::next_rule;  // one item stands for the list
    }
    push_result_rule(p, src_line, rule_id, num);
    return step_t::next_rule;
}

// ---- The parser ---------------------------------------------------------------------------

static void free_lexer(void *ctx) {
    parser_t *p = static_cast<parser_t *>(ctx);
    om_lexer_free(p->lexer);
}

// A stack of `n` entries of `size` bytes, halving the request on failure.
static void *alloc_stack(size_t *n, size_t size) {
    for (; *n >= 2; *n /= 2) {
        void *s = m_malloc_maybe(*n * size);
        if (s != nullptr) {
            return s;
        }
    }
    return nullptr;
}

static constexpr om_parse_rule_t start_rule(om_parse_input_kind_t kind) {
    return kind == OM_PARSE_SINGLE_INPUT ? OM_RULE_single_input
           : kind == OM_PARSE_FILE_INPUT ? OM_RULE_file_input
                                         : OM_RULE_eval_input;
}

om_parse_tree_t om_parse(om_lexer_t *lex, om_parse_input_kind_t input_kind) {
    parser_t parser{};
    parser_t *p = &parser;
    p->lexer = lex;
    p->input_kind = input_kind;
    // The lexer is freed however the parse ends.
    nlr_push_jump_callback(&p->free_lexer_node, free_lexer);

    p->rule_stack_alloc = 64;
    p->rule_stack = static_cast<rule_stack_t *>(alloc_stack(&p->rule_stack_alloc, sizeof(rule_stack_t)));
    p->result_stack_alloc = 32;
    p->result_stack = static_cast<om_parse_node_t *>(alloc_stack(&p->result_stack_alloc, sizeof(om_parse_node_t)));
    if (p->rule_stack == nullptr || p->result_stack == nullptr) {
        om_raise_msg(&om_type_MemoryError, OM_ERROR_TEXT("Unable to init parser"));
    }
    om_map_init(&p->consts, 0);

    push_rule(p, lex->tok_line, start_rule(input_kind), 0);
    bool backtrack = false;
    while (p->rule_stack_top > 0) {
        size_t rule_id, i, src_line;
        pop_rule(p, &rule_id, &i, &src_line);
        step_t step;
        switch (rule_act_table[rule_id] & RULE_ACT_KIND_MASK) {
            case RULE_ACT_OR: step = run_or(p, rule_id, i, src_line, &backtrack); break;
            case RULE_ACT_AND: step = run_and(p, rule_id, i, src_line, &backtrack); break;
            default: step = run_list(p, rule_id, i, src_line, &backtrack); break;
        }
        if (step == step_t::syntax_error) {
            raise_syntax_error(p);
        }
    }
    if (backtrack || lex->tok_kind != OM_TOKEN_END || p->result_stack_top != 1) {
        raise_syntax_error(p);
    }
    om_parse_node_t root = p->result_stack[0];
    // An empty module: file_input with its one optional child absent.
    if (om_parse_node_is_struct_kind(root, OM_RULE_file_input)) {
        root = om_parse_node_struct(root)->nodes[0];
    }
    retire_chunk(p);
    m_free(p->rule_stack);
    m_free(p->result_stack);
    om_map_deinit(&p->consts);
    p->tree.root = root;
    nlr_pop_jump_callback(true);  // frees the lexer
    return p->tree;
}

void om_parse_tree_clear(om_parse_tree_t *tree) {
    om_parse_chunk_t *chunk = tree->chunk;
    while (chunk != nullptr) {
        om_parse_chunk_t *next = chunk->union_.next;
        m_free(chunk);
        chunk = next;
    }
    tree->chunk = nullptr;
    tree->root = OM_PARSE_NODE_NULL;
}
