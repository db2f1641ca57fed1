// tests/unit/parse_run.h: running the lexer and parser over source text from
// a test, under an exception handler, with results in text form (see
// tools/parse_dump.h for the token and tree forms). Only C calls run inside
// the handler: a raise must not jump over C++ destructors.
#pragma once

#include <string>
#include <vector>

#include "py/objexcept.h"
#include "py/parse.h"
#include "py/runtime.h"
#include "tools/parse_dump.h"

namespace parse_run {

// What a failed run raised.
struct raised_t {
    std::string type;     // exception type name, "" when nothing was raised
    std::string message;  // str() of the exception
    size_t line = 0;      // line of the first traceback entry, 0 when none
};

inline raised_t describe(om_obj_t exc) {
    raised_t r;
    r.type = om_obj_get_type_str(exc);
    om_print_t print = {&r.message, parse_dump::print_to_string};
    om_obj_print_helper(&print, exc, PRINT_STR);
    size_t n, *values;
    om_obj_exception_get_traceback(exc, &n, &values);
    if (n >= 3) {
        r.line = values[1];
    }
    return r;
}

inline om_lexer_t *new_lexer(const std::string &src) {
    return om_lexer_new_from_str_len(qstr_from_str("test.py"), src.data(), src.size(), 0);
}

// The tokens of `src` up to the end or the first error token, space-joined
// ("NAME 'a' DEL_EQUAL INTEGER '1' NEWLINE END"). Positions are added with
// `with_positions`. A raise ends the list with "raise TYPE: MESSAGE".
inline std::string tokens(const std::string &src, bool with_positions = false) {
    std::string out;
    om_lexer_t *volatile lex = nullptr;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        lex = new_lexer(src);
        for (;;) {
            out += (out.empty() ? "" : " ") +
                   (with_positions ? parse_dump::token_with_position(lex) : parse_dump::token(lex));
            if (parse_dump::is_final_token(lex->tok_kind)) {
                break;
            }
            om_lexer_to_next(lex);
        }
        nlr_pop();
        om_lexer_free(lex);
        return out;
    }
    raised_t r = describe(static_cast<om_obj_t>(nlr.ret_val));
    return out + (out.empty() ? "" : " ") + "raise " + r.type + ": " + r.message;
}

// Parses `src`; on success `tree` holds the tree (free it with
// om_parse_tree_clear) and the result has an empty type.
inline raised_t parse(const std::string &src, om_parse_input_kind_t kind, om_parse_tree_t *tree) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        *tree = om_parse(new_lexer(src), kind);
        nlr_pop();
        return {};
    }
    *tree = {OM_PARSE_NODE_NULL, nullptr};
    return describe(static_cast<om_obj_t>(nlr.ret_val));
}

// The tree of `src` in text form, or "raise TYPE: MESSAGE (line N)".
inline std::string tree(const std::string &src, om_parse_input_kind_t kind = OM_PARSE_FILE_INPUT) {
    om_parse_tree_t t;
    raised_t r = parse(src, kind, &t);
    if (!r.type.empty()) {
        return "raise " + r.type + ": " + r.message + " (line " + std::to_string(r.line) + ")";
    }
    std::string out = parse_dump::tree(t.root);
    om_parse_tree_clear(&t);
    return out;
}

}  // namespace parse_run
