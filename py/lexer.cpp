// py/lexer.cpp: the lexer. Reads source one byte at a time through the
// reader with three characters of look-ahead and produces one token at a time
// into lex->tok_kind and lex->vstr.
//
// f-strings are rewritten: f'a{x}b{y!r:>4}' becomes the STRING token 'a{}b{!r:>4}'
// followed by the injected source text .format((x),(y),), which is read as if
// it followed the string in the source. While text is injected the real
// look-ahead is parked in chr0_saved..chr2_saved and the position does not
// move, so tokens after the f-string keep their real line and column.
//
// Invariants: no carriage return ever reaches chr0..chr2; the indentation
// stack's bottom entry is 0 and entries increase upwards; an f-string is never
// lexed while injected text is being read (one would corrupt fstring_args),
// such a literal is lexed as a plain string and reported as malformed.
#include "py/lexer.h"

#include <cstring>

#include "py/objstr.h"
#include "py/runtime.h"

// ---- Characters ---------------------------------------------------------------

static bool is_letter(unichar c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
static bool is_digit(unichar c) { return c >= '0' && c <= '9'; }
static bool is_hex_digit(unichar c) { return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
static unichar hex_value(unichar c) { return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }
// Bytes of 128 and up are parts of UTF-8 encoded names.
static bool is_name_start(unichar c) { return c != OM_READER_EOF && (is_letter(c) || c == '_' || c >= 0x80); }
static bool is_name_char(unichar c) { return is_name_start(c) || is_digit(c); }

// ---- Reading characters ---------------------------------------------------------

static bool is_end(const om_lexer_t *lex) { return lex->chr0 == OM_READER_EOF; }

// Bytes of fstring_args are handed out after the string token; the 0 after
// the last one ends the injection.
static unichar next_injected(om_lexer_t *lex) {
    if (lex->fstring_args_idx < lex->fstring_args.len) {
        return static_cast<uint8_t>(lex->fstring_args.buf[lex->fstring_args_idx++]);
    }
    return 0;
}

static void next_char(om_lexer_t *lex) {
    // Injected characters have no place in the source.
    if (lex->fstring_args_idx == 0) {
        if (lex->chr0 == '\n') {
            lex->line += 1;
            lex->column = 1;
        } else if (lex->chr0 == '\t') {
            lex->column = ((lex->column + 7) & ~static_cast<size_t>(7)) + 1;
        } else {
            lex->column += 1;
        }
    }
    lex->chr0 = lex->chr1;
    lex->chr1 = lex->chr2;
    if (lex->fstring_args_idx > 0) {
        lex->chr2 = next_injected(lex);
        if (lex->chr0 == 0) {
            lex->chr0 = lex->chr0_saved;
            lex->chr1 = lex->chr1_saved;
            lex->chr2 = lex->chr2_saved;
            vstr_reset(&lex->fstring_args);
            lex->fstring_args_idx = 0;
        }
        return;
    }
    lex->chr2 = lex->reader.readbyte(lex->reader.data);
    if (lex->chr1 == '\r') {
        lex->chr1 = '\n';
        if (lex->chr2 == '\n') {
            lex->chr2 = lex->reader.readbyte(lex->reader.data);
        }
    }
    // Every input ends with a line end.
    if (lex->chr2 == OM_READER_EOF && lex->chr1 != OM_READER_EOF && lex->chr1 != '\n') {
        lex->chr2 = '\n';
    }
}

static void start_injection(om_lexer_t *lex) {
    vstr_add_byte(&lex->fstring_args, ')');
    lex->chr0_saved = lex->chr0;
    lex->chr1_saved = lex->chr1;
    lex->chr2_saved = lex->chr2;
    // At least ".format()" is there: three bytes to load.
    const uint8_t *args = reinterpret_cast<const uint8_t *>(lex->fstring_args.buf);
    lex->chr0 = args[0];
    lex->chr1 = args[1];
    lex->chr2 = args[2];
    lex->fstring_args_idx = 3;
}

// Skips spaces, comments and line continuations; stops at a line feed (and
// returns true) only when asked to and outside brackets.
static bool skip_whitespace(om_lexer_t *lex, bool stop_at_newline) {
    while (!is_end(lex)) {
        unichar c = lex->chr0;
        if (c == '\n') {
            if (stop_at_newline && lex->nested_bracket_level == 0) {
                return true;
            }
            next_char(lex);
        } else if (c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r') {
            next_char(lex);
        } else if (c == '#') {
            while (!is_end(lex) && lex->chr0 != '\n') {
                next_char(lex);
            }
        } else if (c == '\\' && lex->chr1 == '\n') {
            next_char(lex);
            next_char(lex);
        } else {
            break;
        }
    }
    return false;
}

// ---- Indentation ------------------------------------------------------------------

static size_t indent_top(const om_lexer_t *lex) { return lex->indent_level[lex->num_indent_level - 1]; }

OM_NORETURN static void raise_unexpected_indent(om_lexer_t *lex) {
    om_obj_t exc = om_obj_new_exception_msg(&om_type_IndentationError, OM_ERROR_TEXT("unexpected indent"));
    om_obj_exception_add_traceback(exc, lex->source_name, lex->line, OM_QSTRnull);
    nlr_raise(exc);
}

static void push_indent(om_lexer_t *lex, size_t n) {
    // The stack holds 16-bit columns: deeper indentation cannot be told apart.
    if (n > UINT16_MAX) {
        raise_unexpected_indent(lex);
    }
    if (lex->num_indent_level >= lex->alloc_indent_level) {
        lex->indent_level = m_renew(lex->indent_level, lex->alloc_indent_level + 8);
        lex->alloc_indent_level += 8;
    }
    lex->indent_level[lex->num_indent_level++] = static_cast<uint16_t>(n);
}

// At the first token of a line: the token is NEWLINE, and the indentation of
// the new line decides the INDENT or DEDENTs that follow it.
static void lex_newline(om_lexer_t *lex) {
    skip_whitespace(lex, false);
    lex->tok_kind = OM_TOKEN_NEWLINE;
    size_t n = lex->column - 1;
    if (n == indent_top(lex)) {
        return;
    }
    if (n > indent_top(lex)) {
        push_indent(lex, n);
        lex->emit_dent += 1;
        return;
    }
    while (n < indent_top(lex)) {
        lex->num_indent_level -= 1;
        lex->emit_dent -= 1;
    }
    if (n != indent_top(lex)) {
        lex->tok_kind = OM_TOKEN_DEDENT_MISMATCH;
    }
}

// ---- String and bytes literals -------------------------------------------------

// Length of the string prefix at chr0 when a literal starts there, else -1.
static int string_start(const om_lexer_t *lex) {
    unichar c0 = lex->chr0, c1 = lex->chr1, c2 = lex->chr2;
    if (c0 == '\'' || c0 == '"') {
        return 0;
    }
    if ((c0 == 'u' || c0 == 'b' || c0 == 'r' || c0 == 'f') && (c1 == '\'' || c1 == '"')) {
        return 1;
    }
    bool pair = (c0 == 'b' && c1 == 'r') || (c0 == 'r' && c1 == 'b') || (c0 == 'f' && c1 == 'r') ||
                (c0 == 'r' && c1 == 'f');
    if (pair && (c2 == '\'' || c2 == '"')) {
        return 2;
    }
    return -1;
}

// One literal of a (possibly joined) string token.
struct literal_t {
    unichar quote;
    size_t n_quotes;  // 1 or 3
    bool is_raw;
    bool is_bytes;
    bool is_fstring;
};

// State shared by the literals joined into one token.
struct string_token_t {
    bool has_fstring;  // an f-part was seen: plain braces must be doubled
    bool invalid;      // a bad escape, or bytes that may not stand in the literal
    bool malformed;    // a bad f-string replacement field
};

// Appends one byte of text. Once the token has an f-part, braces that came
// from plain parts are doubled so that str.format keeps them literal.
static void add_plain_byte(om_lexer_t *lex, const string_token_t *st, unichar c) {
    if (st->has_fstring && (c == '{' || c == '}')) {
        vstr_add_byte(&lex->vstr, static_cast<uint8_t>(c));
    }
    vstr_add_byte(&lex->vstr, static_cast<uint8_t>(c));
}

// The first f-part of a joined token: the plain text before it gets its braces
// doubled after the fact.
static void double_braces_so_far(om_lexer_t *lex) {
    size_t n = 0;
    for (size_t i = 0; i < lex->vstr.len; i++) {
        n += lex->vstr.buf[i] == '{' || lex->vstr.buf[i] == '}';
    }
    if (n == 0) {
        return;
    }
    size_t old_len = lex->vstr.len;
    vstr_add_len(&lex->vstr, n);
    char *buf = lex->vstr.buf;
    for (size_t src = old_len, dst = old_len + n; src > 0;) {
        char c = buf[--src];
        buf[--dst] = c;
        if (c == '{' || c == '}') {
            buf[--dst] = c;
        }
    }
}

// Whether chr0 starts the closing quotes of the literal.
static bool at_closing_quote(const om_lexer_t *lex, const literal_t *lit) {
    if (lex->chr0 != lit->quote) {
        return false;
    }
    return lit->n_quotes == 1 || (lex->chr1 == lit->quote && lex->chr2 == lit->quote);
}

// Whether chr0 ends the literal's text without closing it.
static bool at_literal_cut(const om_lexer_t *lex, const literal_t *lit) {
    return is_end(lex) || (lit->n_quotes == 1 && lex->chr0 == '\n');
}

// Exactly `n` hex digits; false (with nothing consumed past the last digit
// read) when one is missing.
static bool read_hex_digits(om_lexer_t *lex, size_t n, unichar *value) {
    unichar v = 0;
    for (size_t i = 0; i < n; i++) {
        if (!is_hex_digit(lex->chr0)) {
            return false;
        }
        v = (v << 4) | hex_value(lex->chr0);
        next_char(lex);
    }
    *value = v;
    return true;
}

// An escape in a non-raw literal; chr0 is the character after the backslash.
static void lex_escape(om_lexer_t *lex, const literal_t *lit, string_token_t *st) {
    unichar c = lex->chr0;
    unichar value;
    switch (c) {
        case OM_READER_EOF:
            add_plain_byte(lex, st, '\\');
            return;
        case '\n':  // a continued line: both are dropped
            next_char(lex);
            return;
        case '\\': case '\'': case '"': value = c; break;
        case 'a': value = 7; break;
        case 'b': value = 8; break;
        case 't': value = 9; break;
        case 'n': value = 10; break;
        case 'v': value = 11; break;
        case 'f': value = 12; break;
        case 'r': value = 13; break;
        case 'x': case 'u': case 'U': {
            if (c != 'x' && lit->is_bytes) {
                // Not an escape in bytes: the backslash stays.
                add_plain_byte(lex, st, '\\');
                return;
            }
            next_char(lex);
            size_t digits = c == 'x' ? 2 : c == 'u' ? 4 : 8;
            if (!read_hex_digits(lex, digits, &value)) {
                st->invalid = true;
                return;
            }
            goto have_value;
        }
        case 'N':
            if (lit->is_bytes) {
                add_plain_byte(lex, st, '\\');
                return;
            }
            om_raise_NotImplementedError(OM_ERROR_TEXT("unicode name escapes"));
        default:
            if (c >= '0' && c <= '7') {
                value = 0;
                for (int i = 0; i < 3 && lex->chr0 >= '0' && lex->chr0 <= '7'; i++) {
                    value = value * 8 + (lex->chr0 - '0');
                    next_char(lex);
                }
                goto have_value;
            }
            // Unknown escape: the backslash stays and the character follows.
            add_plain_byte(lex, st, '\\');
            return;
    }
    next_char(lex);
have_value:
    if (value > (lit->is_bytes ? 0xffu : 0x10ffffu)) {
        st->invalid = true;
    } else if (value < 0x80 || lit->is_bytes) {
        add_plain_byte(lex, st, value);
    } else {
        vstr_add_char(&lex->vstr, value);
    }
}

// Copies a string literal inside a replacement field into fstring_args, up to
// its closing quote. False when the f-string's own literal ends first.
static bool move_inner_string(om_lexer_t *lex, const literal_t *lit) {
    unichar q = lex->chr0;
    vstr_add_byte(&lex->fstring_args, static_cast<uint8_t>(q));
    next_char(lex);
    while (lex->chr0 != q) {
        if (at_literal_cut(lex, lit) || at_closing_quote(lex, lit)) {
            return false;
        }
        vstr_add_byte(&lex->fstring_args, static_cast<uint8_t>(lex->chr0));
        next_char(lex);
    }
    vstr_add_byte(&lex->fstring_args, static_cast<uint8_t>(q));
    next_char(lex);
    return true;
}

// Moves the expression of a replacement field into fstring_args; chr0 is the
// first character after the '{'. Stops at ':', '}' or a conversion !r / !s
// outside brackets; false when the literal, the line or the input ends first.
static bool move_field_expression(om_lexer_t *lex, const literal_t *lit) {
    int depth = 0;
    for (;;) {
        unichar c = lex->chr0;
        // A NUL would end the injected text early.
        if (at_literal_cut(lex, lit) || at_closing_quote(lex, lit) || c == 0) {
            return false;
        }
        if (depth == 0) {
            if (c == ':' || c == '}') {
                return true;
            }
            if (c == '!' && (lex->chr1 == 'r' || lex->chr1 == 's') && (lex->chr2 == ':' || lex->chr2 == '}')) {
                return true;
            }
        }
        if (c == '\'' || c == '"') {
            if (!move_inner_string(lex, lit)) {
                return false;
            }
            continue;
        }
        if (c == '(' || c == '[' || c == '{') {
            depth += 1;
        } else if ((c == ')' || c == ']' || c == '}') && depth > 0) {
            depth -= 1;
        }
        vstr_add_byte(&lex->fstring_args, static_cast<uint8_t>(c));
        next_char(lex);
    }
}

static bool is_space_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\v'; }

// A replacement field; chr0 is its '{'. The field becomes '{' in the text and
// "(expr)," in fstring_args; the conversion, format specification and '}'
// follow as ordinary text. "expr=" also puts the expression and '=' into the
// text, so the field prints as the expression, '=', then the value.
static void lex_fstring_field(om_lexer_t *lex, const literal_t *lit, string_token_t *st) {
    next_char(lex);
    vstr_t *args = &lex->fstring_args;
    vstr_add_byte(args, '(');
    size_t expr_start = args->len;
    if (!move_field_expression(lex, lit)) {
        st->malformed = true;
        return;
    }
    size_t end = args->len;
    while (end > expr_start && is_space_byte(args->buf[end - 1])) {
        end -= 1;
    }
    if (end == expr_start) {
        st->malformed = true;  // an empty field has no value
        return;
    }
    char before = end - expr_start >= 2 ? args->buf[end - 2] : ' ';
    if (args->buf[end - 1] == '=' && before != '=' && before != '!' && before != '<' && before != '>') {
        for (size_t i = expr_start; i < args->len; i++) {
            char c = args->buf[i];
            if (c == '{' || c == '}') {
                vstr_add_byte(&lex->vstr, static_cast<uint8_t>(c));
            }
            vstr_add_byte(&lex->vstr, static_cast<uint8_t>(c));
        }
        vstr_cut_tail_bytes(args, args->len - (end - 1));
    }
    vstr_add_strn(args, "),", 2);
    vstr_add_byte(&lex->vstr, '{');
}

// The text of one literal, after its opening quotes, up to and including its
// closing quotes. False when they are missing.
static bool lex_literal_text(om_lexer_t *lex, const literal_t *lit, string_token_t *st) {
    size_t quotes_seen = 0;
    while (!at_literal_cut(lex, lit)) {
        unichar c = lex->chr0;
        if (c == lit->quote) {
            // Quotes are text until enough of them close the literal; the
            // closing ones are cut off again below.
            vstr_add_byte(&lex->vstr, static_cast<uint8_t>(c));
            next_char(lex);
            if (++quotes_seen == lit->n_quotes) {
                vstr_cut_tail_bytes(&lex->vstr, lit->n_quotes);
                return true;
            }
            continue;
        }
        quotes_seen = 0;
        if (lit->is_bytes && c >= 0x80) {
            st->invalid = true;  // bytes literals hold ASCII characters only
        }
        if (c == '\\' && lit->is_raw) {
            // The backslash stays, and the next character is text whatever it
            // is, so that an escaped quote does not close the literal; only a
            // brace of an f-string keeps its meaning.
            add_plain_byte(lex, st, c);
            next_char(lex);
            bool is_brace = lex->chr0 == '{' || lex->chr0 == '}';
            if (!is_end(lex) && !(lit->is_fstring && is_brace)) {
                add_plain_byte(lex, st, lex->chr0);
                next_char(lex);
            }
        } else if (c == '\\') {
            next_char(lex);
            lex_escape(lex, lit, st);
        } else if (lit->is_fstring && c == '{' && lex->chr1 == '{') {
            vstr_add_strn(&lex->vstr, "{{", 2);
            next_char(lex);
            next_char(lex);
        } else if (lit->is_fstring && c == '{') {
            lex_fstring_field(lex, lit, st);
        } else if (lit->is_fstring) {
            vstr_add_byte(&lex->vstr, static_cast<uint8_t>(c));
            next_char(lex);
        } else {
            add_plain_byte(lex, st, c);
            next_char(lex);
        }
    }
    return false;
}

// Adjacent literals of one kind, separated only by white space, line
// continuations or (inside brackets) line ends and comments, form one token.
// chr0 is at the first literal's prefix or quote.
static void lex_string_literals(om_lexer_t *lex) {
    string_token_t st = {false, false, false};
    bool closed = true;
    bool first = true;
    int prefix_len;
    while ((prefix_len = string_start(lex)) >= 0) {
        literal_t lit = {0, 1, false, false, false};
        for (int i = 0; i < prefix_len; i++) {
            unichar p = i == 0 ? lex->chr0 : lex->chr1;
            lit.is_raw |= p == 'r';
            lit.is_bytes |= p == 'b';
            lit.is_fstring |= p == 'f';
        }
        om_token_kind_t kind = lit.is_bytes ? OM_TOKEN_BYTES : OM_TOKEN_STRING;
        if (first) {
            lex->tok_kind = kind;
        } else if (kind != lex->tok_kind) {
            break;  // the other kind starts the next token
        }
        first = false;
        if (lit.is_fstring && lex->fstring_args_idx > 0) {
            // An f-string inside a replacement field.
            lit.is_fstring = false;
            st.malformed = true;
        }
        for (int i = 0; i < prefix_len; i++) {
            next_char(lex);
        }
        lit.quote = lex->chr0;
        if (lex->chr1 == lit.quote && lex->chr2 == lit.quote) {
            lit.n_quotes = 3;
        }
        for (size_t i = 0; i < lit.n_quotes; i++) {
            next_char(lex);
        }
        if (lit.is_fstring) {
            if (!st.has_fstring) {
                double_braces_so_far(lex);
                st.has_fstring = true;
            }
            if (lex->fstring_args.len == 0) {
                vstr_add_strn(&lex->fstring_args, ".format(", 8);
            }
        }
        if (!lex_literal_text(lex, &lit, &st)) {
            closed = false;
            break;
        }
        skip_whitespace(lex, true);
    }
    // str values are UTF-8 throughout the system; the source must be too.
    if (lex->tok_kind == OM_TOKEN_STRING &&
        !utf8_check(reinterpret_cast<const uint8_t *>(lex->vstr.buf), lex->vstr.len)) {
        st.invalid = true;
    }
    if (st.malformed) {
        lex->tok_kind = OM_TOKEN_MALFORMED_FSTRING;
    } else if (!closed) {
        lex->tok_kind = OM_TOKEN_LONELY_STRING_OPEN;
    } else if (st.invalid) {
        lex->tok_kind = OM_TOKEN_INVALID;
    } else {
        return;
    }
    // No call of str.format follows a broken token (unless the text is being
    // injected right now, and then it is not ours to drop).
    if (lex->fstring_args_idx == 0) {
        vstr_reset(&lex->fstring_args);
    }
}

// ---- Names and numbers ----------------------------------------------------------

// Keyword spellings in the order of OM_TOKEN_KW_FALSE..OM_TOKEN_KW_YIELD, which
// is also byte-wise sorted order.
static constexpr const char *tok_kw[] = {
    "False", "None", "True", "__debug__", "and", "as", "assert", "async", "await", "break", "class",
    "continue", "def", "del", "elif", "else", "except", "finally", "for", "from", "global", "if",
    "import", "in", "is", "lambda", "nonlocal", "not", "or", "pass", "raise", "return", "try",
    "while", "with", "yield",
};
static_assert(om_array_len(tok_kw) == OM_TOKEN_KW_YIELD - OM_TOKEN_KW_FALSE + 1);

// Byte-wise comparison of (s, len) with the NUL-terminated keyword kw.
static int compare_keyword(const char *s, size_t len, const char *kw) {
    size_t kw_len = strlen(kw);
    int c = memcmp(s, kw, len < kw_len ? len : kw_len);
    if (c != 0) {
        return c;
    }
    return len < kw_len ? -1 : len > kw_len ? 1 : 0;
}

static void lex_name(om_lexer_t *lex) {
    bool ascii = true;
    while (is_name_char(lex->chr0)) {
        ascii &= lex->chr0 < 0x80;
        vstr_add_byte(&lex->vstr, static_cast<uint8_t>(lex->chr0));
        next_char(lex);
    }
    if (!ascii && !utf8_check(reinterpret_cast<const uint8_t *>(lex->vstr.buf), lex->vstr.len)) {
        lex->tok_kind = OM_TOKEN_INVALID;  // names become str objects too
        return;
    }
    lex->tok_kind = OM_TOKEN_NAME;
    for (size_t i = 0; i < om_array_len(tok_kw); i++) {
        int c = compare_keyword(lex->vstr.buf, lex->vstr.len, tok_kw[i]);
        if (c == 0) {
            om_token_kind_t kind = static_cast<om_token_kind_t>(OM_TOKEN_KW_FALSE + i);
            lex->tok_kind = kind == OM_TOKEN_KW___DEBUG__ ? OM_TOKEN_KW_TRUE : kind;
            return;
        }
        if (c < 0) {
            return;  // every later keyword sorts after the name too
        }
    }
}

// The text of a number is only collected here; the parser converts it.
static void lex_number(om_lexer_t *lex) {
    lex->tok_kind = lex->chr0 == '.' ? OM_TOKEN_FLOAT_OR_IMAG : OM_TOKEN_INTEGER;
    // After 0b, 0o or 0x the letter e is a digit, not an exponent.
    bool e_is_digit = lex->chr0 == '0' && ((lex->chr1 | 0x20) == 'b' || (lex->chr1 | 0x20) == 'o' ||
                                          (lex->chr1 | 0x20) == 'x');
    for (;;) {
        unichar c = lex->chr0;
        if ((c | 0x20) == 'e' && !e_is_digit) {
            lex->tok_kind = OM_TOKEN_FLOAT_OR_IMAG;
            vstr_add_byte(&lex->vstr, 'e');
            next_char(lex);
            if (lex->chr0 == '+' || lex->chr0 == '-') {
                vstr_add_byte(&lex->vstr, static_cast<uint8_t>(lex->chr0));
                next_char(lex);
            }
        } else if (is_letter(c) || is_digit(c) || c == '.') {
            if (c == '.' || (c | 0x20) == 'j') {
                lex->tok_kind = OM_TOKEN_FLOAT_OR_IMAG;
            }
            vstr_add_byte(&lex->vstr, static_cast<uint8_t>(c));
            next_char(lex);
        } else if (c == '_') {
            next_char(lex);
        } else {
            break;
        }
    }
}

// ---- Operators and delimiters -----------------------------------------------------

// Each plain character starts an operator; "e" + c completes it with c and
// ends it, "c" + c continues it with c (more pairs may follow). Each start
// character and each pair is one entry of tok_enc_kind. '!' and '.' at the
// end are handled before the table is searched.
static constexpr char tok_enc[] = "()[]{},;~:e=<e=c<e=>e=c>e=*e=c*e=+e=-e=e>&e=|e=/e=c/e=%e=^e=@e==e=!.";
static constexpr uint8_t tok_enc_kind[] = {
    OM_TOKEN_DEL_PAREN_OPEN, OM_TOKEN_DEL_PAREN_CLOSE, OM_TOKEN_DEL_BRACKET_OPEN,
    OM_TOKEN_DEL_BRACKET_CLOSE, OM_TOKEN_DEL_BRACE_OPEN, OM_TOKEN_DEL_BRACE_CLOSE,
    OM_TOKEN_DEL_COMMA, OM_TOKEN_DEL_SEMICOLON, OM_TOKEN_OP_TILDE,
    OM_TOKEN_DEL_COLON, OM_TOKEN_OP_ASSIGN,
    OM_TOKEN_OP_LESS, OM_TOKEN_OP_LESS_EQUAL, OM_TOKEN_OP_DBL_LESS, OM_TOKEN_DEL_DBL_LESS_EQUAL,
    OM_TOKEN_OP_MORE, OM_TOKEN_OP_MORE_EQUAL, OM_TOKEN_OP_DBL_MORE, OM_TOKEN_DEL_DBL_MORE_EQUAL,
    OM_TOKEN_OP_STAR, OM_TOKEN_DEL_STAR_EQUAL, OM_TOKEN_OP_DBL_STAR, OM_TOKEN_DEL_DBL_STAR_EQUAL,
    OM_TOKEN_OP_PLUS, OM_TOKEN_DEL_PLUS_EQUAL,
    OM_TOKEN_OP_MINUS, OM_TOKEN_DEL_MINUS_EQUAL, OM_TOKEN_DEL_MINUS_MORE,
    OM_TOKEN_OP_AMPERSAND, OM_TOKEN_DEL_AMPERSAND_EQUAL,
    OM_TOKEN_OP_PIPE, OM_TOKEN_DEL_PIPE_EQUAL,
    OM_TOKEN_OP_SLASH, OM_TOKEN_DEL_SLASH_EQUAL, OM_TOKEN_OP_DBL_SLASH, OM_TOKEN_DEL_DBL_SLASH_EQUAL,
    OM_TOKEN_OP_PERCENT, OM_TOKEN_DEL_PERCENT_EQUAL,
    OM_TOKEN_OP_CARET, OM_TOKEN_DEL_CARET_EQUAL,
    OM_TOKEN_OP_AT, OM_TOKEN_DEL_AT_EQUAL,
    OM_TOKEN_DEL_EQUAL, OM_TOKEN_OP_DBL_EQUAL,
};
static_assert(om_array_len(tok_enc_kind) == 44);

static void lex_operator(om_lexer_t *lex) {
    unichar c = lex->chr0;
    if (c == '!' || c == '.') {
        if (c == '!' && lex->chr1 == '=') {
            next_char(lex);
            lex->tok_kind = OM_TOKEN_OP_NOT_EQUAL;
        } else if (c == '.' && lex->chr1 == '.' && lex->chr2 == '.') {
            next_char(lex);
            next_char(lex);
            lex->tok_kind = OM_TOKEN_ELLIPSIS;
        } else {
            lex->tok_kind = c == '.' ? OM_TOKEN_DEL_PERIOD : OM_TOKEN_INVALID;
        }
        next_char(lex);
        return;
    }
    // Find the start character, counting entries; a NUL byte matches nothing.
    size_t p = 0, entry = 0;
    while (tok_enc[p] != '!' && tok_enc[p] != static_cast<char>(c)) {
        p += (tok_enc[p] == 'e' || tok_enc[p] == 'c') ? 2 : 1;
        entry += 1;
    }
    next_char(lex);
    if (tok_enc[p] == '!') {
        lex->tok_kind = OM_TOKEN_INVALID;
        return;
    }
    om_token_kind_t kind = static_cast<om_token_kind_t>(tok_enc_kind[entry]);
    for (p += 1; tok_enc[p] == 'e' || tok_enc[p] == 'c'; p += 2) {
        entry += 1;
        bool matches = lex->chr0 == static_cast<unichar>(tok_enc[p + 1]);
        if (matches) {
            next_char(lex);
            kind = static_cast<om_token_kind_t>(tok_enc_kind[entry]);
        }
        if (tok_enc[p] == 'e' ? matches : !matches) {
            break;  // a completing pair ends the token; a failed continuation too
        }
    }
    lex->tok_kind = kind;
    if (kind == OM_TOKEN_DEL_PAREN_OPEN || kind == OM_TOKEN_DEL_BRACKET_OPEN || kind == OM_TOKEN_DEL_BRACE_OPEN) {
        lex->nested_bracket_level += 1;
    } else if (kind == OM_TOKEN_DEL_PAREN_CLOSE || kind == OM_TOKEN_DEL_BRACKET_CLOSE ||
               kind == OM_TOKEN_DEL_BRACE_CLOSE) {
        lex->nested_bracket_level -= 1;
    }
}

// ---- Tokens -------------------------------------------------------------------------

void om_lexer_to_next(om_lexer_t *lex) {
    if (lex->fstring_args.len > 0 && lex->fstring_args_idx == 0) {
        start_injection(lex);  // the previous token was an f-string
    }
    vstr_reset(&lex->vstr);
    bool at_newline = skip_whitespace(lex, true);
    lex->tok_line = lex->line;
    lex->tok_column = lex->column;
    unichar c = lex->chr0;
    if (lex->emit_dent < 0) {
        lex->tok_kind = OM_TOKEN_DEDENT;
        lex->emit_dent += 1;
    } else if (lex->emit_dent > 0) {
        lex->tok_kind = OM_TOKEN_INDENT;
        lex->emit_dent -= 1;
    } else if (at_newline) {
        lex_newline(lex);
    } else if (is_end(lex)) {
        lex->tok_kind = OM_TOKEN_END;
    } else if (string_start(lex) >= 0) {
        lex_string_literals(lex);
    } else if (is_name_start(c)) {
        lex_name(lex);
    } else if (is_digit(c) || (c == '.' && is_digit(lex->chr1))) {
        lex_number(lex);
    } else {
        lex_operator(lex);
    }
}

// ---- Life cycle -------------------------------------------------------------------

om_lexer_t *om_lexer_new(qstr src_name, om_reader_t reader) {
    om_lexer_t *lex = m_new<om_lexer_t>(1);
    lex->source_name = src_name;
    lex->reader = reader;
    lex->line = 1;
    // Three characters are read to fill the look-ahead, bringing this to 1.
    lex->column = static_cast<size_t>(-2);
    lex->alloc_indent_level = 10;
    lex->num_indent_level = 1;
    lex->indent_level = m_new<uint16_t>(lex->alloc_indent_level);
    lex->indent_level[0] = 0;
    vstr_init(&lex->vstr, 32);
    vstr_init(&lex->fstring_args, 0);
    // The look-ahead starts as "end of input" so that an empty source stays
    // empty: no line end is made up for it.
    lex->chr0 = lex->chr1 = lex->chr2 = OM_READER_EOF;
    next_char(lex);
    next_char(lex);
    next_char(lex);
    om_lexer_to_next(lex);
    // Source indented on its first line is an unexpected indent.
    if (lex->tok_column != 1 && lex->tok_kind != OM_TOKEN_NEWLINE) {
        lex->tok_kind = OM_TOKEN_INDENT;
    }
    return lex;
}

om_lexer_t *om_lexer_new_from_str_len(qstr src_name, const char *str, size_t len, size_t free_len) {
    om_reader_t reader;
    om_reader_new_mem(&reader, reinterpret_cast<const uint8_t *>(str), len, free_len);
    return om_lexer_new(src_name, reader);
}

om_lexer_t *om_lexer_new_from_file(qstr filename) {
    om_reader_t reader;
    om_reader_new_file(&reader, filename);
    return om_lexer_new(filename, reader);
}

void om_lexer_free(om_lexer_t *lex) {
    if (lex == nullptr) {
        return;
    }
    lex->reader.close(lex->reader.data);
    vstr_clear(&lex->vstr);
    vstr_clear(&lex->fstring_args);
    m_free(lex->indent_level);
    m_free(lex);
}
