// py/parsenode.cpp: questions the parser and the compiler ask of parse nodes:
// is it a constant, what object is it, what are the children of a list node.
#include "py/objint.h"
#include "py/objtuple.h"
#include "py/parse.h"
#include "py/runtime.h"

// Classifies parse nodes as constants, turns them into objects, truth values or numbers, and
// presents a node as an array of children. Four shapes count as constant: a small-int or string
// leaf, one of four tokens, a node holding a constant object, and empty parentheses.
// om_parse_node_is_const is the gate: conversion and the truth test go through the same shapes and
// let their last branch assume the one left over, so a new shape must be added to all three.
static bool is_empty_tuple_node(om_parse_node_t pn) {
    return om_parse_node_is_struct_kind(pn, OM_RULE_atom_paren) &&
           om_parse_node_is_null(om_parse_node_struct(pn)->nodes[0]);
}

bool om_parse_node_is_const(om_parse_node_t pn) {
    if (om_parse_node_is_small_int(pn) || om_parse_node_is_str(pn)) {
        return true;
    }
    if (om_parse_node_is_token(pn)) {
        uintptr_t tok = om_parse_node_leaf_arg(pn);
        return tok == OM_TOKEN_ELLIPSIS || tok == OM_TOKEN_KW_FALSE || tok == OM_TOKEN_KW_NONE ||
               tok == OM_TOKEN_KW_TRUE;
    }
    return om_parse_node_is_const_object(pn) || is_empty_tuple_node(pn);
}

om_obj_t om_parse_node_convert_to_obj(om_parse_node_t pn) {
    om_assert(om_parse_node_is_const(pn));
    if (om_parse_node_is_small_int(pn) || om_parse_node_is_str(pn)) {
        // Both leaves are already the object word.
        return om_obj_from_word(pn);
    }
    if (om_parse_node_is_token(pn)) {
        switch (om_parse_node_leaf_arg(pn)) {
            case OM_TOKEN_ELLIPSIS: return OM_CONST_ELLIPSIS;
            case OM_TOKEN_KW_FALSE: return OM_FALSE;
            case OM_TOKEN_KW_NONE: return OM_NONE;
            // Only True can be left, as the assertion admits no other token.
            default: return OM_TRUE;
        }
    }
    if (om_parse_node_is_const_object(pn)) {
        return om_parse_node_const_object(om_parse_node_struct(pn));
    }
    return OM_CONST_EMPTY_TUPLE;
}

// Truth of a constant without running any Python code: every constant object
// is a number, string, bytes or tuple.
static bool const_is_true(om_parse_node_t pn) {
    if (om_parse_node_is_small_int(pn)) {
        return om_parse_node_leaf_small_int(pn) != 0;
    }
    if (om_parse_node_is_str(pn)) {
        return qstr_len(om_parse_node_leaf_arg(pn)) != 0;
    }
    if (om_parse_node_is_token(pn)) {
        uintptr_t tok = om_parse_node_leaf_arg(pn);
        return tok == OM_TOKEN_ELLIPSIS || tok == OM_TOKEN_KW_TRUE;
    }
    // Tested before the last line because this node is constant yet holds no constant object to
    // read.
    if (is_empty_tuple_node(pn)) {
        return false;
    }
    return om_obj_is_true(om_parse_node_const_object(om_parse_node_struct(pn)));
}

// Not the opposite of om_parse_node_is_const_true: a node that is not constant gives false from
// both.
bool om_parse_node_is_const_false(om_parse_node_t pn) {
    return om_parse_node_is_const(pn) && !const_is_true(pn);
}

bool om_parse_node_is_const_true(om_parse_node_t pn) {
    return om_parse_node_is_const(pn) && const_is_true(pn);
}

// *o is written only when the result is true. The tokens True and False match neither branch, so
// they do not count as integers here.
bool om_parse_node_get_int_maybe(om_parse_node_t pn, om_obj_t *o) {
    if (om_parse_node_is_small_int(pn)) {
        *o = om_obj_from_word(pn);
        return true;
    }
    if (om_parse_node_is_const_object(pn)) {
        om_obj_t obj = om_parse_node_const_object(om_parse_node_struct(pn));
        if (om_obj_is_small_int(obj) || om_obj_is_type(obj, &om_type_int)) {
            *o = obj;
            return true;
        }
    }
    return false;
}

bool om_parse_node_get_number_maybe(om_parse_node_t pn, om_obj_t *o) {
    if (om_parse_node_get_int_maybe(pn, o)) {
        return true;
    }
    if (om_parse_node_is_const_object(pn)) {
        om_obj_t obj = om_parse_node_const_object(om_parse_node_struct(pn));
        if (om_obj_is_float(obj)) {
            *o = obj;
            return true;
        }
    }
    return false;
}

// Lets a caller loop over zero, one or many items alike. A node of another kind is a list of one,
// and *nodes is then pn itself, so the caller's variable must outlive the use of the array.
size_t om_parse_node_extract_list(om_parse_node_t *pn, om_parse_rule_t kind, om_parse_node_t **nodes) {
    if (om_parse_node_is_null(*pn)) {
        *nodes = nullptr;
        return 0;
    }
    if (om_parse_node_is_struct_kind(*pn, kind)) {
        om_parse_node_struct_t *pns = om_parse_node_struct(*pn);
        *nodes = pns->nodes;
        return om_parse_node_struct_num_nodes(pns);
    }
    *nodes = pn;
    return 1;
}
