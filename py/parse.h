// py/parse.h: the parser and the parse tree it hands to the compiler.
//
// A parse node is one machine word:
//   0                 null: an absent optional part
//   ...iiii1          small integer, exactly the small-int object word
//   ...qqqq 0010      identifier, qstr in the upper 28 bits
//   ...qqqq 0110      interned string constant (the qstr object word)
//   ...kkkk 1010      token, token kind in the upper 28 bits
//   ...pp00, not 0    pointer to an om_parse_node_struct_t
// A struct node holds its first token's line, its rule number (low 8 bits of
// kind_num_nodes) and its children (upper 24 bits: how many). A const_object
// node has exactly one child slot, holding an object word (a big int, float,
// complex, tuple, non-interned str or bytes) instead of a parse node.
//
// Struct nodes are carved out of chunks on the collected heap, chained from
// om_parse_tree_t; the tree keeps every node and constant object alive until
// om_parse_tree_clear.
#pragma once

#include "gen/grammar_rules.h"
#include "py/lexer.h"
#include "py/obj.h"

typedef uintptr_t om_parse_node_t;

constexpr om_parse_node_t OM_PARSE_NODE_NULL = 0;
// Leaf kinds: the low four bits (a small int has only its low bit set).
constexpr uintptr_t OM_PARSE_NODE_SMALL_INT = 0x1;
constexpr uintptr_t OM_PARSE_NODE_ID = 0x2;
constexpr uintptr_t OM_PARSE_NODE_STRING = 0x6;
constexpr uintptr_t OM_PARSE_NODE_TOKEN = 0xa;

struct om_parse_node_struct_t {
    uint32_t source_line;     // line of the rule's first token; 0 for folded nodes
    uint32_t kind_num_nodes;  // rule number | number of children << 8
    om_parse_node_t nodes[];
};
static_assert(sizeof(om_parse_node_struct_t) == 8);

// ---- Leaves -----------------------------------------------------------------

inline bool om_parse_node_is_null(om_parse_node_t pn) { return pn == OM_PARSE_NODE_NULL; }
inline bool om_parse_node_is_leaf(om_parse_node_t pn) { return (pn & 3) != 0; }
inline bool om_parse_node_is_struct(om_parse_node_t pn) { return pn != 0 && (pn & 3) == 0; }
inline bool om_parse_node_is_small_int(om_parse_node_t pn) { return (pn & 1) != 0; }
inline bool om_parse_node_is_id(om_parse_node_t pn) { return (pn & 0xf) == OM_PARSE_NODE_ID; }
inline bool om_parse_node_is_str(om_parse_node_t pn) { return (pn & 0xf) == OM_PARSE_NODE_STRING; }
inline bool om_parse_node_is_token(om_parse_node_t pn) { return (pn & 0xf) == OM_PARSE_NODE_TOKEN; }
inline bool om_parse_node_is_token_kind(om_parse_node_t pn, om_token_kind_t k) {
    return pn == ((static_cast<uintptr_t>(k) << 4) | OM_PARSE_NODE_TOKEN);
}

// Kind of a leaf other than a small int: OM_PARSE_NODE_ID, _STRING or _TOKEN.
inline uintptr_t om_parse_node_leaf_kind(om_parse_node_t pn) { return pn & 0xf; }
// The qstr of an identifier or string leaf, or the kind of a token leaf.
inline uintptr_t om_parse_node_leaf_arg(om_parse_node_t pn) { return pn >> 4; }
inline om_int_t om_parse_node_leaf_small_int(om_parse_node_t pn) { return static_cast<om_int_t>(pn) >> 1; }

inline om_parse_node_t om_parse_node_new_small_int(om_int_t v) {
    return (static_cast<uintptr_t>(v) << 1) | OM_PARSE_NODE_SMALL_INT;
}
// kind is OM_PARSE_NODE_ID, _STRING or _TOKEN; arg a qstr or a token kind.
inline om_parse_node_t om_parse_node_new_leaf(uintptr_t kind, uintptr_t arg) { return (arg << 4) | kind; }

// ---- Struct nodes -----------------------------------------------------------

inline om_parse_node_struct_t *om_parse_node_struct(om_parse_node_t pn) {
    return reinterpret_cast<om_parse_node_struct_t *>(pn);
}
inline om_parse_rule_t om_parse_node_struct_kind(const om_parse_node_struct_t *pns) {
    return static_cast<om_parse_rule_t>(pns->kind_num_nodes & 0xff);
}
inline size_t om_parse_node_struct_num_nodes(const om_parse_node_struct_t *pns) {
    return pns->kind_num_nodes >> 8;
}
inline bool om_parse_node_is_struct_kind(om_parse_node_t pn, om_parse_rule_t kind) {
    return om_parse_node_is_struct(pn) && om_parse_node_struct_kind(om_parse_node_struct(pn)) == kind;
}
inline bool om_parse_node_is_const_object(om_parse_node_t pn) {
    return om_parse_node_is_struct_kind(pn, OM_RULE_const_object);
}
// The object held by a const_object node.
inline om_obj_t om_parse_node_const_object(const om_parse_node_struct_t *pns) {
    return om_obj_from_word(pns->nodes[0]);
}

// ---- Constants ----------------------------------------------------------------

// A constant: small int, interned string, the tokens ELLIPSIS, False, None,
// True, a const_object node, or () (an atom_paren node with a null child).
bool om_parse_node_is_const(om_parse_node_t pn);
// Constant and false (true) in the Python sense.
bool om_parse_node_is_const_false(om_parse_node_t pn);
bool om_parse_node_is_const_true(om_parse_node_t pn);
// The object of a constant node (om_parse_node_is_const must hold).
om_obj_t om_parse_node_convert_to_obj(om_parse_node_t pn);
// True, with the value in *o, for a small int or a const_object holding an int.
bool om_parse_node_get_int_maybe(om_parse_node_t pn, om_obj_t *o);
// True, with the value in *o, for a small int or a const_object holding an int
// or a float.
bool om_parse_node_get_number_maybe(om_parse_node_t pn, om_obj_t *o);

// The children of a list-like node: for a struct node of rule `kind`, sets
// *nodes to its children and returns their number; for a null node returns 0;
// for anything else sets *nodes to `pn` itself and returns 1.
size_t om_parse_node_extract_list(om_parse_node_t *pn, om_parse_rule_t kind, om_parse_node_t **nodes);

// ---- The tree -------------------------------------------------------------------

// A block of struct nodes. While it is the chunk being filled, `used` counts
// the bytes handed out; once retired into the tree's list, `next` links it.
struct om_parse_chunk_t {
    size_t alloc;
    union {
        size_t used;
        om_parse_chunk_t *next;
    } union_;
    uint8_t data[];
};

struct om_parse_tree_t {
    om_parse_node_t root;
    om_parse_chunk_t *chunk;  // head of the list holding every struct node
};

enum om_parse_input_kind_t {
    OM_PARSE_SINGLE_INPUT = 0,  // one interactive statement
    OM_PARSE_FILE_INPUT = 1,    // a module
    OM_PARSE_EVAL_INPUT = 2,    // an expression
};

// Parses the lexer's whole input into a tree. Takes ownership of the lexer and
// frees it, also when it raises SyntaxError, IndentationError or MemoryError.
// Errors carry a traceback entry with the source name and the line.
om_parse_tree_t om_parse(om_lexer_t *lex, om_parse_input_kind_t input_kind);
// Frees every chunk of the tree.
void om_parse_tree_clear(om_parse_tree_t *tree);
