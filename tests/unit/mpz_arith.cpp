// tests/unit/mpz_arith.cpp: arithmetic, bitwise operations, shifts and
// comparison of the mpz layer, over every pair of boundary operands, checked
// against the independent reference in mpz_ref.h; then the division cases
// built to stress the quotient-digit estimate, and writing into an operand.
#include "mpz_ref.h"

namespace {

// Checks the mpz layer by running each operation twice, once on mpz_t numbers and once on RefInt,
// and comparing the results as RefInt. Operands start as RefInt values, make turns them into
// mpz_t, the operation under test writes its destination, and ref_of turns that back for the
// comparison. Op and BINARY_CASES let the all-pairs, aliasing and fixed-digit tests share one list
// of binary operators through apply and expect_of. Division, shifts, powers and unary operations
// have their own tests, which add hand-worked examples whose answers do not depend on the
// reference.
enum class Op { ADD, SUB, MUL, AND, OR, XOR };

// The name only labels failure messages; op selects the operation in both apply and expect_of.
struct BinaryCase {
    const char *name;
    Op op;
};

// An operator added here also needs a case in apply and in expect_of; the three tests that loop
// over this table then cover it.
constexpr BinaryCase BINARY_CASES[] = {
    {"add", Op::ADD}, {"sub", Op::SUB}, {"mul", Op::MUL}, {"and", Op::AND}, {"or", Op::OR}, {"xor", Op::XOR},
};

// The mpz side of a case. The order of a and b matters for SUB, and dest must already be
// initialised because the _inpl calls write into an existing number. Some callers pass dest equal
// to a, b or both.
void apply(Op op, mpz_t *dest, const mpz_t *a, const mpz_t *b) {
    switch (op) {
        case Op::ADD: mpz_add_inpl(dest, a, b); break;
        case Op::SUB: mpz_sub_inpl(dest, a, b); break;
        case Op::MUL: mpz_mul_inpl(dest, a, b); break;
        case Op::AND: mpz_and_inpl(dest, a, b); break;
        case Op::OR: mpz_or_inpl(dest, a, b); break;
        case Op::XOR: mpz_xor_inpl(dest, a, b); break;
    }
}

// The reference side of a case: the same operator on RefInt, with the operands in the same order
// as in apply.
RefInt expect_of(Op op, const RefInt &a, const RefInt &b) {
    switch (op) {
        case Op::ADD: return a + b;
        case Op::SUB: return a - b;
        case Op::MUL: return a * b;
        case Op::AND: return a & b;
        case Op::OR: return a | b;
        case Op::XOR: return a ^ b;
    }
    // Each enumerator returns inside the switch, so this only gives the path after it a value.
    return {};
}

// Adds nothing to MpzTest; it gives these tests their own suite name.
class MpzArith : public MpzTest {};

// Both loops walk the full list, so each pair is tried in both orders, which matters for SUB, and
// each value also meets itself.
TEST_F(MpzArith, BinaryOperatorsOverAllPairs) {
    auto values = mpz_test_values();
    for (const auto &c : BINARY_CASES) {
        for (const auto &ra : values) {
            for (const auto &rb : values) {
                mpz_t a = make(ra), b = make(rb), r;
                mpz_init_zero(&r);
                apply(c.op, &r, &a, &b);
                ASSERT_EQ(ref_of(r), expect_of(c.op, ra, rb)) << c.name << " of " << ra << " and " << rb;
                mpz_deinit(&a);
                mpz_deinit(&b);
                mpz_deinit(&r);
            }
        }
    }
}

TEST_F(MpzArith, CompareOverAllPairs) {
    auto values = mpz_test_values();
    for (const auto &ra : values) {
        for (const auto &rb : values) {
            mpz_t a = make(ra), b = make(rb);
            int got = mpz_cmp(&a, &b);
            int want = ra.cmp(rb);
            // Only the sign of mpz_cmp is compared, not its magnitude. Agreement on "less" and on
            // "equal" also settles "greater".
            ASSERT_EQ(got < 0, want < 0) << ra << " vs " << rb;
            ASSERT_EQ(got == 0, want == 0) << ra << " vs " << rb;
            mpz_deinit(&a);
            mpz_deinit(&b);
        }
    }
}

// Floor division over all pairs with a non-zero divisor, against the
// reference and the identity q * b + r == a with r of b's sign and |r| < |b|.
TEST_F(MpzArith, FloorDivmodOverAllPairs) {
    auto values = mpz_test_values();
    for (const auto &ra : values) {
        for (const auto &rb : values) {
            // The skip comes before any mpz_t is made, so the continue leaves nothing to release.
            if (rb.is_zero()) continue;
            mpz_t a = make(ra), b = make(rb), q, r;
            mpz_init_zero(&q);
            mpz_init_zero(&r);
            mpz_divmod_inpl(&q, &r, &a, &b);
            RefInt wq, wr;
            RefInt::divmod(ra, rb, &wq, &wr);
            ASSERT_EQ(ref_of(q), wq) << ra << " // " << rb;
            ASSERT_EQ(ref_of(r), wr) << ra << " % " << rb;
            // This and the next two checks use the mpz results without RefInt::divmod, so they
            // would also expose a mistake that both divisions shared.
            ASSERT_EQ(ref_of(q) * rb + ref_of(r), ra);
            ASSERT_TRUE(ref_of(r).is_zero() || ref_of(r).neg() == rb.neg());
            ASSERT_LT(ref_of(r).abs().cmp(rb.abs()), 0);
            mpz_deinit(&a);
            mpz_deinit(&b);
            mpz_deinit(&q);
            mpz_deinit(&r);
        }
    }
}

// The small-int floor rules, on heap numbers.
TEST_F(MpzArith, FloorDivmodSigns) {
    struct Case {
        long long a, b, q, r;
    };
    // Each row is a, b, q, r with q rounded toward minus infinity. For -7 and 2 the quotient -3.5
    // becomes -4, and -4 * 2 + 1 gives back -7. For -1 and 2^40 the quotient is -1, not 0, so the
    // remainder is 2^40 - 1.
    const Case cases[] = {
        {-7, 2, -4, 1}, {7, -2, -4, -1}, {-7, -2, 3, -1}, {7, 2, 3, 1}, {-1, 1LL << 40, -1, (1LL << 40) - 1},
        {1, -(1LL << 40), -1, 1 - (1LL << 40)}, {-(1LL << 40), 1LL << 40, -1, 0}, {-6, 3, -2, 0},
    };
    for (const auto &c : cases) {
        mpz_t a = make(RefInt::from_ll(c.a)), b = make(RefInt::from_ll(c.b)), q, r;
        mpz_init_zero(&q);
        mpz_init_zero(&r);
        mpz_divmod_inpl(&q, &r, &a, &b);
        EXPECT_EQ(ref_of(q), RefInt::from_ll(c.q)) << c.a << " // " << c.b;
        EXPECT_EQ(ref_of(r), RefInt::from_ll(c.r)) << c.a << " % " << c.b;
    }
}

// Dividends q * v + r built so that the remainder's top digit equals the
// divisor's (the estimate then exceeds one digit) and so that the estimate is
// too large and must be corrected by adding the divisor back.
TEST_F(MpzArith, DivisionEstimateEdges) {
    auto digits = [](std::initializer_list<uint32_t> ds) {
        // Little-endian 16-bit digits.
        RefInt r;
        size_t i = 0;
        for (uint32_t d : ds) {
            // Two digits share one element of w, the even-numbered one in the low half. {0x0001,
            // 0x0000, 0x8000} gives w[0] = 1 and w[1] = 0x8000, which is 2^47 + 1.
            r.w[i / 2] |= d << (16 * (i % 2));
            i++;
        }
        return r;
    };
    const RefInt divisors[] = {
        digits({0x0001, 0x0000, 0x8000}), digits({0xffff, 0xffff, 0x8000}), digits({0x0000, 0x8000}),
        digits({0xffff, 0x7fff}),         digits({0x0001, 0x0001}),         digits({0x0003, 0x0000, 0x0000, 0x0001}),
        digits({0xffff, 0xffff, 0xffff}), digits({0x1234, 0xfffe, 0xffff}), digits({0x0000, 0x0000, 0x0001}),
    };
    // A worked case: quotient 0xffff times divisor 0x8000ffffffff is 0x80007ffeffff0001. Dividing
    // its top two digits, 0x80007ffe, by the divisor's top digit, 0x8000, gives 0x10000, one more
    // than a 16-bit digit can hold.
    const RefInt quotients[] = {
        digits({0xffff}), digits({0xfffe}), digits({0xffff, 0xffff}), digits({0x0000, 0xffff}),
        digits({0x0001, 0x0000, 0xffff}), digits({0x7fff, 0x8000}),
    };
    for (const auto &v : divisors) {
        for (const auto &wq : quotients) {
            // The divisors are positive, so 0, v - 1 and v / 2 all lie in the range 0 to v - 1.
            // Thus wq and wr are the exact answers by construction, and no reference division is
            // needed.
            for (const RefInt &wr : {RefInt::from_ll(0), v - RefInt::from_ll(1), v.sar(1)}) {
                RefInt u = wq * v + wr;
                mpz_t a = make(u), b = make(v), q, r;
                mpz_init_zero(&q);
                mpz_init_zero(&r);
                mpz_divmod_inpl(&q, &r, &a, &b);
                ASSERT_EQ(ref_of(q), wq) << u << " // " << v;
                ASSERT_EQ(ref_of(r), wr) << u << " % " << v;
            }
        }
    }
}

TEST_F(MpzArith, UnaryOperators) {
    for (const auto &rv : mpz_test_values()) {
        mpz_t a = make(rv), r;
        mpz_init_zero(&r);
        mpz_neg_inpl(&r, &a);
        ASSERT_EQ(ref_of(r), -rv);
        // r still holds the negation here, so each call must replace the earlier result
        // completely, sign included.
        mpz_abs_inpl(&r, &a);
        ASSERT_EQ(ref_of(r), rv.abs());
        mpz_not_inpl(&r, &a);
        ASSERT_EQ(ref_of(r), ~rv) << "~" << rv;
        // Read after three operations used a as their source, so it also shows that a kept its
        // length.
        EXPECT_EQ(mpz_bit_length(&a), rv.bit_length());
        mpz_deinit(&a);
        mpz_deinit(&r);
    }
}

// Shifts of every value by counts around digit boundaries; a negative value
// shifted right rounds toward minus infinity (an arithmetic shift).
TEST_F(MpzArith, Shifts) {
    // With 16-bit digits, 15 to 17, 31 to 33 and 63 to 65 straddle one, two and four digits.
    // Shifting right by more than a value's length must leave 0, or -1 for a negative value.
    const size_t counts[] = {0, 1, 2, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 999, 1000, 1001, 1500};
    for (const auto &rv : mpz_test_values()) {
        for (size_t n : counts) {
            mpz_t a = make(rv), r;
            mpz_init_zero(&r);
            mpz_shl_inpl(&r, &a, n);
            ASSERT_EQ(ref_of(r), rv.shl(n)) << rv << " << " << n;
            // Shifts the original a, not the left-shifted r, whose old and possibly much longer
            // contents must disappear.
            mpz_shr_inpl(&r, &a, n);
            ASSERT_EQ(ref_of(r), rv.sar(n)) << rv << " >> " << n;
            mpz_deinit(&a);
            mpz_deinit(&r);
        }
    }
}

TEST_F(MpzArith, ShiftExamples) {
    struct Case {
        RefInt x;
        size_t n;
        RefInt want;
    };
    // Right shifts round down: -5 / 2 is -2.5 and becomes -3. -2^40 shifted by 40 is exactly -1,
    // but one less has a set bit among those dropped, so it becomes -2. Shifting by 100 drops
    // every magnitude bit, leaving -1 or 0 by sign.
    const Case cases[] = {
        {RefInt::from_ll(-5), 1, RefInt::from_ll(-3)},
        {-RefInt::pow2(40), 100, RefInt::from_ll(-1)},
        {RefInt::pow2(40), 100, RefInt::from_ll(0)},
        {-RefInt::pow2(40), 40, RefInt::from_ll(-1)},
        {-RefInt::pow2(40) - RefInt::from_ll(1), 40, RefInt::from_ll(-2)},
        // The rounded magnitude 0xffff + 1 needs one more digit than the shifted one.
        {-(RefInt::pow2(32) - RefInt::from_ll(0xffff)), 16, -RefInt::from_ll(0x10000)},
    };
    for (const auto &c : cases) {
        mpz_t a = make(c.x), r;
        mpz_init_zero(&r);
        mpz_shr_inpl(&r, &a, c.n);
        EXPECT_EQ(ref_of(r), c.want) << c.x << " >> " << c.n;
    }
}

TEST_F(MpzArith, BitwiseExamples) {
    const RefInt p40 = RefInt::pow2(40);
    // Negative numbers act as infinite two's complement. The low 40 bits of -2^40 are zero, so
    // masking with 0xffff gives 0 and OR with 1 gives -2^40 + 1. XOR with -1 flips every bit, so
    // it must match the NOT below it.
    mpz_t a = make(-p40), mask = make(RefInt::from_ll(0xffff)), one = make(RefInt::from_ll(1)),
          m1 = make(RefInt::from_ll(-1)), b = make(p40), r;
    mpz_init_zero(&r);
    mpz_and_inpl(&r, &a, &mask);
    EXPECT_EQ(ref_of(r), RefInt::from_ll(0));
    mpz_or_inpl(&r, &a, &one);
    EXPECT_EQ(ref_of(r), -p40 + RefInt::from_ll(1));
    mpz_xor_inpl(&r, &b, &m1);
    EXPECT_EQ(ref_of(r), -p40 - RefInt::from_ll(1));
    mpz_not_inpl(&r, &b);
    EXPECT_EQ(ref_of(r), -p40 - RefInt::from_ll(1));
}

TEST_F(MpzArith, PowerAgainstRepeatedProducts) {
    const unsigned exps[] = {0, 1, 2, 3, 7, 16, 17};
    for (const auto &rv : mpz_test_values()) {
        // Limits the largest power, with exponent 17, to 17 * 128 = 2176 bits.
        if (rv.bit_length() > 128) continue;
        for (unsigned e : exps) {
            RefInt want = RefInt::from_ll(1);
            // Does not run for exponent 0, so want stays 1 for every base, zero included.
            for (unsigned i = 0; i < e; i++) want = want * rv;
            mpz_t a = make(rv), x = make(RefInt::from_ll(e)), r;
            mpz_init_zero(&r);
            mpz_pow_inpl(&r, &a, &x);
            ASSERT_EQ(ref_of(r), want) << rv << " ** " << e;
            mpz_deinit(&a);
            mpz_deinit(&x);
            mpz_deinit(&r);
        }
    }
    // 0 ** 0 is 1; 0 ** n is 0.
    mpz_t z = make(RefInt::from_ll(0)), e = make(RefInt::from_ll(5)), r;
    mpz_init_zero(&r);
    // z is base and exponent at once, so this also passes one number as both operands.
    mpz_pow_inpl(&r, &z, &z);
    EXPECT_EQ(ref_of(r), RefInt::from_ll(1));
    mpz_pow_inpl(&r, &z, &e);
    EXPECT_EQ(ref_of(r), RefInt::from_ll(0));
}

// Every _inpl operation may write into an operand, including into both.
TEST_F(MpzArith, DestinationMayBeAnOperand) {
    const RefInt ra = RefInt::pow2(100) + RefInt::from_ll(12345), rb = -(RefInt::pow2(64) - RefInt::from_ll(3));
    for (const auto &c : BINARY_CASES) {
        RefInt want = expect_of(c.op, ra, rb);
        mpz_t a = make(ra), b = make(rb);
        apply(c.op, &a, &a, &b);
        ASSERT_EQ(ref_of(a), want) << c.name << " into lhs";
        // The previous call overwrote a, so it is rebuilt before the next use. b needs no rebuild,
        // since it is overwritten last and made afresh for each operator.
        a = make(ra);
        apply(c.op, &b, &a, &b);
        ASSERT_EQ(ref_of(b), want) << c.name << " into rhs";
        a = make(ra);
        apply(c.op, &a, &a, &a);
        ASSERT_EQ(ref_of(a), expect_of(c.op, ra, ra)) << c.name << " into both";
    }
    mpz_t a = make(ra);
    mpz_shl_inpl(&a, &a, 37);
    EXPECT_EQ(ref_of(a), ra.shl(37));
    // a already holds the shifted value, so the expected result chains both shifts: 37 left then
    // 50 right is a net 13 right, giving 2^87 + 1.
    mpz_shr_inpl(&a, &a, 50);
    EXPECT_EQ(ref_of(a), ra.shl(37).sar(50));
    mpz_t b = make(rb);
    mpz_shr_inpl(&b, &b, 17);
    EXPECT_EQ(ref_of(b), rb.sar(17));
    mpz_t e = make(RefInt::from_ll(3));
    b = make(rb);
    mpz_pow_inpl(&b, &b, &e);
    EXPECT_EQ(ref_of(b), rb * rb * rb);
    mpz_not_inpl(&b, &b);
    EXPECT_EQ(ref_of(b), ~(rb * rb * rb));
}

// Small operands lent as fixed two-digit numbers work as either operand and
// are never written.
TEST_F(MpzArith, FixedDigitOperands) {
    // 0xffff is the largest magnitude that fits one digit and 0x10000 the smallest that needs two.
    // The last two values, 2^30 - 1 and -2^30, still fit in two digits.
    const om_int_t smalls[] = {0, 1, -1, 0xffff, -0x10000, 1073741823, -1073741824};
    const RefInt big = -RefInt::pow2(70) + RefInt::from_ll(99);
    for (om_int_t s : smalls) {
        mpz_dig_t buf[MPZ_NUM_DIG_FOR_INT];
        mpz_t fs;
        mpz_init_fixed_from_int(&fs, buf, MPZ_NUM_DIG_FOR_INT, s);
        EXPECT_EQ(ref_of(fs), RefInt::from_ll(s));
        mpz_t b = make(big), r;
        mpz_init_zero(&r);
        for (const auto &c : BINARY_CASES) {
            apply(c.op, &r, &fs, &b);
            ASSERT_EQ(ref_of(r), expect_of(c.op, RefInt::from_ll(s), big)) << c.name << " " << s;
            apply(c.op, &r, &b, &fs);
            ASSERT_EQ(ref_of(r), expect_of(c.op, big, RefInt::from_ll(s))) << c.name << " " << s;
        }
        EXPECT_EQ(ref_of(fs), RefInt::from_ll(s));
        // An unchanged value is not enough: dig must still point at the caller's buffer, showing
        // that no operation replaced the storage.
        EXPECT_EQ(fs.dig, buf);
    }
}

}  // namespace
