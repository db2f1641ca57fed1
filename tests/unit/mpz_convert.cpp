// tests/unit/mpz_convert.cpp: conversions of the mpz layer to and from
// machine integers, floats, bytes and text, and the hash, checked against the
// reference in mpz_ref.h over the boundary operands.
#include <cmath>
#include <cstring>

#include "mpz_ref.h"

namespace {

// Runs conversions on boundary operands and compares the outcome with RefInt, which computes the
// same values on 32-bit words. Operands mostly enter through make, and numbers come back through
// ref_of, which also fails the test on a leading zero digit or a negative zero, so a value check
// doubles as a check of normal form. Since make itself builds its number with mpz_set_from_bytes,
// the byte reader underlies the tests that begin with it. Digits live on the heap of the
// interpreter that the fixture creates for each test, so the tests free nothing.
class MpzConvert : public MpzTest {};

// The low 32 bits of the reference's magnitude, as the hash and truncation see them.
uint32_t low_word(const RefInt &r) { return r.abs().w[0]; }

TEST_F(MpzConvert, MachineIntAndHash) {
    for (const auto &rv : mpz_test_values()) {
        mpz_t z = make(rv);
        // v is read again only after a successful conversion; what a refused one leaves in it is
        // not pinned down.
        om_int_t v = 12345;
        // The limit is on the magnitude: 2^31 - 1 and its negative convert, while -2^31 has a
        // 32-bit magnitude and is refused, although om_int_t could hold it.
        bool fits = rv.bit_length() <= 31;
        ASSERT_EQ(mpz_as_int_checked(&z, &v), fits) << rv;
        if (fits) {
            EXPECT_EQ(RefInt::from_ll(v), rv);
        }
        uint32_t low = low_word(rv);
        // The sign is applied by negating modulo 2^32: -(2^32 + 1) has low word 1 and must hash to
        // 0xffffffff, while 2^32 and -2^32 both give 0.
        EXPECT_EQ(static_cast<uint32_t>(mpz_hash(&z)), rv.neg() ? 0u - low : low) << rv;
    }
}

TEST_F(MpzConvert, FromMachineValues) {
    // The values straddle points where the digit count or machine type changes: 0xffff needs one
    // 16-bit digit and 0x10000 two, and the magnitude of INT64_MIN, 2^63, does not fit a signed
    // 64-bit integer.
    const long long values[] = {0, 1, -1, 0x7fff, 0x8000, -0x8000, 0xffff, 0x10000, 1073741823, -1073741824,
                                2147483647, -2147483647 - 1, 0x123456789abcLL, INT64_MAX, INT64_MIN};
    for (long long v : values) {
        mpz_t z;
        mpz_init_zero(&z);
        mpz_set_from_ll(&z, v, true);
        EXPECT_EQ(ref_of(z), RefInt::from_ll(v)) << v;
        // Wider values must stay out of the 32-bit setter, because the cast would cut
        // 0x123456789abc down to 0x56789abc and the comparison would fail.
        if (v >= INT32_MIN && v <= INT32_MAX) {
            mpz_set_from_int(&z, static_cast<om_int_t>(v));
            EXPECT_EQ(ref_of(z), RefInt::from_ll(v)) << v;
        }
    }
    // Unsigned: the bit pattern of -1 is 2^64 - 1.
    mpz_t z;
    mpz_init_zero(&z);
    mpz_set_from_ll(&z, -1, false);
    EXPECT_EQ(ref_of(z), RefInt::pow2(64) - RefInt::from_ll(1));
}

TEST_F(MpzConvert, ToFloat) {
    struct Case {
        RefInt x;
        float want;
    };
    // The finite cases are exactly representable in single precision, so plain equality is valid
    // and no rounding rule is tested. 2^1000 lies beyond the largest float and must become an
    // infinity of the same sign.
    const Case cases[] = {
        {RefInt::from_ll(0), 0.0f},
        {RefInt::from_ll(-1), -1.0f},
        {RefInt::from_ll(16777215), 16777215.0f},
        {RefInt::pow2(31), 2147483648.0f},
        {-RefInt::pow2(100), -std::ldexp(1.0f, 100)},
        {RefInt::pow2(127), std::ldexp(1.0f, 127)},
        {RefInt::pow2(1000), INFINITY},
        {-RefInt::pow2(1000), -INFINITY},
    };
    for (const auto &c : cases) {
        mpz_t z = make(c.x);
        EXPECT_EQ(mpz_as_float(&z), c.want) << c.x;
    }
}

// Every finite float's integer part is exact; the result of a value between
// -1 and 0 is a plain zero, never a negative one.
TEST_F(MpzConvert, FromFloat) {
    struct Case {
        float f;
        RefInt want;
    };
    // Fractions are cut toward zero, so -2.9 gives -2. 8388607.5 is the largest float that still
    // has a fraction; from 2^23 upward only the shift of the 24-bit significand matters, up to
    // 16777215 * 2^104, the largest finite float.
    const Case cases[] = {
        {0.0f, RefInt::from_ll(0)},
        {-0.0f, RefInt::from_ll(0)},
        {-0.75f, RefInt::from_ll(0)},
        {1.0f, RefInt::from_ll(1)},
        {-2.9f, RefInt::from_ll(-2)},
        {8388607.5f, RefInt::from_ll(8388607)},
        {16777216.0f, RefInt::pow2(24)},
        {-std::ldexp(1.0f, 40), -RefInt::pow2(40)},
        {std::ldexp(12582913.0f, 45), RefInt::from_ll(12582913).shl(45)},
        {std::ldexp(16777215.0f, 104), RefInt::from_ll(16777215).shl(104)},
        {-std::ldexp(1.0f, 127), -RefInt::pow2(127)},
    };
    for (const auto &c : cases) {
        mpz_t z;
        mpz_init_zero(&z);
        mpz_set_from_float(&z, c.f);
        EXPECT_EQ(ref_of(z), c.want) << c.f;
    }
}

// Two's-complement bytes of the reference, little-endian.
std::vector<uint8_t> ref_bytes(const RefInt &r, size_t n) {
    std::vector<uint8_t> b(n);
    // Byte i sits in word i / 4, so byte 5 is word 1 shifted right by 8. n must not exceed 320,
    // the bytes in a RefInt.
    for (size_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>(r.w[i / 4] >> (8 * (i % 4)));
    return b;
}

TEST_F(MpzConvert, BytesBothOrders) {
    for (const auto &rv : mpz_test_values()) {
        mpz_t z = make(rv);
        size_t bits = rv.bit_length();
        // Size 0 holds only the value zero; 130 bytes are 1040 bits, enough for the largest
        // operands, which need 1001.
        for (size_t n : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(4), size_t(8), size_t(9), size_t(130)}) {
            // One guard byte follows each buffer to reveal an overrun, and it keeps data()
            // pointing at real storage when n is 0.
            std::vector<uint8_t> le(n + 1, 0xa5), be(n + 1, 0xa5);
            bool signed_ = rv.neg();
            bool ok_le = mpz_as_bytes(&z, false, signed_, n, le.data());
            bool ok_be = mpz_as_bytes(&z, true, signed_, n, be.data());
            // Fits: unsigned needs bits <= 8n; signed needs -2^(8n-1) <= x < 2^(8n-1).
            bool fits = !signed_ ? bits <= 8 * n
                                 : n > 0 && rv.cmp(-RefInt::pow2(8 * n - 1)) >= 0;
            EXPECT_EQ(ok_le, fits) << rv << " in " << n;
            EXPECT_EQ(ok_be, fits) << rv << " in " << n;
            // The bytes are compared even when the conversion reports a misfit: the low n bytes
            // must still be written. 2^16 in 2 bytes returns false but leaves 00 00, and -2^15 - 1
            // returns false and leaves ff 7f.
            std::vector<uint8_t> want = ref_bytes(rv, n);
            for (size_t i = 0; i < n; i++) {
                ASSERT_EQ(le[i], want[i]) << rv << " byte " << i << " of " << n;
                ASSERT_EQ(be[n - 1 - i], want[i]) << rv << " byte " << i << " of " << n;
            }
            EXPECT_EQ(le[n], 0xa5) << "wrote past the buffer";
            EXPECT_EQ(be[n], 0xa5) << "wrote past the buffer";
            // The byte reader takes no sign argument and yields a non-negative number, so
            // two's-complement bytes of a negative value would not come back as that value.
            if (fits && !signed_) {
                mpz_t back;
                mpz_init_zero(&back);
                mpz_set_from_bytes(&back, false, n, le.data());
                EXPECT_EQ(ref_of(back), rv);
                mpz_set_from_bytes(&back, true, n, be.data());
                EXPECT_EQ(ref_of(back), rv);
            }
        }
    }
    // A positive value whose top byte has its top bit set does not fit signed.
    mpz_t z = make(RefInt::from_ll(0x80));
    // The loop asks for signed output only for negative operands, so the positive signed case
    // needs its own check: one byte holds 128 unsigned, but at most 127 signed.
    uint8_t b[1];
    EXPECT_TRUE(mpz_as_bytes(&z, false, false, 1, b));
    EXPECT_FALSE(mpz_as_bytes(&z, false, true, 1, b));
}

TEST_F(MpzConvert, TextInEveryBase) {
    for (const auto &rv : mpz_test_values()) {
        mpz_t z = make(rv);
        for (unsigned base = 2; base <= 32; base++) {
            std::string want = rv.str(base);
            // The buffer has room for exactly the text and its terminator, and the 'x' fill means
            // that the '\0' found later was written by the formatter.
            std::vector<char> buf(want.size() + 1, 'x');
            size_t n = mpz_as_str_inpl(&z, base, "", 'a', 0, buf.data());
            ASSERT_EQ(std::string(buf.data(), n), want) << "base " << base;
            ASSERT_EQ(buf[n], '\0');
            // And back, from upper-case text.
            std::string digits = rv.neg() ? want.substr(1) : want;
            for (char &c : digits) c = static_cast<char>(toupper(c));
            mpz_t back;
            mpz_init_zero(&back);
            // The sign travels as a separate argument, so the text must hold digits only: -255 in
            // base 16 is parsed from "FF" with the negative flag set.
            size_t used = mpz_set_from_str(&back, digits.data(), digits.size(), rv.neg(), base);
            ASSERT_EQ(used, digits.size());
            ASSERT_EQ(ref_of(back), rv) << "base " << base << " text " << digits;
        }
    }
}

TEST_F(MpzConvert, TextPrefixAndSeparators) {
    struct Case {
        RefInt x;
        unsigned base;
        const char *prefix;
        char base_char;
        char comma;
        const char *want;
    };
    // The sign comes before the prefix, and the prefix is copied as given: 'A' changes the case of
    // digits but leaves "0x" alone. Groups count from the right, three digits in base 10 and four
    // in bases 2 and 16, and a full leading group gets no separator, as in 100,000.
    const Case cases[] = {
        {RefInt::from_ll(0), 16, "0x", 'a', 0, "0x0"},
        {RefInt::from_ll(0), 10, "", 'a', ',', "0"},
        {-RefInt::pow2(40), 16, "0x", 'A', 0, "-0x10000000000"},
        {RefInt::pow2(40) - RefInt::from_ll(1), 16, "0X", 'A', '_', "0XFF_FFFF_FFFF"},
        {RefInt::pow2(40), 10, "", 'a', ',', "1,099,511,627,776"},
        {-RefInt::pow2(64), 10, "", 'a', ',', "-18,446,744,073,709,551,616"},
        {RefInt::pow2(33), 2, "0b", 'a', '_', "0b10_0000_0000_0000_0000_0000_0000_0000_0000"},
        {RefInt::from_ll(1000000), 10, "", 'a', ',', "1,000,000"},
        {RefInt::from_ll(100000), 10, "", 'a', ',', "100,000"},
        {-RefInt::pow2(35), 8, "0o", 'a', 0, "-0o400000000000"},
    };
    for (const auto &c : cases) {
        mpz_t z = make(c.x);
        char buf[128];
        size_t n = mpz_as_str_inpl(&z, c.base, c.prefix, c.base_char, c.comma, buf);
        EXPECT_EQ(std::string(buf, n), c.want);
        // The returned length covers sign, prefix and separators but not the terminator.
        EXPECT_EQ(strlen(buf), n);
    }
}

// Parsing skips '_' anywhere among the digits and stops at the first
// character that is not a digit of the base.
TEST_F(MpzConvert, TextScanStops) {
    struct Case {
        const char *text;
        unsigned base;
        bool neg;
        size_t used;
        RefInt want;
    };
    // The count includes skipped underscores, so 13 digits and 4 underscores give 17. "102" in
    // base 2 stops at the '2' with 2 characters used and the value 2. Empty text and "000" with
    // the negative flag must both end as plain zero, which ref_of enforces.
    const Case cases[] = {
        {"1_000_000_000_000", 10, false, 17, RefInt::from_ll(1000000000000LL)},
        {"_1__0", 10, false, 5, RefInt::from_ll(10)},
        {"123 ", 10, false, 3, RefInt::from_ll(123)},
        {"12a", 10, false, 2, RefInt::from_ll(12)},
        {"ffz", 16, true, 2, RefInt::from_ll(-255)},
        {"zz", 36, false, 2, RefInt::from_ll(35 * 36 + 35)},
        {"102", 2, false, 2, RefInt::from_ll(2)},
        {"", 10, true, 0, RefInt::from_ll(0)},
        {"000", 10, true, 3, RefInt::from_ll(0)},
        {"18446744073709551616", 10, false, 20, RefInt::pow2(64)},
    };
    for (const auto &c : cases) {
        mpz_t z;
        mpz_init_zero(&z);
        EXPECT_EQ(mpz_set_from_str(&z, c.text, strlen(c.text), c.neg, c.base), c.used) << c.text;
        EXPECT_EQ(ref_of(z), c.want) << c.text;
    }
    // A long text, far past any machine word: 10^400 - 1 as 400 nines.
    std::string nines(400, '9');
    mpz_t z;
    mpz_init_zero(&z);
    mpz_set_from_str(&z, nines.data(), nines.size(), false, 10);
    RefInt ten400 = RefInt::from_ll(1);
    // The expected value is built by multiplication, independently of any parser. 10^400 needs
    // 1329 bits, well within the 2560 of RefInt.
    for (int i = 0; i < 400; i++) ten400 = ten400 * RefInt::from_ll(10);
    EXPECT_EQ(ref_of(z), ten400 - RefInt::from_ll(1));
}

TEST_F(MpzConvert, NeedDigGrowsExactly) {
    mpz_t z;
    mpz_init_zero(&z);
    // The first request is for one digit but two are allocated, so the exact growth in the test's
    // name starts above that minimum. A later, smaller request leaves the allocation at 7.
    mpz_need_dig(&z, 1);
    EXPECT_EQ(z.alloc, 2u);
    mpz_need_dig(&z, 7);
    EXPECT_EQ(z.alloc, 7u);
    mpz_need_dig(&z, 3);
    EXPECT_EQ(z.alloc, 7u);
    // Growing keeps the digits.
    mpz_set_from_ll(&z, 0x123456789abcLL, true);
    mpz_need_dig(&z, 40);
    EXPECT_EQ(ref_of(z), RefInt::from_ll(0x123456789abcLL));
    // The struct copy takes over the clone's digit pointer, so comparing it with z.dig shows that
    // the clone has digits of its own.
    mpz_t c = *mpz_clone(&z);
    EXPECT_NE(c.dig, z.dig);
    EXPECT_EQ(ref_of(c), ref_of(z));
}

}  // namespace
