// tests/unit/mpz_ref.h: an independent reference for the mpz tests, and their
// fixture.
//
// RefInt is a fixed-width two's-complement integer of 32-bit words, wide
// enough for every product the tests form (operands up to about 2^1100). Its
// operations are the plainest correct ones (word-wise carries, schoolbook
// products with 64-bit words, bit-by-bit long division), so that it shares
// nothing with the 16-bit-digit code it checks.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "interp_fixture.h"
#include "py/mpz.h"

constexpr size_t REF_WORDS = 80;  // 2560 bits

struct RefInt {
    std::array<uint32_t, REF_WORDS> w{};

    static RefInt from_ll(long long v) {
        RefInt r;
        uint64_t u = static_cast<uint64_t>(v);
        r.w[0] = static_cast<uint32_t>(u);
        r.w[1] = static_cast<uint32_t>(u >> 32);
        uint32_t ext = v < 0 ? 0xffffffffu : 0;
        for (size_t i = 2; i < REF_WORDS; i++) {
            r.w[i] = ext;
        }
        return r;
    }
    // 2^k
    static RefInt pow2(size_t k) {
        RefInt r;
        r.w[k / 32] = 1u << (k % 32);
        return r;
    }
    bool neg() const { return (w[REF_WORDS - 1] >> 31) != 0; }
    bool is_zero() const {
        for (uint32_t x : w) {
            if (x != 0) return false;
        }
        return true;
    }
    bool operator==(const RefInt &o) const { return w == o.w; }

    RefInt operator~() const {
        RefInt r;
        for (size_t i = 0; i < REF_WORDS; i++) r.w[i] = ~w[i];
        return r;
    }
    RefInt operator+(const RefInt &o) const {
        RefInt r;
        uint64_t c = 0;
        for (size_t i = 0; i < REF_WORDS; i++) {
            c += static_cast<uint64_t>(w[i]) + o.w[i];
            r.w[i] = static_cast<uint32_t>(c);
            c >>= 32;
        }
        return r;
    }
    RefInt operator-() const { return ~*this + from_ll(1); }
    RefInt operator-(const RefInt &o) const { return *this + -o; }
    RefInt operator&(const RefInt &o) const {
        RefInt r;
        for (size_t i = 0; i < REF_WORDS; i++) r.w[i] = w[i] & o.w[i];
        return r;
    }
    RefInt operator|(const RefInt &o) const {
        RefInt r;
        for (size_t i = 0; i < REF_WORDS; i++) r.w[i] = w[i] | o.w[i];
        return r;
    }
    RefInt operator^(const RefInt &o) const {
        RefInt r;
        for (size_t i = 0; i < REF_WORDS; i++) r.w[i] = w[i] ^ o.w[i];
        return r;
    }
    RefInt abs() const { return neg() ? -*this : *this; }
    // Left shift; bits beyond the width are lost.
    RefInt shl(size_t n) const {
        RefInt r;
        size_t words = n / 32, bits = n % 32;
        for (size_t i = REF_WORDS; i-- > words;) {
            uint64_t pair = static_cast<uint64_t>(w[i - words]) << 32 | (i > words ? w[i - words - 1] : 0);
            r.w[i] = static_cast<uint32_t>(pair >> (32 - bits));
        }
        return r;
    }
    // Arithmetic right shift.
    RefInt sar(size_t n) const {
        RefInt r;
        uint32_t ext = neg() ? 0xffffffffu : 0;
        size_t words = n / 32, bits = n % 32;
        for (size_t i = 0; i < REF_WORDS; i++) {
            uint32_t lo = i + words < REF_WORDS ? w[i + words] : ext;
            uint32_t hi = i + words + 1 < REF_WORDS ? w[i + words + 1] : ext;
            r.w[i] = static_cast<uint32_t>((static_cast<uint64_t>(hi) << 32 | lo) >> bits);
        }
        return r;
    }
    bool bit(size_t i) const { return (w[i / 32] >> (i % 32)) & 1; }
    size_t bit_length() const {  // of the magnitude
        RefInt m = abs();
        for (size_t i = REF_WORDS * 32; i-- > 0;) {
            if (m.bit(i)) return i + 1;
        }
        return 0;
    }
    int cmp(const RefInt &o) const {
        if (neg() != o.neg()) return neg() ? -1 : 1;
        for (size_t i = REF_WORDS; i-- > 0;) {
            if (w[i] != o.w[i]) return w[i] < o.w[i] ? -1 : 1;
        }
        return 0;
    }
    RefInt operator*(const RefInt &o) const {
        RefInt a = abs(), b = o.abs(), r;
        for (size_t i = 0; i < REF_WORDS; i++) {
            uint64_t c = 0;
            for (size_t j = 0; i + j < REF_WORDS; j++) {
                c += static_cast<uint64_t>(a.w[i]) * b.w[j] + r.w[i + j];
                r.w[i + j] = static_cast<uint32_t>(c);
                c >>= 32;
            }
        }
        return neg() != o.neg() ? -r : r;
    }
    // Floor division and modulo, by restoring long division one bit at a time.
    static void divmod(const RefInt &a, const RefInt &b, RefInt *q, RefInt *m) {
        RefInt ua = a.abs(), ub = b.abs(), uq, ur;
        for (size_t i = ua.bit_length(); i-- > 0;) {
            ur = ur.shl(1);
            if (ua.bit(i)) ur.w[0] |= 1;
            if (ur.cmp(ub) >= 0) {
                ur = ur - ub;
                uq.w[i / 32] |= 1u << (i % 32);
            }
        }
        // Truncated result, then the floor correction.
        if (a.neg() != b.neg()) {
            uq = -uq;
            if (!ur.is_zero()) {
                uq = uq - from_ll(1);
                ur = ub - ur;
            }
        }
        if (b.neg()) ur = -ur;
        *q = uq;
        *m = ur;
    }
    // Text of the value in base 2..36, lower case, with a leading '-', by
    // short division of the 32-bit words.
    std::string str(unsigned base) const {
        RefInt m = abs();
        std::string s;
        do {
            uint64_t r = 0;
            for (size_t i = REF_WORDS; i-- > 0;) {
                uint64_t cur = r << 32 | m.w[i];
                m.w[i] = static_cast<uint32_t>(cur / base);
                r = cur % base;
            }
            s.insert(s.begin(), static_cast<char>(r < 10 ? '0' + r : 'a' + r - 10));
        } while (!m.is_zero());
        return neg() ? "-" + s : s;
    }
};

inline std::ostream &operator<<(std::ostream &os, const RefInt &r) { return os << r.str(16); }

// The reference value of a normalised mpz; fails the test on a broken invariant.
inline RefInt ref_of(const mpz_t &z) {
    EXPECT_LE(z.len, static_cast<size_t>(z.alloc));
    if (z.len > 0) {
        EXPECT_NE(z.dig[z.len - 1], 0) << "top digit is zero";
    } else {
        EXPECT_EQ(z.neg, 0u) << "negative zero";
    }
    RefInt r;
    for (size_t i = 0; i < z.len && i / 2 < REF_WORDS; i++) {
        r.w[i / 2] |= static_cast<uint32_t>(z.dig[i]) << (16 * (i % 2));
    }
    return z.neg ? -r : r;
}

// Sets z (already initialised) to the value of r.
inline void mpz_from_ref(mpz_t *z, const RefInt &r) {
    RefInt m = r.abs();
    std::vector<uint8_t> bytes(REF_WORDS * 4);
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<uint8_t>(m.w[i / 4] >> (8 * (i % 4)));
    mpz_set_from_bytes(z, false, bytes.size(), bytes.data());
    z->neg = r.neg() ? 1 : 0;
}

// A fresh interpreter for each test, with a heap large enough for the
// biggest operands.
class MpzTest : public InterpTest {
  protected:
    size_t heap_size() const override { return 8 * 1024 * 1024; }

    // An initialised number holding r; its digits live on the test's heap.
    static mpz_t make(const RefInt &r) {
        mpz_t z;
        mpz_init_zero(&z);
        mpz_from_ref(&z, r);
        return z;
    }
};

// Operand values around every boundary the 16-bit digits and the 31-bit small
// ints have: 0, ±1, ±2^15, ±2^16, ±2^30, ±2^31, ±2^32, 2^62..2^64, ±2^100,
// ±2^1000, and a few with dense digit patterns.
inline std::vector<RefInt> mpz_test_values() {
    std::vector<RefInt> v;
    auto both = [&v](const RefInt &r) {
        v.push_back(r);
        v.push_back(-r);
    };
    const RefInt one = RefInt::from_ll(1);
    v.push_back(RefInt::from_ll(0));
    both(one);
    both(RefInt::from_ll(2));
    both(RefInt::from_ll(3));
    both(RefInt::from_ll(7));
    for (size_t k : {15u, 16u, 30u, 31u, 32u, 62u, 63u, 64u, 100u, 1000u}) {
        both(RefInt::pow2(k));
        both(RefInt::pow2(k) - one);
        both(RefInt::pow2(k) + one);
    }
    // All-ones digits, alternating patterns, a prime-ish odd value.
    both(RefInt::pow2(96) - one);
    RefInt pat;
    for (size_t i = 0; i < 5; i++) pat.w[i] = 0xaaaa5555u;
    both(pat);
    RefInt mixed;
    mixed.w[0] = 0x89abcdefu;
    mixed.w[1] = 0x01234567u;
    mixed.w[2] = 0xfedcba98u;
    mixed.w[3] = 0x00000001u;
    both(mixed);
    return v;
}
