// UTF-8 helpers and string records: which byte sequences utf8_check accepts,
// decoding and encoding every length of sequence, stepping over characters,
// the JSON form of str, and the character count of string records whether or
// not their hash word carries the cached count.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "interp_fixture.h"
#include "py/objstr.h"
#include "py/unicode.h"

namespace {

// Checks the UTF-8 helpers on raw bytes, the ASCII-only character classes, the JSON form of str,
// and the character count of string records. The Utf8, Unichar and StrJson tests call plain
// functions and need no interpreter, while StrRecord allocates objects and so runs on the
// InterpTest fixture. This cast lets the tests write their byte sequences as string literals.
const uint8_t *bytes(const char *s) { return reinterpret_cast<const uint8_t *>(s); }

// The length is given separately because strlen would stop at the NUL inside "a\0b".
struct check_case {
    const char *text;
    size_t len;
    bool valid;
};

TEST(Utf8, CheckAcceptsExactlyTheLeadAndContinuationForms) {
    const check_case cases[] = {
        {"", 0, true},
        {"abc", 3, true},
        {"a\0b", 3, true},
        {"\xc3\xa9", 2, true},           // é
        {"\xe2\x82\xac", 3, true},       // €
        {"\xf0\x9f\x98\x80", 4, true},   // U+1F600
        {"\xf7\xbf\xbf\xbf", 4, true},   // largest lead byte accepted
        {"\xc0\x80", 2, true},           // overlong forms are not rejected
        {"\xed\xa0\x80", 3, true},       // nor surrogates
        {"\x80", 1, false},              // continuation without a lead
        {"a\xbf", 2, false},
        {"\xc3", 1, false},              // cut off at the end
        {"\xe2\x82", 2, false},
        {"\xf0\x9f\x98", 3, false},
        {"\xc3\x41", 2, false},          // lead followed by a non-continuation
        {"\xe2\x82\x41", 3, false},
        {"\xf8\x80\x80\x80\x80", 5, false},  // 0xF8..0xFF are never valid
        {"\xff", 1, false},
        {"\xc3\xa9\xc3", 3, false},
    };
    for (const auto &c : cases) {
        // The text is built with its length and printed through PrintToString, which escapes bytes
        // that are not printable.
        EXPECT_EQ(utf8_check(bytes(c.text), c.len), c.valid) << testing::PrintToString(std::string(c.text, c.len));
    }
}

TEST(Utf8, EncodeDecodeRoundTripAtEveryLengthBoundary) {
    // Pairs with lengths by index. The codes sit on both sides of each change of length: 0x7f and
    // 0x80, 0x7ff and 0x800, 0xffff and 0x10000.
    const unichar codes[] = {0, 0x41, 0x7f, 0x80, 0xe9, 0x7ff, 0x800, 0x20ac, 0xffff, 0x10000, 0x1f600, 0x10ffff};
    const size_t lengths[] = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};
    for (size_t i = 0; i < std::size(codes); i++) {
        // One byte more than the longest sequence, so a zero, which is no continuation byte,
        // follows even a four-byte character.
        uint8_t buf[5] = {};
        size_t n = utf8_encode(codes[i], buf);
        EXPECT_EQ(n, lengths[i]) << codes[i];
        EXPECT_TRUE(utf8_check(buf, n)) << codes[i];
        EXPECT_EQ(utf8_get_char(buf), codes[i]);
        EXPECT_EQ(utf8_next_char(buf), buf + n);
        EXPECT_EQ(utf8_prev_char(buf + n), buf);
        EXPECT_EQ(utf8_charlen(buf, n), 1u);
    }
}

TEST(Utf8, CountsAndStepsOverMixedText) {
    const char *text = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z";  // a é € U+1F600 z
    const uint8_t *s = bytes(text);
    size_t len = strlen(text);
    EXPECT_EQ(utf8_charlen(s, len), 5u);
    EXPECT_FALSE(utf8_is_ascii(s, len));
    EXPECT_TRUE(utf8_is_ascii(bytes("plain ascii text"), 16));
    // The characters take 1, 2, 3, 4 and 1 bytes, so they start at offsets 0, 1, 3, 6 and 10 of
    // the 11 bytes.
    const uint8_t *starts[] = {s, s + 1, s + 3, s + 6, s + 10};
    const uint8_t *p = s;
    for (size_t i = 0; i < 5; i++) {
        EXPECT_EQ(p, starts[i]);
        EXPECT_EQ(utf8_ptr_to_index(s, p), i);
        p = utf8_next_char(p);
    }
    EXPECT_EQ(p, s + len);
    // The decrement is in the condition because i is unsigned: the body sees 4 down to 0. p starts
    // at the end of the text, one past the last character.
    for (size_t i = 5; i-- > 0;) {
        p = utf8_prev_char(p);
        EXPECT_EQ(p, starts[i]);
    }
}

TEST(Unichar, ClassesAreAsciiOnly) {
    EXPECT_TRUE(unichar_isspace('\v') && unichar_isspace('\f') && unichar_isspace(' '));
    // These three are white space in Unicode but lie outside ASCII, so they must not count.
    EXPECT_FALSE(unichar_isspace(0x85) || unichar_isspace(0xa0) || unichar_isspace(0x2003));
    EXPECT_TRUE(unichar_isalpha('z') && unichar_isupper('Q') && unichar_islower('q'));
    EXPECT_FALSE(unichar_isalpha(0xe9) || unichar_isupper(0xc9) || unichar_isdigit(0x663));
    EXPECT_TRUE(unichar_isident('_') && unichar_isident('7') && !unichar_isident('-'));
    EXPECT_EQ(unichar_toupper('a'), static_cast<unichar>('A'));
    EXPECT_EQ(unichar_toupper(0xe9), 0xe9u);
    // '[' comes directly after 'Z' in ASCII, so this catches a range that reaches one too far.
    EXPECT_EQ(unichar_tolower('['), static_cast<unichar>('['));
    EXPECT_EQ(unichar_xdigit_value('F'), 15u);
    EXPECT_EQ(unichar_xdigit_value('a'), 10u);
    EXPECT_TRUE(unichar_isprint(' ') && !unichar_isprint(0x7f) && !unichar_isprint('\n'));
}

void append(void *data, const char *str, size_t len) { static_cast<std::string *>(data)->append(str, len); }

std::string json(const std::string &text) {
    std::string out;
    om_print_t print = {&out, append};
    om_str_print_json(&print, bytes(text.data()), text.size());
    return out;
}

TEST(StrJson, QuotesAndEscapes) {
    EXPECT_EQ(json(""), "\"\"");
    EXPECT_EQ(json("plain"), "\"plain\"");
    EXPECT_EQ(json("say \"hi\" \\ now"), "\"say \\\"hi\\\" \\\\ now\"");
    EXPECT_EQ(json("a\nb\rc\td"), "\"a\\nb\\rc\\td\"");
    // The explicit length keeps the leading NUL, at which a string made from the bare literal
    // would end.
    EXPECT_EQ(json(std::string("\x00\x01\x1f", 3)), "\"\\u0000\\u0001\\u001f\"");
    EXPECT_EQ(json("it's \x7f \xc3\xa9"), "\"it's \x7f \xc3\xa9\"");  // everything else as it is
}

class StrRecord : public InterpTest {};

TEST_F(StrRecord, CharacterCountWithAndWithoutTheCachedCount) {
    // The first text is pure ASCII and the second has characters of two, three and four bytes, so
    // its 36 characters take 43 bytes.
    const char *texts[] = {"ascii only text that is long enough not to be interned anywhere at all",
                           "d\xc3\xa9j\xc3\xa0 vu \xe2\x82\xac \xf0\x9f\x98\x80 and then some more words"};
    const size_t chars[] = {70, 36};
    for (size_t i = 0; i < 2; i++) {
        size_t len = strlen(texts[i]);
        om_obj_t made = om_obj_new_str(texts[i], len);
        // The record checks below need a real string object, so a text that came back interned
        // stops the test here.
        ASSERT_FALSE(om_obj_is_qstr(made));
        EXPECT_EQ(om_obj_str_charlen(made), chars[i]);
        EXPECT_EQ(om_obj_str_is_ascii(made), i == 0);
        // A record whose hash word holds only the hash, as code outside the
        // string unit makes them: the count is worked out instead.
        auto *bare = static_cast<om_obj_str_t *>(m_malloc(sizeof(om_obj_str_t)));
        bare->base.type = &om_type_str;
        // Points at the literal itself, so bare and made hold equal text in different places.
        bare->data = bytes(texts[i]);
        bare->len = len;
        bare->hash = qstr_compute_hash(bare->data, len);
        EXPECT_EQ(om_obj_str_charlen(bare), chars[i]);
        EXPECT_EQ(om_obj_str_is_ascii(bare), i == 0);
        EXPECT_TRUE(om_obj_str_equal(made, bare));
        // The two hash words may differ by the cached count, so the getter has to return the hash
        // part alone.
        EXPECT_EQ(om_obj_str_get_hash(made), om_obj_str_get_hash(bare));
        om_str_view_t v = om_str_view(bare);
        EXPECT_EQ(v.charlen, chars[i]);
        // The index equal to the character count is allowed and gives the end of the data, one
        // past the last byte.
        EXPECT_EQ(om_str_view_ptr(v, v.charlen), v.data + len);
    }
}

}  // namespace
