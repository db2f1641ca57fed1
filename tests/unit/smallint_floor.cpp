// tests/unit/smallint_floor.cpp: floor division and modulo of small-int
// values take the divisor's sign, at every sign combination and at the ends
// of the small range (where -2^30 // -1 leaves it), and the product test.
#include <gtest/gtest.h>

#include "py/obj.h"
#include "py/smallint.h"

namespace {

TEST(SmallIntFloor, DivideAndModulo) {
    struct Case {
        om_int_t num, denom, quo, mod;
    };
    const Case cases[] = {
        {7, 2, 3, 1},
        {-7, 2, -4, 1},
        {7, -2, -4, -1},
        {-7, -2, 3, -1},
        {6, 3, 2, 0},
        {-6, 3, -2, 0},
        {6, -3, -2, 0},
        {0, -5, 0, 0},
        {1, OM_SMALL_INT_MAX, 0, 1},
        {-1, OM_SMALL_INT_MAX, -1, OM_SMALL_INT_MAX - 1},
        {1, OM_SMALL_INT_MIN, -1, OM_SMALL_INT_MIN + 1},
        {OM_SMALL_INT_MIN, 1, OM_SMALL_INT_MIN, 0},
        {OM_SMALL_INT_MIN, -1, 1073741824, 0},  // the one quotient outside the small range
        {OM_SMALL_INT_MIN, OM_SMALL_INT_MAX, -2, OM_SMALL_INT_MAX - 1},
        {OM_SMALL_INT_MAX, OM_SMALL_INT_MIN, -1, -1},
        {OM_SMALL_INT_MIN, OM_SMALL_INT_MIN, 1, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(om_small_int_floor_divide(c.num, c.denom), c.quo) << c.num << " // " << c.denom;
        EXPECT_EQ(om_small_int_modulo(c.num, c.denom), c.mod) << c.num << " % " << c.denom;
        // q * d + m == n, computed wide.
        EXPECT_EQ(static_cast<long long>(c.quo) * c.denom + c.mod, c.num);
    }
}

TEST(SmallIntFloor, ProductOverflow) {
    EXPECT_FALSE(om_small_int_mul_overflow(32768, 32767));
    EXPECT_FALSE(om_small_int_mul_overflow(-32768, 32768));
    EXPECT_TRUE(om_small_int_mul_overflow(32768, 32768));
    EXPECT_TRUE(om_small_int_mul_overflow(OM_SMALL_INT_MIN, -1));
    EXPECT_FALSE(om_small_int_mul_overflow(OM_SMALL_INT_MIN, 1));
    EXPECT_TRUE(om_small_int_mul_overflow(OM_SMALL_INT_MAX, OM_SMALL_INT_MAX));
}

}  // namespace
