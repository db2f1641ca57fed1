// The formatter and string buffers: om_printf conversions, flags, widths and
// precisions; padding placement and its pieces; grouped zero padding checked
// against CPython's format() over a grid; vstr growth, fixed buffers, UTF-8
// appends, insertion and cutting.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interp_fixture.h"
#include "py/misc.h"
#include "py/objint.h"
#include "py/objtype.h"
#include "py/qstr.h"

namespace {

// A sink that keeps each print_strn call apart, so tests can see how output
// was cut into pieces.
struct Recorder {
    std::vector<std::string> calls;
    // The sink carries the address of this very object, so pass it on as &r.print and don't copy
    // or move a Recorder: the copy's print would go on appending to the original's calls.
    om_print_t print = {this, [](void *data, const char *str, size_t len) {
                            static_cast<Recorder *>(data)->calls.emplace_back(str, len);
                        }};
    std::string text() const {
        std::string all;
        for (const std::string &c : calls) {
            all += c;
        }
        return all;
    }
};

class Printf : public InterpTest {
protected:
    // Every conversion test runs through here, so each one also checks that the returned count
    // equals the number of bytes that reached the sink. The arguments are taken by value, which
    // turns string literals into plain pointers before they enter the variable argument list.
    template <typename... Args>
    static std::string fmt(const char *format, Args... args) {
        Recorder r;
        int n = om_printf(&r.print, format, args...);
        std::string out = r.text();
        EXPECT_EQ(n, static_cast<int>(out.size())) << "count returned for " << format;
        return out;
    }
};

TEST_F(Printf, IntegerConversions) {
    struct Case {
        const char *format;
        int value;
        const char *expected;
    };
    // The width includes the sign, and zeros go between sign and digits: -42 under "%05d" is '-'
    // plus four digits, "-0042". A plus beats a space whatever their order, and hex ignores the
    // plus. A width smaller than the text never cuts it, so 12345 under "%2d" stays whole. The
    // lowest int is written as a subtraction because its positive digits don't fit an int literal.
    const Case cases[] = {
        {"%5d", 42, "   42"},
        {"%-5d", 42, "42   "},
        {"%05d", 42, "00042"},
        {"%05d", -42, "-0042"},
        {"%5d", -42, "  -42"},
        {"%-5d|", -42, "-42  |"},
        {"%+d", 0, "+0"},
        {"%+d", 7, "+7"},
        {"%+d", -7, "-7"},
        {"% d", 5, " 5"},
        {"% +d", 5, "+5"},
        {"%+05d", 42, "+0042"},
        {"%d", -2147483647 - 1, "-2147483648"},
        {"%x", 255, "ff"},
        {"%X", 255, "FF"},
        {"%08x", 0xbeef, "0000beef"},
        {"%+x", 255, "ff"},
        {"%u", -1, "4294967295"},
        {"%lu", 12, "12"},
        {"%ld", -12, "-12"},
        {"%2d", 12345, "12345"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(fmt(c.format, c.value), c.expected) << c.format << " of " << c.value;
    }
}

TEST_F(Printf, TextConversions) {
    EXPECT_EQ(fmt("%.3s", "abcdef"), "abc");
    EXPECT_EQ(fmt("[%.0s]", "abcdef"), "[]");
    // Precision cuts the text first and width pads what is left: nothing remains of "abcdef", so
    // all five columns are blanks.
    EXPECT_EQ(fmt("[%5.0s]", "abcdef"), "[     ]");
    EXPECT_EQ(fmt("%.*s", 2, "abcdef"), "ab");
    EXPECT_EQ(fmt("%.*s", -3, "abcdef"), "") << "a negative precision counts as 0";
    EXPECT_EQ(fmt("%.9s", "abc"), "abc");
    // The cast makes the template pass a char pointer. A null text prints as "(null)", and
    // precision applies to that replacement too, which is why "%.0s" on the next line gives
    // nothing.
    EXPECT_EQ(fmt("%s", static_cast<const char *>(nullptr)), "(null)");
    EXPECT_EQ(fmt("[%.0s]", static_cast<const char *>(nullptr)), "[]");
    EXPECT_EQ(fmt("%-4s|", "ab"), "ab  |");
    EXPECT_EQ(fmt("%4s|", "ab"), "  ab|");
    EXPECT_EQ(fmt("%b %b", 1, 0), "true false");
    EXPECT_EQ(fmt("%6b|", 1), "  true|");
    // 0x141 & 0xff is 0x41, the letter 'A'.
    EXPECT_EQ(fmt("%c", 0x141), "A") << "only the low byte, no UTF-8";
    EXPECT_EQ(fmt("%3c|", 'z'), "  z|");
    EXPECT_EQ(fmt("100%%"), "100%");
    EXPECT_EQ(fmt("%5%|"), "%|") << "width and flags are ignored for %%";
}

TEST_F(Printf, InternedAndStoredTexts) {
    EXPECT_EQ(fmt("%q", OM_QSTR___init__), "__init__");
    EXPECT_EQ(fmt("%.2q", OM_QSTR___init__), "__");
    EXPECT_EQ(fmt("%10q|", OM_QSTR___init__), "  __init__|");
    om_rom_error_text_t msg = OM_ERROR_TEXT("unsupported types for %q: '%q', '%q'");
    // The message is an argument here, not the format, so the %q inside it comes out literally and
    // takes no further arguments. In the om_cprintf call below the message is the format, and its
    // %s is replaced.
    EXPECT_EQ(fmt("%S", msg), "unsupported types for %q: '%q', '%q'");
    EXPECT_EQ(fmt("%.11S", msg), "unsupported");
    Recorder r;
    om_cprintf(&r.print, OM_ERROR_TEXT("can't convert %s to int"), "str");
    EXPECT_EQ(r.text(), "can't convert str to int");
}

TEST_F(Printf, Pointers) {
    EXPECT_EQ(fmt("%p", reinterpret_cast<void *>(0xabc123)), "0xabc123");
    // Only the hex digits change case with %P; the x of the prefix stays small.
    EXPECT_EQ(fmt("%P", reinterpret_cast<void *>(0xabc123)), "0xABC123");
    // Width applies to the "0x" and to the digits separately.
    EXPECT_EQ(fmt("%4p", reinterpret_cast<void *>(0x1f)), "  0x  1f");
}

// The values are exactly representable in single precision (1e10 is 9765625 * 2^10, and 9765625
// fits in 24 bits), so narrowing them can't disturb the expected digits. With zero fill the sign
// still comes first: "-0002.25" is eight columns.
TEST_F(Printf, FloatsGoThroughTheSinglePrecisionFormatter) {
    EXPECT_EQ(fmt("%.3f", 1.5), "1.500");
    EXPECT_EQ(fmt("%8.2f|", -2.25), "   -2.25|");
    EXPECT_EQ(fmt("%08.2f", -2.25), "-0002.25");
    EXPECT_EQ(fmt("%+.1f", 3.0), "+3.0");
    EXPECT_EQ(fmt("%g", 100000.0), "100000");
    EXPECT_EQ(fmt("%E", 1e10), "1.000000E+10");
}

TEST_F(Printf, IncompleteConversionsEndTheOutput) {
    // The formats break off after the percent sign, a flag, a width, the dot, a precision and a
    // length modifier. Parsing has to stop at the terminator in each of these states, and since no
    // arguments are passed, none may be fetched.
    const char *cases[] = {"ab%", "ab%-", "ab%05", "ab%5.", "ab%.3", "ab%l"};
    for (const char *c : cases) {
        EXPECT_EQ(fmt(c), "ab") << c;
    }
}

TEST_F(Printf, LiteralRunsAreSingleCallsAndPaddingComesInSixteens) {
    Recorder r;
    om_printf(&r.print, "hello, %s world%d", "big", 1);
    // The comparison is on the pieces, not the joined text: a literal run must arrive in one call
    // instead of byte by byte, with each converted argument as a call of its own.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"hello, ", "big", " world", "1"}));

    Recorder pad;
    om_printf(&pad.print, "%40s", "x");
    // 40 columns less one for "x" leave 39 blanks, sent as 16 + 16 + 7 ahead of the text.
    ASSERT_EQ(pad.calls.size(), 4u);
    EXPECT_EQ(pad.calls[0], std::string(16, ' '));
    EXPECT_EQ(pad.calls[1], std::string(16, ' '));
    EXPECT_EQ(pad.calls[2], std::string(7, ' '));
    EXPECT_EQ(pad.calls[3], "x");
}

using PrintStrn = InterpTest;

TEST_F(PrintStrn, Placement) {
    struct Case {
        unsigned flags;
        char fill;
        int width;
        const char *text;
        const char *expected;
    };
    // When centring leaves an odd number of spare columns, the extra one goes right: "ab" in 5 has
    // three spare, one before and two after. A zero fill byte stands for blanks, and a width that
    // is negative or shorter than the text adds nothing and cuts nothing.
    const Case cases[] = {
        {PRINT_FLAG_CENTRE, ' ', 5, "ab", " ab  "},
        {PRINT_FLAG_CENTRE, ' ', 4, "ab", " ab "},
        {PRINT_FLAG_CENTRE, ' ', 3, "ab", "ab "},
        {PRINT_FLAG_CENTRE, '*', 7, "ab", "**ab***"},
        {PRINT_FLAG_LEFT, '-', 5, "ab", "ab---"},
        {0, '\0', 4, "ab", "  ab"},
        {0, '0', 4, "ab", "00ab"},
        {0, ' ', 1, "abc", "abc"},
        {0, ' ', -3, "abc", "abc"},
        {0, ' ', 3, "", "   "},
    };
    for (const Case &c : cases) {
        Recorder r;
        int n = om_print_strn(&r.print, c.text, strlen(c.text), c.flags, c.fill, c.width);
        EXPECT_EQ(r.text(), c.expected) << "width " << c.width << " fill '" << c.fill << "'";
        EXPECT_EQ(n, static_cast<int>(strlen(c.expected)));
    }
}

TEST_F(PrintStrn, GroupedZeroPaddingContinuesTheGrouping) {
    struct Case {
        const char *digits;
        char sep;
        bool group4;
        int width;
        const char *expected;
    };
    // Padding may exceed the width by one, because a result can't begin with a separator. "1,234"
    // in 7 becomes "001,234"; column 8 would be the comma, so another zero follows and the result
    // has 9 characters.
    const Case cases[] = {
        {"1,234", ',', false, 9, "0,001,234"},
        {"1,234", ',', false, 8, "0,001,234"},  // would start with ',': one more zero
        {"1,234", ',', false, 7, "001,234"},
        {"1,234", ',', false, 5, "1,234"},
        {"ff", '_', true, 7, "00_00ff"},
        {"ff", '_', true, 5, "0_00ff"},  // grows, as in base 10
        {"ff", '_', true, 9, "0000_00ff"},
    };
    for (const Case &c : cases) {
        Recorder r;
        // The separator character itself travels in the flag word, shifted above the other flags.
        // The digits arrive as finished text without their base, so groups of four have to be
        // asked for with a flag of their own.
        unsigned flags = (static_cast<unsigned>(c.sep) << PRINT_SEPARATOR_SHIFT) |
                         (c.group4 ? PRINT_FLAG_SEP_GROUP_4 : 0);
        int n = om_print_strn(&r.print, c.digits, strlen(c.digits), flags, '0', c.width);
        EXPECT_EQ(r.text(), c.expected) << c.digits << " in width " << c.width;
        EXPECT_EQ(n, static_cast<int>(strlen(c.expected)));
        // The last call is left out because it holds the digits, which may be longer than a group
        // ("1,234" has five characters). Writing k + 1 < size instead of subtracting from the size
        // keeps an empty list from wrapping.
        for (size_t k = 0; k + 1 < r.calls.size(); k++) {
            EXPECT_LE(r.calls[k].size(), c.group4 ? 4u : 3u) << "padding pieces are one group long";
        }
    }
}

// Zero-padded, grouped integers against CPython's format() for every width up
// to 24 over values with all digit counts, both signs and every base.
class IntGrid : public InterpTest {
protected:
    // The program is handed to the shell inside single quotes, so it must not contain a single
    // quote itself; newlines and double quotes pass through. A missing interpreter still gives a
    // valid pipe, just one without output, so callers have to check for an empty result.
    static std::string run_python(const std::string &program) {
        std::string command = "/usr/bin/python3 -c '" + program + "'";
        FILE *pipe = popen(command.c_str(), "r");
        std::string out;
        if (pipe == nullptr) {
            return out;
        }
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0) {
            out.append(buf, n);
        }
        pclose(pipe);
        return out;
    }
};

TEST_F(IntGrid, MatchesCPythonFormat) {
    const std::vector<int> values = {0, 1, -1, 7, 12, 123, -123, 999, 1000, 1234, 12345, -12345, 123456,
                                     1234567, 65535, 65536, 0x7fffffff / 2, -1000000, 1073741823};
    // A sep of 0 means no grouping: it becomes an empty string in the Python specification and
    // leaves the separator bits clear in the flags. radix asks for the base prefix, '#' in Python.
    struct Spec {
        char type;
        unsigned base;
        char sep;
        bool radix;
    };
    const Spec specs[] = {{'d', 10, ',', false}, {'d', 10, '_', false}, {'x', 16, '_', false},
                          {'X', 16, '_', true},  {'b', 2, '_', false},  {'o', 8, '_', true},
                          {'d', 10, 0, false},   {'x', 16, 0, true}};
    std::string program = "vals = [";
    for (int v : values) {
        program += std::to_string(v) + ",";
    }
    program += "]\nspecs = [";
    for (const Spec &s : specs) {
        program += std::string("(\"") + (s.radix ? "#" : "") + "\", \"" + (s.sep ? std::string(1, s.sep) : "") +
                   "\", \"" + s.type + "\"),";
    }
    // Prints one line for each specification, value and width from 0 to 24, in that nesting order.
    // The loops below must keep the same order and range, since lines are matched by position
    // alone. For example, {'X', 16, '_', true} at width 9 is formatted with "#09_X".
    program += "]\nfor (r, s, t) in specs:\n for v in vals:\n  for w in range(25):\n"
               "   print(format(v, r + \"0\" + str(w) + s + t))\n";
    std::string expected_all = run_python(program);
    ASSERT_FALSE(expected_all.empty()) << "python3 is needed for this comparison";

    size_t pos = 0;
    int mismatches = 0;
    for (const Spec &s : specs) {
        for (int v : values) {
            for (int w = 0; w <= 24; w++) {
                size_t nl = expected_all.find('\n', pos);
                // Stops if Python printed fewer lines than expected. Without it, npos + 1 would
                // wrap to 0 and the comparison would start again at the first line.
                ASSERT_NE(nl, std::string::npos);
                std::string expected = expected_all.substr(pos, nl - pos);
                pos = nl + 1;
                unsigned flags = PRINT_FLAG_ZERO_AFTER_SIGN | (static_cast<unsigned>(s.sep) << PRINT_SEPARATOR_SHIFT);
                // PRINT_FLAG_OCTAL_O is needed for base 8, where Python writes "0o10"; the radix
                // flag alone gives "010". It makes no difference to the other bases here.
                if (s.radix) {
                    flags |= PRINT_FLAG_RADIX_PREFIX | PRINT_FLAG_OCTAL_O;
                }
                Recorder r;
                int n = om_print_om_int(&r.print, om_obj_new_small_int(v), s.base, s.type == 'X' ? 'A' : 'a', flags,
                                        '0', w, -1);
                std::string got = r.text();
                if (got != expected || n != static_cast<int>(got.size())) {
                    ADD_FAILURE() << "format(" << v << ", '" << (s.radix ? "#" : "") << "0" << w
                                  << (s.sep ? std::string(1, s.sep) : "") << s.type << "'): expected " << expected
                                  << ", got " << got;
                    // Gives up at the 21st mismatch, so that one broken rule doesn't flood the log
                    // with thousands of failures.
                    if (++mismatches > 20) {
                        return;
                    }
                }
            }
        }
    }
}

TEST_F(IntGrid, PrecisionAndSignFlags) {
    struct Case {
        int value;
        unsigned base;
        unsigned flags;
        char fill;
        int width;
        int prec;
        const char *expected;
    };
    // Precision is a minimum number of digits, and sign and prefix come on top of it: 42 in hex
    // with precision 4 is "0x002a", six characters, which width 8 then pads with two blanks. A
    // precision of -1 means none. With PRINT_FLAG_ZERO_AFTER_SIGN the zeros follow the prefix as
    // well: -5 in base 2 at width 8 is "-0b" plus five digits.
    const Case cases[] = {
        {42, 10, 0, ' ', 6, 4, "  0042"},
        {-42, 10, 0, ' ', 6, 4, " -0042"},
        {42, 10, PRINT_FLAG_LEFT, ' ', 6, 4, "0042  "},
        {42, 16, PRINT_FLAG_RADIX_PREFIX, ' ', 8, 4, "  0x002a"},
        {5, 10, PRINT_FLAG_PLUS, ' ', 4, -1, "  +5"},
        {5, 10, PRINT_FLAG_SPACE, ' ', 0, -1, " 5"},
        {-5, 10, PRINT_FLAG_PLUS, ' ', 0, -1, "-5"},
        {8, 8, PRINT_FLAG_RADIX_PREFIX, ' ', 0, -1, "010"},
        {8, 8, PRINT_FLAG_RADIX_PREFIX | PRINT_FLAG_OCTAL_O, ' ', 0, -1, "0o10"},
        {5, 2, PRINT_FLAG_RADIX_PREFIX, '*', 6, -1, "*0b101"},
        {-5, 2, PRINT_FLAG_RADIX_PREFIX | PRINT_FLAG_ZERO_AFTER_SIGN, '0', 8, -1, "-0b00101"},
        {7, 10, 0, '0', 2, 5, "00007"},  // fill 0: the width becomes max(width, prec)
    };
    for (const Case &c : cases) {
        Recorder r;
        int n = om_print_om_int(&r.print, om_obj_new_small_int(c.value), c.base, 'a', c.flags, c.fill, c.width,
                                c.prec);
        EXPECT_EQ(r.text(), c.expected) << c.value << " base " << c.base << " width " << c.width << " prec "
                                        << c.prec;
        EXPECT_EQ(n, static_cast<int>(r.text().size()));
    }
}

TEST_F(IntGrid, BoolIsPrintedAsItsIntegerAndOtherObjectsRaise) {
    Recorder r;
    om_print_om_int(&r.print, OM_TRUE, 10, 'a', 0, ' ', 3, -1);
    EXPECT_EQ(r.text(), "  1");
    om_obj_t exc = raised_by([&] { om_print_om_int(&r.print, OM_NONE, 10, 'a', 0, ' ', 0, -1); });
    ASSERT_NE(exc, OM_NO_OBJ);
    EXPECT_TRUE(om_obj_is_subclass_fast(om_obj_get_type(exc), &om_type_TypeError));
}

using Vstr = InterpTest;

TEST_F(Vstr, HeapGrowthRule) {
    vstr_t v;
    vstr_init(&v, 0);
    EXPECT_EQ(v.alloc, 1u);
    vstr_add_strn(&v, "0123456789", 10);
    // ((10 + 16) & ~7) + 8 = 24 + 8 = 32.
    EXPECT_EQ(v.alloc, 32u);
    EXPECT_EQ(v.len, 10u);
    // Needed 33: ((33 + 16) & ~7) + 8 = 56.
    vstr_add_strn(&v, "0123456789012345678901234", 23);
    EXPECT_EQ(v.alloc, 56u);
    // The source literal has 25 characters but only 23 were requested, so the last two must be
    // absent: the length argument decides, not the terminator.
    EXPECT_EQ(std::string(v.buf, v.len), "0123456789" "01234567890123456789012");
    vstr_clear(&v);
    EXPECT_EQ(v.buf, nullptr);
}

TEST_F(Vstr, NullTerminationGrowsAFullBufferByOneByte) {
    vstr_t v;
    vstr_init(&v, 4);
    vstr_add_strn(&v, "abcd", 4);
    ASSERT_EQ(v.alloc, 4u);
    char *s = vstr_null_terminated_str(&v);
    // The terminator needs a fifth byte, and exactly that one is added; the rounding rule for
    // appends would have given ((5 + 16) & ~7) + 8 = 24. The terminator isn't counted in len.
    EXPECT_EQ(v.alloc, 5u);
    EXPECT_STREQ(s, "abcd");
    EXPECT_EQ(v.len, 4u);
    vstr_null_terminated_str(&v);
    EXPECT_EQ(v.alloc, 5u) << "room for the terminator is not grown again";
    vstr_clear(&v);
}

TEST_F(Vstr, FixedBufferRefusesToGrow) {
    char area[4];
    vstr_t v;
    vstr_init_fixed_buf(&v, sizeof(area), area);
    vstr_add_strn(&v, "abc", 3);
    vstr_add_byte(&v, 'd');
    // All four bytes are usable for content, so there is no terminator and the string has to be
    // built with an explicit length.
    EXPECT_EQ(std::string(area, 4), "abcd");
    om_obj_t exc = raised_by([&] { vstr_add_byte(&v, 'e'); });
    ASSERT_NE(exc, OM_NO_OBJ);
    EXPECT_EQ(om_obj_get_type(exc), &om_type_RuntimeError);
    EXPECT_EQ(exception_text(exc), "RuntimeError: ");
    // A refused append leaves the length and the buffer pointer as they were. The buffer is the
    // test's own array, so there is nothing to release at the end.
    EXPECT_EQ(v.len, 4u);
    EXPECT_NE(raised_by([&] { vstr_extend(&v, 1); }), OM_NO_OBJ);
    EXPECT_EQ(v.buf, area);
}

TEST_F(Vstr, SizesThatWrapAreMemoryErrors) {
    vstr_t v;
    vstr_init(&v, 8);
    vstr_add_strn(&v, "ab", 2);
    // With two bytes stored, the first two values wrap the sum itself, to 1 and 0, which would
    // pass for fitting into 8 bytes. The third gives SIZE_MAX - 14, which doesn't wrap until the
    // growth rule adds 16. Each step therefore needs its own overflow check.
    for (size_t extra : {SIZE_MAX, SIZE_MAX - 1, SIZE_MAX - 16}) {
        om_obj_t exc = raised_by([&] { vstr_ensure_extra(&v, extra); });
        ASSERT_NE(exc, OM_NO_OBJ) << extra;
        EXPECT_EQ(om_obj_get_type(exc), &om_type_MemoryError) << extra;
    }
    EXPECT_EQ(std::string(v.buf, v.len), "ab");
    om_obj_t exc = raised_by([&] {
        vstr_t w;
        vstr_init_len(&w, SIZE_MAX);
    });
    ASSERT_NE(exc, OM_NO_OBJ);
    EXPECT_EQ(om_obj_get_type(exc), &om_type_MemoryError);
    vstr_clear(&v);
}

TEST_F(Vstr, Utf8AppendsAtEachLengthBoundary) {
    struct Case {
        uint32_t code;
        std::string bytes;
    };
    // The codes are the first and last of each encoded length, plus one from the middle: 0x20ac
    // splits into the bits 0010, 000010 and 101100, giving e2 82 ac.
    const Case cases[] = {
        {0x41, "\x41"},         {0x7f, "\x7f"},         {0x80, "\xc2\x80"},         {0x7ff, "\xdf\xbf"},
        {0x800, "\xe0\xa0\x80"}, {0x20ac, "\xe2\x82\xac"}, {0xffff, "\xef\xbf\xbf"}, {0x10000, "\xf0\x90\x80\x80"},
        {0x10ffff, "\xf4\x8f\xbf\xbf"},
    };
    for (const Case &c : cases) {
        vstr_t v;
        vstr_init(&v, 0);
        vstr_add_char(&v, c.code);
        EXPECT_EQ(std::string(v.buf, v.len), c.bytes) << std::hex << c.code;
        vstr_clear(&v);
    }
}

TEST_F(Vstr, InsertAndCut) {
    vstr_t v;
    vstr_init(&v, 0);
    vstr_add_str(&v, "hello");
    vstr_ins_byte(&v, 0, '>');
    // A position past the end is taken as the end, so this appends.
    vstr_ins_byte(&v, 100, '<');
    vstr_ins_char(&v, 3, 0x2141);  // low byte only
    EXPECT_EQ(std::string(v.buf, v.len), ">heAllo<");
    vstr_cut_out_bytes(&v, 2, 2);
    EXPECT_EQ(std::string(v.buf, v.len), ">hllo<");
    // A start beyond the six bytes cuts nothing, while a count that runs past the end, as in the
    // next call, cuts only up to the end: "o<" goes.
    vstr_cut_out_bytes(&v, 10, 2);
    EXPECT_EQ(std::string(v.buf, v.len), ">hllo<");
    vstr_cut_out_bytes(&v, 4, 100);
    EXPECT_EQ(std::string(v.buf, v.len), ">hll");
    vstr_cut_tail_bytes(&v, 1);
    EXPECT_EQ(std::string(v.buf, v.len), ">hl");
    vstr_cut_tail_bytes(&v, 50);
    EXPECT_EQ(v.len, 0u);
    // The three bytes already count in len but are the caller's to fill. Write through the pointer
    // before the next call that can grow the buffer, because growing may move it.
    char *p = vstr_add_len(&v, 3);
    memcpy(p, "xyz", 3);
    EXPECT_EQ(std::string(v.buf, v.len), "xyz");
    size_t before = v.alloc;
    vstr_extend(&v, 5);
    // vstr_extend adds exactly the requested bytes, without the rounding that appends use, and
    // leaves the contents alone.
    EXPECT_EQ(v.alloc, before + 5);
    EXPECT_EQ(v.len, 3u);
    vstr_clear(&v);
}

TEST_F(Vstr, BufferSinkAndHeapRecord) {
    vstr_t v;
    om_print_t print;
    // Starting with 2 bytes makes the buffer grow while om_printf is writing the nine characters.
    // The sink writes into v, so v has to stay in place for as long as print is used.
    vstr_init_print(&v, 2, &print);
    om_printf(&print, "%s=%d", "answer", 42);
    EXPECT_EQ(std::string(v.buf, v.len), "answer=42");
    vstr_clear(&v);

    vstr_t *h = vstr_new(0);
    EXPECT_EQ(h->alloc, 1u);
    EXPECT_FALSE(h->fixed_buf);
    vstr_printf(h, "%05d", -3);
    EXPECT_EQ(std::string(h->buf, h->len), "-0003");
    // A record from vstr_new is released with vstr_free, whereas the ones on the stack above only
    // give up their buffer through vstr_clear. Null is accepted and does nothing.
    vstr_free(h);
    vstr_free(nullptr);
}

}  // namespace
