// tests/unit/parse_errors.cpp: what the parser raises for bad source: the
// exception type, its text and the line it points at; indentation beyond
// what the lexer can record; running out of memory at the start.
#include <gtest/gtest.h>

#include <string>

#include "interpreter_heap.h"
#include "parse_run.h"
#include "py/gc.h"

namespace {

struct error_case_t {
    const char *name;
    om_parse_input_kind_t kind;
    const char *src;
    const char *type;
    const char *message;
    size_t line;
};

constexpr om_parse_input_kind_t FILE_IN = OM_PARSE_FILE_INPUT;
constexpr om_parse_input_kind_t SINGLE_IN = OM_PARSE_SINGLE_INPUT;
constexpr om_parse_input_kind_t EVAL_IN = OM_PARSE_EVAL_INPUT;

const error_case_t error_cases[] = {
    {"bad_token_order", FILE_IN, "x = = 1", "SyntaxError", "invalid syntax", 1},
    {"error_on_a_later_line", FILE_IN, "a = 1\nb = 2\nc = )\n", "SyntaxError", "invalid syntax", 3},
    {"error_inside_brackets", FILE_IN, "f(a,\n  b\n  c)\n", "SyntaxError", "invalid syntax", 3},
    {"missing_indented_block", FILE_IN, "if x:\npass\n", "SyntaxError", "invalid syntax", 2},
    {"unexpected_indent", FILE_IN, "x = 1\n    y = 2\n", "IndentationError", "unexpected indent", 2},
    {"first_line_indented", FILE_IN, "  x = 1\n", "IndentationError", "unexpected indent", 1},
    // The mismatch stands in for the NEWLINE that ends the line before.
    {"unindent_mismatch", FILE_IN, "if x:\n    y\n  z\n", "IndentationError",
     "unindent doesn't match any outer indent level", 2},
    {"unclosed_string", FILE_IN, "x = 1\ny = 'abc\n", "SyntaxError", "invalid syntax", 2},
    {"bad_escape", FILE_IN, "y = '\\x4'\n", "SyntaxError", "invalid syntax", 1},
    {"bad_character", FILE_IN, "y = $\n", "SyntaxError", "invalid syntax", 1},
    {"empty_fstring_field", FILE_IN, "x = 1\ny = f'{}'\n", "SyntaxError", "malformed f-string", 2},
    {"unclosed_fstring_field", FILE_IN, "y = f'{x'\n", "SyntaxError", "malformed f-string", 1},
    {"fstring_field_to_end", FILE_IN, "y = f'{x", "SyntaxError", "malformed f-string", 1},
    {"nested_fstring", FILE_IN, "y = f'{f\"{x}\"}'\n", "SyntaxError", "malformed f-string", 1},
    {"const_of_non_constant", FILE_IN, "Z = const(f())", "SyntaxError", "not a constant", 1},
    {"const_error_at_statement_line", FILE_IN, "a = 1\nZ = const(\n    b)\n", "SyntaxError", "not a constant", 2},
    {"const_without_argument", FILE_IN, "Z = const()", "SyntaxError", "not a constant", 1},
    {"bad_integer_literal", FILE_IN, "x = 1\ny = 0x\n", "SyntaxError", "invalid syntax for integer with base 16", 2},
    {"bad_decimal_literal", FILE_IN, "y = 1e\n", "SyntaxError", "invalid syntax for number", 1},
    {"empty_eval_input", EVAL_IN, "", "SyntaxError", "invalid syntax", 1},
    {"statement_as_eval_input", EVAL_IN, "x = 1", "SyntaxError", "invalid syntax", 1},
    {"empty_single_input", SINGLE_IN, "", "SyntaxError", "invalid syntax", 1},
    {"two_statements_as_single_input", SINGLE_IN, "x = 1\ny = 2\n", "SyntaxError", "invalid syntax", 2},
};

class ParseErrors : public InterpreterHeap, public ::testing::WithParamInterface<error_case_t> {};

TEST_P(ParseErrors, Raised) {
    const error_case_t &c = GetParam();
    om_parse_tree_t tree;
    parse_run::raised_t r = parse_run::parse(c.src, c.kind, &tree);
    EXPECT_EQ(r.type, c.type);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.line, c.line);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseErrors, ::testing::ValuesIn(error_cases),
                         [](const ::testing::TestParamInfo<error_case_t> &info) { return info.param.name; });

class ParseLimits : public InterpreterHeap {};

// Indentation is kept in 16 bits: anything deeper is refused rather than
// mistaken for a shallower level.
TEST_F(ParseLimits, IndentationBeyond16Bits) {
    om_parse_tree_t tree;
    std::string deepest = "if x:\n" + std::string(65535, ' ') + "y = 1\n";
    ASSERT_EQ(parse_run::parse(deepest, OM_PARSE_FILE_INPUT, &tree).type, "");
    om_parse_tree_clear(&tree);

    // 65536 spaces would truncate to 0, the level of the "if": no INDENT.
    std::string too_deep = "if x:\n" + std::string(65536, ' ') + "y = 1\n";
    parse_run::raised_t r = parse_run::parse(too_deep, OM_PARSE_FILE_INPUT, &tree);
    EXPECT_EQ(r.type, "IndentationError");
    EXPECT_EQ(r.message, "unexpected indent");
    EXPECT_EQ(r.line, 2u);
}

// A reader over a test string that records being closed.
struct test_reader_t {
    const char *cur;
    const char *end;
    bool closed;
};

unichar test_readbyte(void *data) {
    auto *r = static_cast<test_reader_t *>(data);
    return r->cur < r->end ? static_cast<uint8_t>(*r->cur++) : OM_READER_EOF;
}

void test_close(void *data) { static_cast<test_reader_t *>(data)->closed = true; }

// Runs om_parse over `src` (with the heap locked if asked) and returns the
// type of what it raised, "" for none; the reader must be closed either way.
std::string parse_and_check_close(const std::string &src, bool lock_heap) {
    test_reader_t state = {src.data(), src.data() + src.size(), false};
    om_reader_t reader = {&state, test_readbyte, test_close};
    om_lexer_t *lex = om_lexer_new(qstr_from_str("test.py"), reader);
    std::string type;
    nlr_buf_t nlr;
    if (lock_heap) {
        gc_lock();
    }
    if (nlr_push(&nlr) == 0) {
        om_parse_tree_t tree = om_parse(lex, OM_PARSE_FILE_INPUT);
        nlr_pop();
        om_parse_tree_clear(&tree);
    } else {
        type = om_obj_get_type_str(static_cast<om_obj_t>(nlr.ret_val));
    }
    if (lock_heap) {
        gc_unlock();
    }
    EXPECT_TRUE(state.closed) << src;
    return type;
}

// The parser owns its lexer: it closes the reader whether the parse succeeds,
// fails, or cannot start for want of memory for its stacks.
TEST_F(ParseLimits, LexerFreedOnEveryPath) {
    EXPECT_EQ(parse_and_check_close("x = 1\n", false), "");
    EXPECT_EQ(parse_and_check_close("x = = 1\n", false), "SyntaxError");
    EXPECT_EQ(parse_and_check_close("x = 1\n", true), "MemoryError");
}

}  // namespace
