// py/lexer.h: the lexer, which turns source text read through an om_reader_t
// into a stream of tokens, one current token at a time. It keeps three
// characters of look-ahead, converts indentation into INDENT and DEDENT, joins
// adjacent string literals into one token and rewrites f-strings into a call
// of str.format by injecting source text after the string token.
// Invariants: chr0..chr2 never hold a carriage return; every input ends with
// a line feed before the end value; the bottom of the indentation stack is 0.
#pragma once

#include "py/misc.h"
#include "py/obj.h"
#include "py/reader.h"

// Token kinds. The grammar tables name tokens by these numbers, and the
// compiler maps comparison, binary and augmented-assignment tokens to their
// operators by offset (see the static_asserts below).
enum om_token_kind_t : uint8_t {
    OM_TOKEN_END,
    OM_TOKEN_INVALID,
    OM_TOKEN_DEDENT_MISMATCH,
    OM_TOKEN_LONELY_STRING_OPEN,
    OM_TOKEN_MALFORMED_FSTRING,
    OM_TOKEN_NEWLINE,
    OM_TOKEN_INDENT,
    OM_TOKEN_DEDENT,
    OM_TOKEN_NAME,
    OM_TOKEN_INTEGER,
    OM_TOKEN_FLOAT_OR_IMAG,
    OM_TOKEN_STRING,
    OM_TOKEN_BYTES,
    OM_TOKEN_ELLIPSIS,

    // Keywords, in the byte-wise sorted order of their spellings.
    OM_TOKEN_KW_FALSE,
    OM_TOKEN_KW_NONE,
    OM_TOKEN_KW_TRUE,
    OM_TOKEN_KW___DEBUG__,
    OM_TOKEN_KW_AND,
    OM_TOKEN_KW_AS,
    OM_TOKEN_KW_ASSERT,
    OM_TOKEN_KW_ASYNC,
    OM_TOKEN_KW_AWAIT,
    OM_TOKEN_KW_BREAK,
    OM_TOKEN_KW_CLASS,
    OM_TOKEN_KW_CONTINUE,
    OM_TOKEN_KW_DEF,
    OM_TOKEN_KW_DEL,
    OM_TOKEN_KW_ELIF,
    OM_TOKEN_KW_ELSE,
    OM_TOKEN_KW_EXCEPT,
    OM_TOKEN_KW_FINALLY,
    OM_TOKEN_KW_FOR,
    OM_TOKEN_KW_FROM,
    OM_TOKEN_KW_GLOBAL,
    OM_TOKEN_KW_IF,
    OM_TOKEN_KW_IMPORT,
    OM_TOKEN_KW_IN,
    OM_TOKEN_KW_IS,
    OM_TOKEN_KW_LAMBDA,
    OM_TOKEN_KW_NONLOCAL,
    OM_TOKEN_KW_NOT,
    OM_TOKEN_KW_OR,
    OM_TOKEN_KW_PASS,
    OM_TOKEN_KW_RAISE,
    OM_TOKEN_KW_RETURN,
    OM_TOKEN_KW_TRY,
    OM_TOKEN_KW_WHILE,
    OM_TOKEN_KW_WITH,
    OM_TOKEN_KW_YIELD,

    OM_TOKEN_OP_ASSIGN,  // :=
    OM_TOKEN_OP_TILDE,
    // Comparisons, in the order of OM_BINARY_OP_LESS..OM_BINARY_OP_NOT_EQUAL.
    OM_TOKEN_OP_LESS,
    OM_TOKEN_OP_MORE,
    OM_TOKEN_OP_DBL_EQUAL,
    OM_TOKEN_OP_LESS_EQUAL,
    OM_TOKEN_OP_MORE_EQUAL,
    OM_TOKEN_OP_NOT_EQUAL,
    // Binary operators, in the order of OM_BINARY_OP_OR..OM_BINARY_OP_POWER.
    OM_TOKEN_OP_PIPE,
    OM_TOKEN_OP_CARET,
    OM_TOKEN_OP_AMPERSAND,
    OM_TOKEN_OP_DBL_LESS,
    OM_TOKEN_OP_DBL_MORE,
    OM_TOKEN_OP_PLUS,
    OM_TOKEN_OP_MINUS,
    OM_TOKEN_OP_STAR,
    OM_TOKEN_OP_AT,
    OM_TOKEN_OP_DBL_SLASH,
    OM_TOKEN_OP_SLASH,
    OM_TOKEN_OP_PERCENT,
    OM_TOKEN_OP_DBL_STAR,
    // Augmented assignments, in the order of the in-place operators.
    OM_TOKEN_DEL_PIPE_EQUAL,
    OM_TOKEN_DEL_CARET_EQUAL,
    OM_TOKEN_DEL_AMPERSAND_EQUAL,
    OM_TOKEN_DEL_DBL_LESS_EQUAL,
    OM_TOKEN_DEL_DBL_MORE_EQUAL,
    OM_TOKEN_DEL_PLUS_EQUAL,
    OM_TOKEN_DEL_MINUS_EQUAL,
    OM_TOKEN_DEL_STAR_EQUAL,
    OM_TOKEN_DEL_AT_EQUAL,
    OM_TOKEN_DEL_DBL_SLASH_EQUAL,
    OM_TOKEN_DEL_SLASH_EQUAL,
    OM_TOKEN_DEL_PERCENT_EQUAL,
    OM_TOKEN_DEL_DBL_STAR_EQUAL,

    OM_TOKEN_DEL_PAREN_OPEN,
    OM_TOKEN_DEL_PAREN_CLOSE,
    OM_TOKEN_DEL_BRACKET_OPEN,
    OM_TOKEN_DEL_BRACKET_CLOSE,
    OM_TOKEN_DEL_BRACE_OPEN,
    OM_TOKEN_DEL_BRACE_CLOSE,
    OM_TOKEN_DEL_COMMA,
    OM_TOKEN_DEL_COLON,
    OM_TOKEN_DEL_PERIOD,
    OM_TOKEN_DEL_SEMICOLON,
    OM_TOKEN_DEL_EQUAL,
    OM_TOKEN_DEL_MINUS_MORE,  // ->

    OM_TOKEN_NUMBER_OF,
};
static_assert(OM_TOKEN_KW_FALSE == 14 && OM_TOKEN_KW_YIELD == 49);
static_assert(OM_TOKEN_OP_ASSIGN == 50 && OM_TOKEN_OP_DBL_STAR == 70);
static_assert(OM_TOKEN_DEL_PIPE_EQUAL == 71 && OM_TOKEN_DEL_DBL_STAR_EQUAL == 83);
static_assert(OM_TOKEN_DEL_PAREN_OPEN == 84 && OM_TOKEN_NUMBER_OF == 96);
static_assert(OM_TOKEN_OP_NOT_EQUAL - OM_TOKEN_OP_LESS == OM_BINARY_OP_NOT_EQUAL - OM_BINARY_OP_LESS);
static_assert(OM_TOKEN_OP_DBL_STAR - OM_TOKEN_OP_PIPE == OM_BINARY_OP_POWER - OM_BINARY_OP_OR);
static_assert(OM_TOKEN_DEL_DBL_STAR_EQUAL - OM_TOKEN_DEL_PIPE_EQUAL ==
              OM_BINARY_OP_INPLACE_POWER - OM_BINARY_OP_INPLACE_OR);

// The lexer state: one heap block, scanned (it holds the text buffers and the
// reader's state).
struct om_lexer_t {
    qstr source_name;  // file name or a name such as <stdin>, for error reports
    om_reader_t reader;
    unichar chr0, chr1, chr2;                    // current character and the next two
    unichar chr0_saved, chr1_saved, chr2_saved;  // real look-ahead, parked during f-string injection
    size_t line, column;                         // position of chr0, both from 1
    om_int_t emit_dent;             // > 0: INDENTs still to return; < 0: DEDENTs
    om_int_t nested_bracket_level;  // open ( [ {: line ends inside are not tokens
    size_t alloc_indent_level;
    size_t num_indent_level;
    uint16_t *indent_level;  // indentation columns (from 0); bottom entry 0
    size_t tok_line, tok_column;
    om_token_kind_t tok_kind;
    vstr_t vstr;          // text of the current token, not terminated
    vstr_t fstring_args;  // source collected from f-string fields, injected after the string
    size_t fstring_args_idx;  // 0 while collecting, else the next byte to inject
};

// Allocates a lexer over `reader` (taking ownership of it) and reads the first
// token.
om_lexer_t *om_lexer_new(qstr src_name, om_reader_t reader);
// A lexer over `len` bytes at `str` (see om_reader_new_mem for free_len).
om_lexer_t *om_lexer_new_from_str_len(qstr src_name, const char *str, size_t len, size_t free_len);
// A lexer over a file, named after it. Filesystem errors raise OSError.
om_lexer_t *om_lexer_new_from_file(qstr filename);
// Replaces the current token by the next one.
void om_lexer_to_next(om_lexer_t *lex);
// Closes the reader and frees the lexer's memory; null is accepted.
void om_lexer_free(om_lexer_t *lex);
