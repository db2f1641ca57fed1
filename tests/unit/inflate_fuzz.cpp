// tests/unit/inflate_fuzz.cpp: random, cut and damaged streams, short runs
// (the long fuzzer is tests/fuzz/inflate_fuzz_long.cpp). Through the
// inflater directly: every run ends, in UZLIB_DONE or an error status. And
// through zlib.decompress: a stream either inflates to what the inflater
// gives or raises ValueError with a negative status; nothing else.
#include <gtest/gtest.h>

#include "inflate_harness.h"
#include "interp_fixture.h"
#include "py/objarray.h"
#include "shared-bindings/zlib/__init__.h"

using namespace inflate_test;

namespace {

const std::vector<stream_t> &corpus() {
    static const std::vector<stream_t> c = load_corpus(TAVELO_INFLATE_CORPUS);
    return c;
}

int wbits_of(framing_t f) { return f == framing_t::raw ? -15 : f == framing_t::zlib ? 0 : 31; }

class ZlibFuzz : public InterpTest {
protected:
    size_t heap_size() const override { return 8u << 20; }
};

}  // namespace

TEST(InflateFuzz, EveryInputEndsInAStatus) {
    ASSERT_FALSE(corpus().empty());
    std::mt19937 rng(20240601);
    for (int i = 0; i < 4000; i++) {
        fuzz_case_t c = make_fuzz_case(rng, corpus());
        result_t r = inflate(c.data, c.framing, c.options);
        ASSERT_TRUE(r.status == UZLIB_DONE || is_error_status(r.status)) << "case " << i << ": " << r.status;
    }
}

TEST_F(ZlibFuzz, DecompressRaisesOnlyValueErrorWithAStatus) {
    ASSERT_FALSE(corpus().empty());
    std::mt19937 rng(1952);
    for (int i = 0; i < 600; i++) {
        fuzz_case_t c = make_fuzz_case(rng, corpus());
        result_t expected = inflate(c.data, c.framing);
        om_obj_t result = OM_NO_OBJ;
        om_obj_t exc = raised_by([&] {
            result = common_hal_zlib_decompress(c.data.data(), c.data.size(), wbits_of(c.framing));
        });
        if (exc == OM_NO_OBJ) {
            ASSERT_EQ(expected.status, UZLIB_DONE) << "case " << i;
            ASSERT_TRUE(om_obj_is_type(result, &om_type_bytearray));
            om_buffer_info_t info;
            om_get_buffer_raise(result, &info, OM_BUFFER_READ);
            const uint8_t *p = static_cast<const uint8_t *>(info.buf);
            ASSERT_EQ(std::vector<uint8_t>(p, p + info.len), expected.out) << "case " << i;
        } else {
            ASSERT_TRUE(om_obj_is_type(exc, &om_type_ValueError)) << "case " << i << ": " << exception_text(exc);
            ASSERT_EQ(exception_text(exc), "ValueError: " + std::to_string(expected.status)) << "case " << i;
        }
        if (i % 50 == 0) {
            gc_collect();
        }
    }
}
