// tests/unit/lexer_tokens.cpp: golden token streams: line ends and
// indentation, every literal form, f-string rewriting (including braces of
// plain parts joined to an f-string, and replacement fields that run off the
// end of the literal, the line or the input), operators and keywords.
#include <gtest/gtest.h>

#include <string>

#include "interpreter_heap.h"
#include "parse_run.h"

namespace {

// One row of the golden table. name becomes part of the test's name, src is the source text, and
// tokens is the whole expected stream as one string with single spaces between tokens. src is a C
// string and ends at its first NUL, so sources holding a NUL need a test of their own. Text inside
// a token is compared in escaped form, which is why a backslash in the result is written as four
// in the C++ literal.
struct token_case_t {
    const char *name;
    const char *src;
    const char *tokens;
};

// The f-string call as injected after the string: .format((x),)
#define FMT_X "DEL_PERIOD NAME 'format' DEL_PAREN_OPEN DEL_PAREN_OPEN NAME 'x' DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE"

// A stream that succeeds finishes with END; an error token is the last one, with no NEWLINE or END
// after it. Indentation is compared by column: a tab goes to the next multiple of 8, so a tab,
// three spaces and a tab, and eight spaces are all the same level. An octal escape takes at most
// three digits, so \1234 is 'S' (octal 123) followed by a plain '4'. Number text is normalised:
// 1_000.5 becomes 1000.5 and 1E-3 becomes 1e-3, while the J of 7J stays. A new row needs no other
// registration.
const token_case_t token_cases[] = {
    // Line ends and indentation.
    {"no_final_line_end", "a = 1", "NAME 'a' DEL_EQUAL INTEGER '1' NEWLINE END"},
    {"empty_source", "", "END"},
    {"only_comment", "# c", "NEWLINE END"},
    {"crlf_and_cr", "a\r\nb\rc\n", "NAME 'a' NEWLINE NAME 'b' NEWLINE NAME 'c' NEWLINE END"},
    {"blank_lines_collapse", "a\n\n\n  \n# c\nb\n", "NAME 'a' NEWLINE NAME 'b' NEWLINE END"},
    {"indent_then_dedent_twice", "if x:\n    if y:\n        z\nw\n",
     "KW_IF NAME 'x' DEL_COLON NEWLINE INDENT KW_IF NAME 'y' DEL_COLON NEWLINE INDENT NAME 'z' NEWLINE "
     "DEDENT DEDENT NAME 'w' NEWLINE END"},
    {"tab_is_column_8", "if x:\n\ty\n        z\n",
     "KW_IF NAME 'x' DEL_COLON NEWLINE INDENT NAME 'y' NEWLINE NAME 'z' NEWLINE DEDENT END"},
    {"tab_after_spaces_to_next_stop", "if x:\n   \ty\n        z\n",
     "KW_IF NAME 'x' DEL_COLON NEWLINE INDENT NAME 'y' NEWLINE NAME 'z' NEWLINE DEDENT END"},
    {"dedents_at_end_of_input", "if x:\n  y", "KW_IF NAME 'x' DEL_COLON NEWLINE INDENT NAME 'y' NEWLINE DEDENT END"},
    {"dedent_mismatch", "if x:\n    y\n  z\n", "KW_IF NAME 'x' DEL_COLON NEWLINE INDENT NAME 'y' DEDENT_MISMATCH"},
    {"newline_inside_brackets", "(a,\n b)\n[c,\n\n d]\n",
     "DEL_PAREN_OPEN NAME 'a' DEL_COMMA NAME 'b' DEL_PAREN_CLOSE NEWLINE DEL_BRACKET_OPEN NAME 'c' DEL_COMMA "
     "NAME 'd' DEL_BRACKET_CLOSE NEWLINE END"},
    {"comment_line_keeps_indentation", "if x:\n    a\n# c\n    b\n",
     "KW_IF NAME 'x' DEL_COLON NEWLINE INDENT NAME 'a' NEWLINE NAME 'b' NEWLINE DEDENT END"},
    {"line_continuation", "a = \\\n  1\n", "NAME 'a' DEL_EQUAL INTEGER '1' NEWLINE END"},
    {"first_line_indented", "  x = 1\n", "INDENT DEL_EQUAL INTEGER '1' NEWLINE END"},
    {"first_line_indented_after_comment", "# c\n  x\n", "NEWLINE INDENT NAME 'x' NEWLINE DEDENT END"},

    // String and bytes literals.
    {"adjacent_strings_join", "'ab' \"cd\"", "STRING 'abcd' NEWLINE END"},
    {"string_then_bytes", "'ab' b'cd'", "STRING 'ab' BYTES 'cd' NEWLINE END"},
    {"join_across_lines_in_brackets", "('a' # c\n 'b')", "DEL_PAREN_OPEN STRING 'ab' DEL_PAREN_CLOSE NEWLINE END"},
    {"no_join_across_lines_outside", "'a'\n'b'", "STRING 'a' NEWLINE STRING 'b' NEWLINE END"},
    {"prefixes", "u'a' r'\\n' br'\\x' rb'\\y'", "STRING 'a\\\\n' BYTES '\\\\x\\\\y' NEWLINE END"},
    {"upper_case_prefix_is_a_name", "R'a'", "NAME 'R' STRING 'a' NEWLINE END"},
    {"triple_quoted", "'''a'b''c\nd'''", "STRING 'a\\'b\\'\\'c\\nd' NEWLINE END"},
    {"simple_escapes", "'\\a\\b\\t\\n\\v\\f\\r\\\\\\'\\\"'", "STRING '\\x07\\x08\\x09\\n\\x0b\\x0c\\x0d\\\\\\'\"' NEWLINE END"},
    {"octal_escapes", "'\\101\\0\\1234'", "STRING 'A\\x00S4' NEWLINE END"},
    {"unknown_escape_kept", "'\\q'", "STRING '\\\\q' NEWLINE END"},
    {"escaped_line_end_dropped", "'a\\\nb'", "STRING 'ab' NEWLINE END"},
    {"raw_escaped_quote_stays", "r'\\''", "STRING '\\\\\\'' NEWLINE END"},
    {"unicode_escapes", "'\\u0041\\U0001F600\\xe9'", "STRING 'A\\xf0\\x9f\\x98\\x80\\xc3\\xa9' NEWLINE END"},
    {"octal_above_255_in_str", "'\\400'", "STRING '\\xc4\\x80' NEWLINE END"},
    {"bytes_keep_u_escape", "b'\\u0041\\N'", "BYTES '\\\\u0041\\\\N' NEWLINE END"},
    {"bytes_hex_escape", "b'\\xff'", "BYTES '\\xff' NEWLINE END"},
    {"missing_hex_digit", "'\\x4'", "INVALID"},
    {"missing_unicode_digit", "'\\u004'", "INVALID"},
    {"code_point_too_large", "'\\U00110000'", "INVALID"},
    {"octal_above_255_in_bytes", "b'\\400'", "INVALID"},
    {"non_ascii_in_bytes", "b'\xc3\xa9'", "INVALID"},
    {"string_not_utf8", "'\xc3('", "INVALID"},
    {"name_not_utf8", "a\xe9" "b = 1", "INVALID"},
    {"unclosed_at_line_end", "'abc\nx", "LONELY_STRING_OPEN"},
    {"unclosed_triple_at_end", "'''abc\n", "LONELY_STRING_OPEN"},

    // f-strings.
    {"fstring_field", "f'{x}'", "STRING '{}' " FMT_X " NEWLINE END"},
    {"fstring_conversion_and_format_spec", "f'{x!r:>4}'", "STRING '{!r:>4}' " FMT_X " NEWLINE END"},
    {"fstring_self_documenting", "f'{x=}'", "STRING 'x={}' " FMT_X " NEWLINE END"},
    {"fstring_self_documenting_spaces", "f'{x = }'",
     "STRING 'x = {}' DEL_PERIOD NAME 'format' DEL_PAREN_OPEN DEL_PAREN_OPEN NAME 'x' DEL_PAREN_CLOSE "
     "DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
    {"fstring_double_brace", "f'{{'", "STRING '{{' DEL_PERIOD NAME 'format' DEL_PAREN_OPEN DEL_PAREN_CLOSE NEWLINE END"},
    {"fstring_not_equal_stays_in_expression", "f'{a!=b}'",
     "STRING '{}' DEL_PERIOD NAME 'format' DEL_PAREN_OPEN DEL_PAREN_OPEN NAME 'a' OP_NOT_EQUAL NAME 'b' "
     "DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
    {"fstring_colon_inside_brackets", "f'{d[1:2]}'",
     "STRING '{}' DEL_PERIOD NAME 'format' DEL_PAREN_OPEN DEL_PAREN_OPEN NAME 'd' DEL_BRACKET_OPEN "
     "INTEGER '1' DEL_COLON INTEGER '2' DEL_BRACKET_CLOSE DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
    {"fstring_string_inside_field", "f'{d[\"a:}\"]}'",
     "STRING '{}' DEL_PERIOD NAME 'format' DEL_PAREN_OPEN DEL_PAREN_OPEN NAME 'd' DEL_BRACKET_OPEN "
     "STRING 'a:}' DEL_BRACKET_CLOSE DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
    {"fstring_nested_spec_field", "f'{x:{w}}'",
     "STRING '{:{}}' DEL_PERIOD NAME 'format' DEL_PAREN_OPEN DEL_PAREN_OPEN NAME 'x' DEL_PAREN_CLOSE DEL_COMMA "
     "DEL_PAREN_OPEN NAME 'w' DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
    {"adjacent_fstrings_share_one_call", "f'{x}' f'{y}'",
     "STRING '{}{}' DEL_PERIOD NAME 'format' DEL_PAREN_OPEN DEL_PAREN_OPEN NAME 'x' DEL_PAREN_CLOSE DEL_COMMA "
     "DEL_PAREN_OPEN NAME 'y' DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
    {"tokens_after_fstring_keep_their_place", "f'{x}' + y",
     "1:1 STRING '{}' 1:8 DEL_PERIOD 1:8 NAME 'format' 1:8 DEL_PAREN_OPEN 1:8 DEL_PAREN_OPEN 1:8 NAME 'x' "
     "1:8 DEL_PAREN_CLOSE 1:8 DEL_COMMA 1:8 DEL_PAREN_CLOSE 1:8 OP_PLUS 1:10 NAME 'y' 1:11 NEWLINE 2:1 END"},
    // Plain parts joined to an f-string keep their braces literal.
    {"plain_after_fstring_braces_doubled", "f'{x}' '{y}'", "STRING '{}{{y}}' " FMT_X " NEWLINE END"},
    {"plain_before_fstring_braces_doubled", "'{}' f'{x}'", "STRING '{{}}{}' " FMT_X " NEWLINE END"},
    {"escaped_brace_before_fstring_doubled", "'\\x7b' f'{x}'", "STRING '{{{}' " FMT_X " NEWLINE END"},
    {"plain_strings_alone_keep_braces", "'{}' '{'", "STRING '{}{' NEWLINE END"},
    // Replacement fields that cannot be completed end in an error token.
    {"field_at_closing_quote", "f'{x'", "MALFORMED_FSTRING"},
    {"field_at_line_end", "f'{x\ny'", "MALFORMED_FSTRING"},
    {"field_at_end_of_input", "f'{x", "MALFORMED_FSTRING"},
    {"field_with_open_bracket", "f'{x[}'\ny = 1\n", "MALFORMED_FSTRING"},
    {"field_in_triple_quotes_at_end", "f'''{x", "MALFORMED_FSTRING"},
    {"empty_field", "f'{}'", "MALFORMED_FSTRING"},
    {"blank_field", "f'{ }'", "MALFORMED_FSTRING"},
    {"nested_fstring", "f'{f\"{x}\"}'",
     "STRING '{}' DEL_PERIOD NAME 'format' DEL_PAREN_OPEN DEL_PAREN_OPEN MALFORMED_FSTRING"},

    // Names, keywords and numbers.
    {"keywords",
     "False None True __debug__ and as assert async await break class continue def del elif else except "
     "finally for from global if import in is lambda nonlocal not or pass raise return try while with yield",
     "KW_FALSE KW_NONE KW_TRUE KW_TRUE KW_AND KW_AS KW_ASSERT KW_ASYNC KW_AWAIT KW_BREAK KW_CLASS KW_CONTINUE "
     "KW_DEF KW_DEL KW_ELIF KW_ELSE KW_EXCEPT KW_FINALLY KW_FOR KW_FROM KW_GLOBAL KW_IF KW_IMPORT KW_IN KW_IS "
     "KW_LAMBDA KW_NONLOCAL KW_NOT KW_OR KW_PASS KW_RAISE KW_RETURN KW_TRY KW_WHILE KW_WITH KW_YIELD NEWLINE END"},
    {"near_keywords_are_names", "Tru iff _ yields a1 _x9 \xc3\xa9t\xc3\xa9",
     "NAME 'Tru' NAME 'iff' NAME '_' NAME 'yields' NAME 'a1' NAME '_x9' NAME '\\xc3\\xa9t\\xc3\\xa9' NEWLINE END"},
    {"numbers", "0x1e5 1e5 1_000.5 3j .5 1E-3 0b1_0 0o17 7J 1.",
     "INTEGER '0x1e5' FLOAT_OR_IMAG '1e5' FLOAT_OR_IMAG '1000.5' FLOAT_OR_IMAG '3j' FLOAT_OR_IMAG '.5' "
     "FLOAT_OR_IMAG '1e-3' INTEGER '0b10' INTEGER '0o17' FLOAT_OR_IMAG '7J' FLOAT_OR_IMAG '1.' NEWLINE END"},

    // Operators and delimiters.
    {"operators",
     "( ) [ ] { } , ; ~ : := < <= << <<= > >= >> >>= * *= ** **= + += - -= -> & &= | |= / /= // //= % %= "
     "^ ^= @ @= = == != . ...",
     "DEL_PAREN_OPEN DEL_PAREN_CLOSE DEL_BRACKET_OPEN DEL_BRACKET_CLOSE DEL_BRACE_OPEN DEL_BRACE_CLOSE "
     "DEL_COMMA DEL_SEMICOLON OP_TILDE DEL_COLON OP_ASSIGN OP_LESS OP_LESS_EQUAL OP_DBL_LESS "
     "DEL_DBL_LESS_EQUAL OP_MORE OP_MORE_EQUAL OP_DBL_MORE DEL_DBL_MORE_EQUAL OP_STAR DEL_STAR_EQUAL "
     "OP_DBL_STAR DEL_DBL_STAR_EQUAL OP_PLUS DEL_PLUS_EQUAL OP_MINUS DEL_MINUS_EQUAL DEL_MINUS_MORE "
     "OP_AMPERSAND DEL_AMPERSAND_EQUAL OP_PIPE DEL_PIPE_EQUAL OP_SLASH DEL_SLASH_EQUAL OP_DBL_SLASH "
     "DEL_DBL_SLASH_EQUAL OP_PERCENT DEL_PERCENT_EQUAL OP_CARET DEL_CARET_EQUAL OP_AT DEL_AT_EQUAL DEL_EQUAL "
     "OP_DBL_EQUAL OP_NOT_EQUAL DEL_PERIOD ELLIPSIS NEWLINE END"},
    {"operators_unspaced", "a<<=b**-c->d...e", "NAME 'a' DEL_DBL_LESS_EQUAL NAME 'b' OP_DBL_STAR OP_MINUS NAME 'c' "
                                               "DEL_MINUS_MORE NAME 'd' ELLIPSIS NAME 'e' NEWLINE END"},
    {"two_periods", "a..b", "NAME 'a' DEL_PERIOD DEL_PERIOD NAME 'b' NEWLINE END"},
    {"lone_bang", "a ! b", "NAME 'a' INVALID"},
    {"unknown_character", "a $ b", "NAME 'a' INVALID"},
    {"stray_backslash", "a \\ b", "NAME 'a' INVALID"},
};

// InterpreterHeap already brings the gtest fixture base, so only the parameter interface is added
// here; deriving from TestWithParam as well would bring in a second Test base.
class LexerTokens : public InterpreterHeap, public ::testing::WithParamInterface<token_case_t> {};

TEST_P(LexerTokens, Stream) {
    const token_case_t &c = GetParam();
    // Positions are printed only for rows whose expected text begins with "1:1 ", so the row
    // itself selects the format. The match has to be at index 0, as the same characters could
    // occur later in a stream. In the row that uses this, f'{x}' fills columns 1 to 6 and the plus
    // sign stands at 8; the injected format call has no source text of its own and carries 1:8,
    // the place of the token after the string.
    bool positions = std::string(c.tokens).find("1:1 ") == 0;
    // The left side is a std::string, so this compares contents, not pointers. The match is exact:
    // one extra space in a row is enough to fail it.
    EXPECT_EQ(parse_run::tokens(c.src, positions), c.tokens);
}

// Names each case after its row, as in Cases/LexerTokens.Stream/empty_source, so a single row can
// be picked with a filter. gtest accepts only letters, digits and underscores here and refuses
// duplicates, so every row needs a unique name of that form.
INSTANTIATE_TEST_SUITE_P(Cases, LexerTokens, ::testing::ValuesIn(token_cases),
                         [](const ::testing::TestParamInfo<token_case_t> &info) { return info.param.name; });

// For cases that do not fit a table row: a NUL in the source, a raised exception, and sources
// built in a loop.
class Lexer : public InterpreterHeap {};

// A NUL byte in the source must not be taken for the end of the operator
// table.
TEST_F(Lexer, NulByteIsInvalid) {
    // The explicit length 5 keeps the NUL and the " b" after it. Built from the bare literal, the
    // string would stop at the NUL and the lexer would see just "a " with nothing invalid in it.
    // The stream ends at the error, so 'b' does not appear.
    EXPECT_EQ(parse_run::tokens(std::string("a \0 b", 5)), "NAME 'a' INVALID");
}

TEST_F(Lexer, NameEscapeIsNotImplemented) {
    // The exception is reported inside the returned text, after the tokens produced before it, so
    // the test also shows that the name and the equals sign came through first. This concerns str
    // literals only: in a bytes literal \N is no escape, and the table expects it to be kept as
    // written.
    EXPECT_EQ(parse_run::tokens("x = '\\N{DASH}'"),
              "NAME 'x' DEL_EQUAL raise NotImplementedError: unicode name escapes");
}

// NEWLINE sits at the end of the line it ends; the tokens of a line after
// blank lines and comments get their own line.
TEST_F(Lexer, Positions) {
    EXPECT_EQ(parse_run::tokens("ab = 1  # c\n\n\tx\n", true),
              "1:1 NAME 'ab' 1:4 DEL_EQUAL 1:6 INTEGER '1' 1:12 NEWLINE 3:9 INDENT 3:9 NAME 'x' 3:10 NEWLINE "
              "4:1 DEDENT 4:1 END");
}

// The indentation stack grows past its first allocation.
TEST_F(Lexer, DeepIndentation) {
    std::string src, expect;
    // Has to stay above the number of levels the stack first has room for, or the growth is no
    // longer reached.
    const int depth = 40;
    for (int i = 0; i < depth; i++) {
        // Line i is indented by i spaces, so each line is exactly one column deeper than the one
        // before and opens one new level; the first has none.
        src += std::string(i, ' ') + "if x:\n";
        // The INDENT comes from the deeper line that follows, but it is added here because each of
        // the 40 headers is followed by one, the last of them by the 'y' line.
        expect += "KW_IF NAME 'x' DEL_COLON NEWLINE INDENT ";
    }
    src += std::string(depth, ' ') + "y\n";
    // No trailing space here, since each DEDENT below and the final END bring their own leading
    // one.
    expect += "NAME 'y' NEWLINE";
    // All levels are still open when the input ends, so one DEDENT for each of them is due before
    // END. A level lost or damaged while the stack grew would show up as a wrong count or a
    // DEDENT_MISMATCH.
    for (int i = 0; i < depth; i++) {
        expect += " DEDENT";
    }
    EXPECT_EQ(parse_run::tokens(src), expect + " END");
}

}  // namespace
