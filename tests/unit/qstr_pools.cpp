// Interned strings: the frozen static numbers, find and intern across the
// built-in and run-time pools, pool growth, limits and reset.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "interp_fixture.h"

namespace {

// Checks interned strings from three sides: the fixed numbers of the two built-in pools, the
// run-time pools chained after them, and the limits on length and count. Most tests intern a text
// with qstr_from_str or qstr_from_strn and look it up again with qstr_find_strn, where 0 means not
// found. Numbers run on from pool to pool, so a string's number is its pool's total_prev_len plus
// its index.
class Qstr : public InterpTest {};

TEST_F(Qstr, FixedNumbers) {
    EXPECT_EQ(qstr_from_str(""), 1u);
    EXPECT_EQ(qstr_from_str("<module>"), 7u);
    EXPECT_EQ(qstr_from_str("__init__"), 17u);
    EXPECT_EQ(static_cast<size_t>(OM_QSTRnumber_of_static), 217u);
    EXPECT_EQ(om_qstr_const_pool_static.len, 217u);
    EXPECT_EQ(om_qstr_const_pool.total_prev_len, 217u);
    EXPECT_EQ(om_qstr_const_pool.len + 217, static_cast<size_t>(OM_QSTRnumber_of));
    // 166..216: block names then operator special methods, in byte order.
    EXPECT_STREQ(qstr_str(166), "<dictcomp>");
    EXPECT_STREQ(qstr_str(171), "__abs__");
    EXPECT_STREQ(qstr_str(216), "__xor__");
    // Strictly less, so a duplicate fails as well as a wrong order. The loop starts at 167 because
    // each entry is compared with the one before it.
    for (qstr q = 167; q <= 216; q++) {
        EXPECT_LT(strcmp(qstr_str(q - 1), qstr_str(q)), 0) << q;
    }
}

TEST_F(Qstr, BuiltinPoolsAreConsistent) {
    for (const qstr_pool_t *pool : {&om_qstr_const_pool_static, &om_qstr_const_pool}) {
        // Index 0 of the first pool is number 0, the "not found" answer of qstr_find_strn, so the
        // walk starts at 1 there. The second pool's index 0 is an ordinary entry, number 217.
        for (size_t i = pool->total_prev_len == 0 ? 1 : 0; i < pool->len; i++) {
            const char *text = pool->qstrs[i];
            size_t len = strlen(text);
            EXPECT_EQ(pool->lengths[i], len);
            EXPECT_EQ(pool->hashes[i], qstr_compute_hash(reinterpret_cast<const uint8_t *>(text), len));
            EXPECT_EQ(qstr_find_strn(text, len), pool->total_prev_len + i) << text;
            if (pool->is_sorted && i > 0) {
                EXPECT_LT(strcmp(pool->qstrs[i - 1], text), 0);
            }
        }
    }
}

TEST_F(Qstr, Hash) {
    // The low byte by the steps of the loop below: 0x05 * 33 gives 0xa5, ^ 'a' is 0xc4; then 0x44
    // ^ 'b' is 0x26; then 0xe6 ^ 'c' is 0x85.
    EXPECT_EQ(qstr_compute_hash(reinterpret_cast<const uint8_t *>("abc"), 3), 0x85);
    // Search for a string whose 8-bit hash would be 0: it must get 1.
    bool found = false;
    for (int i = 0; i < 10000 && !found; i++) {
        std::string s = "k" + std::to_string(i);
        uint32_t h = 5381;
        for (unsigned char c : s) {
            h = (h * 33) ^ c;
        }
        if ((h & 0xff) == 0) {
            EXPECT_EQ(qstr_compute_hash(reinterpret_cast<const uint8_t *>(s.data()), s.size()), 1);
            found = true;
        }
    }
    // Without this the test would pass even if no candidate had reached the check in the loop.
    EXPECT_TRUE(found);
}

TEST_F(Qstr, RunTimeInterning) {
    qstr a = qstr_from_str("a_fresh_name");
    EXPECT_GE(a, static_cast<qstr>(OM_QSTRnumber_of));
    EXPECT_EQ(qstr_from_str("a_fresh_name"), a);
    EXPECT_EQ(qstr_find_strn("a_fresh_name", 12), a);
    EXPECT_STREQ(qstr_str(a), "a_fresh_name");
    size_t len;
    const uint8_t *data = qstr_data(a, &len);
    EXPECT_EQ(len, 12u);
    EXPECT_EQ(memcmp(data, "a_fresh_name", 12), 0);
    // A prefix of a built-in entry is not found.
    EXPECT_EQ(qstr_find_strn("appen", 5), 0u);
    // The length decides, not the terminator: the key is the same five bytes although the buffer
    // goes on.
    EXPECT_EQ(qstr_find_strn("append", 5), 0u);
}

TEST_F(Qstr, PoolsGrowAndNumbersStayConsecutive) {
    qstr first = qstr_from_str("grow_0");
    for (int i = 1; i < 70; i++) {
        std::string name = "grow_" + std::to_string(i);
        EXPECT_EQ(qstr_from_str(name.c_str()), first + i) << name;
    }
    // 20 entries in the first run-time pool, 40 in the next, then 80.
    const qstr_pool_t *newest = OM_STATE_VM(last_pool);
    // The 70 names overflow the first two pools (20 + 40 = 60), so the newest is the third; prev
    // leads back to the older ones.
    EXPECT_EQ(newest->alloc, 80u);
    EXPECT_EQ(newest->prev->alloc, 40u);
    EXPECT_EQ(newest->prev->prev->alloc, 20u);
    for (int i = 0; i < 70; i++) {
        std::string name = "grow_" + std::to_string(i);
        EXPECT_EQ(qstr_find_strn(name.c_str(), name.size()), first + i);
    }
}

TEST_F(Qstr, LengthLimits) {
    std::string longest(255, 'x');
    qstr q = qstr_from_strn(longest.data(), longest.size());
    EXPECT_EQ(qstr_len(q), 255u);
    std::string too_long(256, 'x');
    om_obj_t exc = raised_by([&] { qstr_from_strn(too_long.data(), too_long.size()); });
    EXPECT_EQ(exception_text(exc), "RuntimeError: name too long");
    // A 256-byte key never matches anything (not even by a truncated length).
    EXPECT_EQ(qstr_find_strn(too_long.data(), too_long.size()), 0u);
    // Cut to 8 bits, the length 256 would be 0, that of the empty string, and the leading NUL
    // makes the key look empty as a C string too.
    std::string key_256 = std::string(1, '\0') + std::string(255, 'x');
    EXPECT_EQ(qstr_find_strn(key_256.data(), 256), 0u);
}

TEST_F(Qstr, TextsMayContainNul) {
    const char text[] = {'a', '\0', 'b'};
    qstr q = qstr_from_strn(text, 3);
    EXPECT_EQ(qstr_len(q), 3u);
    EXPECT_EQ(qstr_find_strn(text, 3), q);
    EXPECT_NE(qstr_find_strn("a", 1), q);
}

TEST_F(Qstr, ResetForgetsRunTimeStrings) {
    qstr q = qstr_from_str("forgotten_soon");
    qstr_reset();
    EXPECT_EQ(qstr_find_strn("forgotten_soon", 14), 0u);
    EXPECT_EQ(qstr_from_str("another_one"), q);  // the number is reused
    EXPECT_EQ(qstr_from_str("__init__"), 17u);
}

class QstrNumberLimit : public InterpTest {
    // Room for the names up to the limit. A heap that ran out earlier would raise the same
    // exception type, but last would then fall short of QSTR_LIMIT - 1.
    size_t heap_size() const override { return 4 * 1024 * 1024; }
};

TEST_F(QstrNumberLimit, MemoryErrorBeforeSixteenBitNumbersRunOut) {
    qstr last = 0;
    om_obj_t exc = raised_by([&] {
        char name[16];
        // There is no end condition: only the exception leaves the loop, and last keeps the number
        // of the last call that returned.
        for (unsigned i = 0;; i++) {
            snprintf(name, sizeof(name), "n%u", i);
            last = qstr_from_str(name);
        }
    });
    EXPECT_TRUE(om_obj_exception_match(exc, &om_type_MemoryError));
    EXPECT_EQ(last, QSTR_LIMIT - 1);
}

}  // namespace
