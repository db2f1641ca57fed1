// tests/unit/inflate_harness.h: drives the inflater of lib/uzlib as
// zlib.decompress does (header by framing, then inflate into a buffer that
// grows whenever it fills), with knobs to stress its contract: the growth
// step, and moving the buffer to fresh storage at every growth so that a
// pointer kept across calls reads freed memory (which AddressSanitizer
// reports). Also the corpus of streams that CPython's zlib made at build
// time, and the fuzz loop shared by the unit tests and the long fuzzer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/uzlib/uzlib.h"

namespace inflate_test {

enum class framing_t : uint8_t { raw = 0, zlib = 1, gzip = 2 };

struct result_t {
    int status;  // UZLIB_DONE or a negative error
    std::vector<uint8_t> out;
    size_t calls = 0;
};

struct options_t {
    size_t first_size = 16;
    size_t grow = 256;
    // Each growth also adds this share of the size so far, so that large
    // outputs cost few moves: the fuzzers cut small outputs at every kind of
    // position without copying big ones a byte at a time.
    unsigned grow_percent = 0;
    bool move_buffer = true;
    size_t max_out = 64u << 20;  // a runaway output is a failure, not a hang
};

inline result_t inflate(const std::vector<uint8_t> &in, framing_t framing, const options_t &opt = {}) {
    auto d = std::make_unique<uzlib_uncomp_t>();
    uzlib_uncompress_init(d.get());
    d->source = in.data();
    d->source_limit = in.data() + in.size();
    int status = framing == framing_t::zlib   ? uzlib_zlib_parse_header(d.get())
                 : framing == framing_t::gzip ? uzlib_gzip_parse_header(d.get())
                                              : UZLIB_OK;
    result_t r{status < 0 ? status : UZLIB_OK, {}};
    if (status < 0) {
        return r;
    }
    std::vector<uint8_t> buf(opt.first_size);
    for (;;) {
        d->dest = buf.data();
        d->dest_size = buf.size();
        r.calls++;
        status = uzlib_uncompress_chksum(d.get());
        if (status != UZLIB_OK) {
            break;
        }
        // "More room" is only ever asked for with the buffer full.
        if (d->dest_pos != d->dest_size) {
            throw std::logic_error("UZLIB_OK with room left");
        }
        if (buf.size() > opt.max_out) {
            throw std::logic_error("output beyond any DEFLATE expansion");
        }
        size_t grow = opt.grow + buf.size() / 100 * opt.grow_percent;
        if (opt.move_buffer) {
            std::vector<uint8_t> moved(buf.size() + grow);
            std::copy(buf.begin(), buf.end(), moved.begin());
            buf.swap(moved);  // the old storage is freed here
        } else {
            buf.resize(buf.size() + grow);
        }
    }
    r.status = status;
    buf.resize(d->dest_pos);
    r.out = std::move(buf);
    return r;
}

struct stream_t {
    framing_t framing;
    int window_bits;
    std::vector<uint8_t> payload;
    std::vector<uint8_t> data;
};

inline uint32_t read_u32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The corpus file named at build time (see tests/tools/make_inflate_corpus.py).
inline std::vector<stream_t> load_corpus(const std::string &path) {
    std::vector<stream_t> corpus;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return corpus;
    }
    std::vector<uint8_t> all;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        all.insert(all.end(), chunk, chunk + n);
    }
    std::fclose(f);
    for (size_t pos = 0; pos + 6 <= all.size();) {
        stream_t s;
        s.framing = framing_t(all[pos]);
        s.window_bits = all[pos + 1];
        uint32_t plen = read_u32(&all[pos + 2]);
        pos += 6;
        s.payload.assign(all.begin() + pos, all.begin() + pos + plen);
        pos += plen;
        uint32_t slen = read_u32(&all[pos]);
        pos += 4;
        s.data.assign(all.begin() + pos, all.begin() + pos + slen);
        pos += slen;
        corpus.push_back(std::move(s));
    }
    return corpus;
}

inline bool is_error_status(int status) {
    return status == UZLIB_DATA_ERROR || status == UZLIB_CHKSUM_ERROR || status == UZLIB_DICT_ERROR;
}

// One fuzz input: random bytes, a corpus stream cut short, or a corpus
// stream with bits flipped or bytes overwritten, each with a framing; and
// the output buffer's first size and growth to inflate it with.
struct fuzz_case_t {
    std::vector<uint8_t> data;
    framing_t framing;
    options_t options;
};

inline fuzz_case_t make_fuzz_case(std::mt19937 &rng, const std::vector<stream_t> &corpus) {
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    fuzz_case_t c{{}, framing_t(pick(3)), {}};
    c.options.first_size = 1 + pick(64);
    c.options.grow = 1 + pick(300);
    c.options.grow_percent = unsigned(10 + pick(50));
    unsigned kind = corpus.empty() ? 0 : unsigned(pick(4));
    if (kind == 0) {
        c.data.resize(pick(600));
        for (auto &b : c.data) {
            b = uint8_t(rng());
        }
        if (c.framing == framing_t::zlib && c.data.size() >= 2) {
            c.data[0] = 0x78, c.data[1] = 0x9c;  // a valid header, so the blocks are reached
        }
        return c;
    }
    const stream_t &s = corpus[pick(corpus.size())];
    c.framing = s.framing;
    c.data = s.data;
    if (kind == 1) {
        c.data.resize(c.data.empty() ? 0 : pick(c.data.size()));
    } else if (kind == 2 && !c.data.empty()) {
        for (size_t i = 0, flips = 1 + pick(8); i < flips; i++) {
            c.data[pick(c.data.size())] ^= uint8_t(1u << pick(8));
        }
    } else if (!c.data.empty()) {
        size_t at = pick(c.data.size());
        for (size_t i = at; i < c.data.size() && i < at + 1 + pick(16); i++) {
            c.data[i] = uint8_t(rng());
        }
    }
    return c;
}

}  // namespace inflate_test
