// tools/parse_dump.h: text forms of the lexer's tokens and of parse trees, for
// omb-parse and the tests (host code only).
//
// A token is "LINE:COL KIND" with the text quoted after it for names, numbers
// and strings. A tree is one node per line, children indented by two spaces:
//   rule_name #LINE     a struct node (#0 for nodes made by folding)
//   id NAME             identifier
//   str 'text'          interned string constant
//   int N               small int
//   tok KIND            token
//   const REPR          constant object
//   null                absent child
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "gen/grammar_tables.h"
#include "py/lexer.h"
#include "py/parse.h"
#include "py/print.h"

namespace parse_dump {

// The names of om_token_kind_t, without the OM_TOKEN_ prefix.
inline constexpr const char *token_names[] = {
    "END", "INVALID", "DEDENT_MISMATCH", "LONELY_STRING_OPEN", "MALFORMED_FSTRING", "NEWLINE", "INDENT",
    "DEDENT", "NAME", "INTEGER", "FLOAT_OR_IMAG", "STRING", "BYTES", "ELLIPSIS",
    "KW_FALSE", "KW_NONE", "KW_TRUE", "KW___DEBUG__", "KW_AND", "KW_AS", "KW_ASSERT", "KW_ASYNC",
    "KW_AWAIT", "KW_BREAK", "KW_CLASS", "KW_CONTINUE", "KW_DEF", "KW_DEL", "KW_ELIF", "KW_ELSE",
    "KW_EXCEPT", "KW_FINALLY", "KW_FOR", "KW_FROM", "KW_GLOBAL", "KW_IF", "KW_IMPORT", "KW_IN", "KW_IS",
    "KW_LAMBDA", "KW_NONLOCAL", "KW_NOT", "KW_OR", "KW_PASS", "KW_RAISE", "KW_RETURN", "KW_TRY",
    "KW_WHILE", "KW_WITH", "KW_YIELD",
    "OP_ASSIGN", "OP_TILDE", "OP_LESS", "OP_MORE", "OP_DBL_EQUAL", "OP_LESS_EQUAL", "OP_MORE_EQUAL",
    "OP_NOT_EQUAL", "OP_PIPE", "OP_CARET", "OP_AMPERSAND", "OP_DBL_LESS", "OP_DBL_MORE", "OP_PLUS",
    "OP_MINUS", "OP_STAR", "OP_AT", "OP_DBL_SLASH", "OP_SLASH", "OP_PERCENT", "OP_DBL_STAR",
    "DEL_PIPE_EQUAL", "DEL_CARET_EQUAL", "DEL_AMPERSAND_EQUAL", "DEL_DBL_LESS_EQUAL",
    "DEL_DBL_MORE_EQUAL", "DEL_PLUS_EQUAL", "DEL_MINUS_EQUAL", "DEL_STAR_EQUAL", "DEL_AT_EQUAL",
    "DEL_DBL_SLASH_EQUAL", "DEL_SLASH_EQUAL", "DEL_PERCENT_EQUAL", "DEL_DBL_STAR_EQUAL",
    "DEL_PAREN_OPEN", "DEL_PAREN_CLOSE", "DEL_BRACKET_OPEN", "DEL_BRACKET_CLOSE", "DEL_BRACE_OPEN",
    "DEL_BRACE_CLOSE", "DEL_COMMA", "DEL_COLON", "DEL_PERIOD", "DEL_SEMICOLON", "DEL_EQUAL",
    "DEL_MINUS_MORE",
};
static_assert(om_array_len(token_names) == OM_TOKEN_NUMBER_OF);

// Whether a token kind ends the stream or reports an error.
inline bool is_final_token(om_token_kind_t kind) {
    return kind == OM_TOKEN_END || kind == OM_TOKEN_INVALID || kind == OM_TOKEN_DEDENT_MISMATCH ||
           kind == OM_TOKEN_LONELY_STRING_OPEN || kind == OM_TOKEN_MALFORMED_FSTRING;
}

inline bool token_has_text(om_token_kind_t kind) {
    return kind == OM_TOKEN_NAME || kind == OM_TOKEN_INTEGER || kind == OM_TOKEN_FLOAT_OR_IMAG ||
           kind == OM_TOKEN_STRING || kind == OM_TOKEN_BYTES;
}

// Bytes as a single-quoted literal: printable ASCII as itself, the rest escaped.
inline std::string quote(const char *data, size_t len) {
    static const char hex[] = "0123456789abcdef";
    std::string out = "'";
    for (size_t i = 0; i < len; i++) {
        unsigned char c = static_cast<unsigned char>(data[i]);
        if (c == '\'' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out + "'";
}

// The current token, without its position: "KIND" or "KIND 'text'".
inline std::string token(const om_lexer_t *lex) {
    std::string out = token_names[lex->tok_kind];
    if (token_has_text(lex->tok_kind)) {
        out += ' ';
        out += quote(lex->vstr.buf, lex->vstr.len);
    }
    return out;
}

inline std::string token_with_position(const om_lexer_t *lex) {
    return std::to_string(lex->tok_line) + ":" + std::to_string(lex->tok_column) + " " + token(lex);
}

inline void print_to_string(void *data, const char *str, size_t len) {
    static_cast<std::string *>(data)->append(str, len);
}

// repr() of an object, through the interpreter's printer.
inline std::string repr(om_obj_t o) {
    std::string out;
    om_print_t print = {&out, print_to_string};
    om_obj_print_helper(&print, o, PRINT_REPR);
    return out;
}

// One node's own line (children follow on their own lines).
inline void node_line(std::string &out, om_parse_node_t pn, size_t depth) {
    out.append(depth * 2, ' ');
    if (om_parse_node_is_null(pn)) {
        out += "null\n";
    } else if (om_parse_node_is_small_int(pn)) {
        out += "int " + std::to_string(om_parse_node_leaf_small_int(pn)) + "\n";
    } else if (om_parse_node_is_token(pn)) {
        out += std::string("tok ") + token_names[om_parse_node_leaf_arg(pn)] + "\n";
    } else if (om_parse_node_is_leaf(pn)) {
        size_t len;
        const char *text = reinterpret_cast<const char *>(qstr_data(om_parse_node_leaf_arg(pn), &len));
        out += om_parse_node_is_id(pn) ? "id " + std::string(text, len) : "str " + quote(text, len);
        out += "\n";
    } else {
        om_parse_node_struct_t *pns = om_parse_node_struct(pn);
        om_parse_rule_t kind = om_parse_node_struct_kind(pns);
        if (kind == OM_RULE_const_object) {
            out += "const " + repr(om_parse_node_const_object(pns)) + "\n";
        } else {
            out += std::string(grammar::rule_name_table[kind]) + " #" + std::to_string(pns->source_line) + "\n";
        }
    }
}

// The whole tree, walked with an explicit stack: trees can be far deeper than
// the native stack.
inline std::string tree(om_parse_node_t root) {
    std::string out;
    std::vector<std::pair<om_parse_node_t, size_t>> todo = {{root, 0}};
    while (!todo.empty()) {
        auto [pn, depth] = todo.back();
        todo.pop_back();
        node_line(out, pn, depth);
        if (om_parse_node_is_struct(pn) && !om_parse_node_is_const_object(pn)) {
            om_parse_node_struct_t *pns = om_parse_node_struct(pn);
            for (size_t i = om_parse_node_struct_num_nodes(pns); i > 0; i--) {
                todo.push_back({pns->nodes[i - 1], depth + 1});
            }
        }
    }
    return out;
}

}  // namespace parse_dump
