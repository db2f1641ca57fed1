// tests/unit/parsenum_integer.cpp: integer text to int objects: prefixes and
// their base rules, signs, white space and underscores, the switch to the
// arbitrary-precision parser at the small-int boundary (with results brought
// back to the small form), the error text with the base in effect, and the
// SyntaxError with a traceback entry when the lexer asks.
#include <cstring>
#include <string>

#include "interp_fixture.h"
#include "py/lexer.h"
#include "py/objint.h"
#include "py/parsenum.h"

namespace {

class ParseNumInteger : public InterpTest {
  protected:
    static om_obj_t parse(const char *text, int base, om_lexer_t *lex = nullptr) {
        return om_parse_num_integer(text, strlen(text), base, lex);
    }
};

TEST_F(ParseNumInteger, Accepted) {
    struct Case {
        const char *text;
        int base;
        const char *want;
        bool small;
    };
    const Case cases[] = {
        {"0x1f", 16, "31", true},
        {"0x1f", 0, "31", true},
        {"0X1F", 0, "31", true},
        {"0o17", 0, "15", true},
        {"0b101", 2, "5", true},
        {"0b1", 16, "177", true},  // b is a digit in base 16, so no prefix
        {"00", 0, "0", true},
        {"0", 0, "0", true},
        {"0_0", 0, "0", true},
        {" -12 ", 10, "-12", true},
        {"\t+7\r\n\v\f", 10, "7", true},
        {"1_000", 10, "1000", true},
        {"_1__0_", 10, "10", true},
        {"zZ", 36, "1295", true},
        {"1073741823", 10, "1073741823", true},
        {"1073741824", 10, "1073741824", false},
        {"-1073741824", 10, "-1073741824", true},
        {"-1073741825", 10, "-1073741825", false},
        {"0x3fffffff", 0, "1073741823", true},
        {"0x40000000", 0, "1073741824", false},
        {"1_000_000_000_000", 10, "1000000000000", false},
        {"-0x_ffff_ffff_ffff_ffff_ffff", 0, "-1208925819614629174706175", false},
        {"4294967296", 10, "4294967296", false},
        {"777777777777", 8, "68719476735", false},
    };
    for (const auto &c : cases) {
        om_obj_t r = parse(c.text, c.base);
        EXPECT_EQ(printed(r), c.want) << c.text << " base " << c.base;
        EXPECT_EQ(om_obj_is_small_int(r), c.small) << c.text;
    }
}

TEST_F(ParseNumInteger, Rejected) {
    struct Case {
        const char *text;
        int base;
        const char *message;
    };
    const Case cases[] = {
        {"0x1f", 10, "ValueError: invalid syntax for integer with base 10"},
        {"012", 0, "ValueError: invalid syntax for integer with base 0"},
        {"", 10, "ValueError: invalid syntax for integer with base 10"},
        {"0x", 0, "ValueError: invalid syntax for integer with base 16"},
        {"-", 10, "ValueError: invalid syntax for integer with base 10"},
        {"_", 10, "ValueError: invalid syntax for integer with base 10"},
        {"1 2", 10, "ValueError: invalid syntax for integer with base 10"},
        {"12345678901234567890x", 10, "ValueError: invalid syntax for integer with base 10"},
        {"9", 8, "ValueError: invalid syntax for integer with base 8"},
        {"12", 37, "ValueError: base must be 2-36"},
        {"12", 1, "ValueError: base must be 2-36"},
        {"12", -1, "ValueError: base must be 2-36"},
    };
    for (const auto &c : cases) {
        om_obj_t exc = raised_by([&c] { parse(c.text, c.base); });
        ASSERT_NE(exc, OM_NO_OBJ) << c.text;
        EXPECT_EQ(exception_text(exc), c.message) << c.text << " base " << c.base;
    }
}

// From the parser, a bad literal is a SyntaxError at the token's line, with
// the source's name and no function name.
TEST_F(ParseNumInteger, SyntaxErrorForTheLexer) {
    om_lexer_t lex{};
    lex.source_name = OM_QSTR___main__;
    lex.tok_line = 7;
    om_obj_t exc = raised_by([&lex] { parse("0b102", 0, &lex); });
    ASSERT_NE(exc, OM_NO_OBJ);
    EXPECT_EQ(exception_text(exc), "SyntaxError: invalid syntax for integer with base 2");
    size_t n;
    size_t *values;
    om_obj_exception_get_traceback(exc, &n, &values);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(values[0], static_cast<size_t>(OM_QSTR___main__));
    EXPECT_EQ(values[1], 7u);
    EXPECT_EQ(values[2], static_cast<size_t>(OM_QSTRnull));
    // A good literal is unaffected by the lexer.
    EXPECT_EQ(printed(parse("0xffffffffff", 0, &lex)), "1099511627775");
}

}  // namespace
