// tests/unit/inflate_streams.cpp: the inflater of lib/uzlib on the streams
// CPython's zlib made at build time (every level, strategy, window and
// framing, multi-block streams with flushes), and on streams built here bit
// by bit: each gives its payload whatever the growth of the output buffer,
// every cut stream is an error, and back-references stay inside the output.
#include <gtest/gtest.h>

#include <cstring>

#include "inflate_harness.h"

using namespace inflate_test;

namespace {

const std::vector<stream_t> &corpus() {
    static const std::vector<stream_t> c = load_corpus(TAVELO_INFLATE_CORPUS);
    return c;
}

// Streams of one fixed-code block, written by hand: literals and (length,
// distance) pairs with no extra bits (lengths 3..10, distances 1..4).
struct fixed_writer_t {
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    unsigned n = 0;

    void put(uint32_t v, unsigned count) {
        for (unsigned i = 0; i < count; i++) {
            acc |= ((v >> i) & 1u) << n;
            if (++n == 8) {
                out.push_back(uint8_t(acc));
                acc = 0, n = 0;
            }
        }
    }
    void code(uint32_t c, unsigned len) {
        for (unsigned i = len; i-- > 0;) {
            put((c >> i) & 1, 1);
        }
    }
    void symbol(unsigned s) {
        if (s < 144) code(0x30 + s, 8);
        else if (s < 256) code(0x190 + s - 144, 9);
        else if (s < 280) code(s - 256, 7);
        else code(0xc0 + s - 280, 8);
    }
    fixed_writer_t() { put(1, 1), put(1, 2); }
    fixed_writer_t &lit(const char *s) {
        for (; *s; s++) symbol(uint8_t(*s));
        return *this;
    }
    fixed_writer_t &match(unsigned len, unsigned dist) {
        symbol(254 + len);
        code(dist - 1, 5);
        return *this;
    }
    std::vector<uint8_t> done() {
        symbol(256);
        if (n) out.push_back(uint8_t(acc));
        return out;
    }
};

std::string text(const std::vector<uint8_t> &v) { return std::string(v.begin(), v.end()); }

}  // namespace

TEST(InflateCorpus, EveryStreamGivesItsPayload) {
    ASSERT_FALSE(corpus().empty()) << "corpus missing: " << TAVELO_INFLATE_CORPUS;
    for (size_t i = 0; i < corpus().size(); i++) {
        const stream_t &s = corpus()[i];
        result_t r = inflate(s.data, s.framing);
        ASSERT_EQ(r.status, UZLIB_DONE) << "stream " << i;
        ASSERT_EQ(r.out, s.payload) << "stream " << i;
    }
}

// The output buffer grows one byte at a time and moves every time, so every
// symbol, back-reference and stored block is cut by a full buffer somewhere.
TEST(InflateCorpus, ResumesAtEveryOutputByte) {
    size_t tried = 0;
    for (const stream_t &s : corpus()) {
        if (s.payload.size() > 3000) {
            continue;
        }
        tried++;
        result_t r = inflate(s.data, s.framing, {.first_size = 1, .grow = 1, .move_buffer = true});
        ASSERT_EQ(r.status, UZLIB_DONE);
        EXPECT_EQ(r.out, s.payload);
        EXPECT_GE(r.calls, s.payload.size());
    }
    EXPECT_GT(tried, 10u);
}

TEST(InflateCorpus, EveryCutIsAnError) {
    for (const stream_t &s : corpus()) {
        size_t n = s.data.size();
        size_t step = n < 400 ? 1 : n / 97;
        for (size_t cut = 0; cut < n; cut += (cut + 16 >= n ? 1 : step)) {
            std::vector<uint8_t> part(s.data.begin(), s.data.begin() + cut);
            result_t r = inflate(part, s.framing);
            ASSERT_TRUE(is_error_status(r.status)) << "cut at " << cut << " of " << n << ": " << r.status;
        }
    }
}

// After a framed stream the reader stands on the byte after its trailer,
// even though the bit reader had taken bytes ahead.
TEST(InflateCorpus, FramedStreamEndsAtItsTrailer) {
    for (const stream_t &s : corpus()) {
        if (s.framing == framing_t::raw) {
            continue;
        }
        std::vector<uint8_t> in = s.data;
        in.insert(in.end(), {'t', 'a', 'i', 'l'});
        auto d = std::make_unique<uzlib_uncomp_t>();
        uzlib_uncompress_init(d.get());
        d->source = in.data();
        d->source_limit = in.data() + in.size();
        ASSERT_GE(s.framing == framing_t::zlib ? uzlib_zlib_parse_header(d.get()) : uzlib_gzip_parse_header(d.get()), 0);
        std::vector<uint8_t> out(s.payload.size() + 1);
        d->dest = out.data();
        d->dest_size = out.size();
        ASSERT_EQ(uzlib_uncompress_chksum(d.get()), UZLIB_DONE);
        EXPECT_EQ(size_t(d->source - in.data()), s.data.size());
        EXPECT_EQ(uzlib_uncompress_chksum(d.get()), UZLIB_DONE);  // and stays done
        EXPECT_EQ(d->dest_pos, s.payload.size());
    }
}

TEST(InflateFixedBlocks, BackReferencesStayInsideTheOutput) {
    struct case_t {
        const char *what;
        std::vector<uint8_t> stream;
        int status;
        const char *out;
    } cases[] = {
        {"literals", fixed_writer_t().lit("abc").done(), UZLIB_DONE, "abc"},
        {"overlapping run", fixed_writer_t().lit("ab").match(7, 2).done(), UZLIB_DONE, "ababababa"},
        {"distance equal to the output", fixed_writer_t().lit("xyz").match(3, 3).done(), UZLIB_DONE, "xyzxyz"},
        {"distance one past the output", fixed_writer_t().lit("xyz").match(3, 4).done(), UZLIB_DICT_ERROR, "xyz"},
        {"reference before any output", fixed_writer_t().match(3, 1).done(), UZLIB_DICT_ERROR, ""},
    };
    for (const case_t &c : cases) {
        for (size_t first : {1, 2, 16}) {
            result_t r = inflate(c.stream, framing_t::raw, {.first_size = first, .grow = 1});
            EXPECT_EQ(r.status, c.status) << c.what << ", buffer of " << first;
            EXPECT_EQ(text(r.out), c.out) << c.what << ", buffer of " << first;
        }
    }
}

TEST(InflateChecksums, KnownValues) {
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(uzlib_adler32(1, abc, 3), 0x024d0127u);
    EXPECT_EQ(uzlib_crc32(0, abc, 3), 0x352441c2u);
    // The running forms agree with one pass, around the 5552-byte Adler-32
    // reduction and the four-byte CRC-32 steps.
    std::vector<uint8_t> big(20000);
    for (size_t i = 0; i < big.size(); i++) big[i] = uint8_t(255 - i % 251);
    for (size_t split : {0, 1, 3, 5551, 5552, 5553, 19999}) {
        uint32_t a = uzlib_adler32(uzlib_adler32(1, big.data(), split), big.data() + split, big.size() - split);
        uint32_t c = uzlib_crc32(uzlib_crc32(0, big.data(), split), big.data() + split, big.size() - split);
        EXPECT_EQ(a, uzlib_adler32(1, big.data(), big.size())) << split;
        EXPECT_EQ(c, uzlib_crc32(0, big.data(), big.size())) << split;
    }
}
