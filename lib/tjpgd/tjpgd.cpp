// lib/tjpgd/tjpgd.cpp: the baseline JPEG decoder: marker parsing, Huffman
// tables, the entropy-coded data reader, dequantisation, the inverse DCT,
// YCbCr to RGB565 and the reduction for scaled output.
//
// Invariants: every read of the stream goes through next_byte or the bit
// reader, which never read past what the input function delivered; every
// table index comes from a count checked against the table's size; a value
// decoded from the data is clamped before it takes part in arithmetic that
// could overflow.
#include "lib/tjpgd/tjpgd.h"

#include <cstring>

namespace {

// The buffer is taken from the caller's work area, so this size is part of the memory a picture
// needs.
constexpr size_t INPUT_BUFFER_SIZE = 512;

// The codes themselves are not stored: because they are canonical, the largest code of each length
// and an offset are enough to turn a code into an index into `values`.
struct huffman_table_t {
    int32_t maxcode[17];    // largest code of each length (index 1 to 16), -1 when none
    int32_t valoffset[17];  // index of the first value of a length minus its first code
    uint8_t *values;
    uint16_t count;
};

}  // namespace

struct jpeg_huffman_t : huffman_table_t {};

namespace {

// Natural position of each coefficient in zigzag order.
constexpr uint8_t ZIGZAG[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// IDCT basis: BASIS[x][u] = C(u) / 2 * cos((2x + 1) u pi / 16), C(0) = 1/sqrt(2).
constexpr float BASIS[8][8] = {
    {0.353553391f, 0.490392640f, 0.461939766f, 0.415734806f, 0.353553391f, 0.277785117f, 0.191341716f, 0.097545161f},
    {0.353553391f, 0.415734806f, 0.191341716f, -0.097545161f, -0.353553391f, -0.490392640f, -0.461939766f,
     -0.277785117f},
    {0.353553391f, 0.277785117f, -0.191341716f, -0.490392640f, -0.353553391f, 0.097545161f, 0.461939766f,
     0.415734806f},
    {0.353553391f, 0.097545161f, -0.461939766f, -0.277785117f, 0.353553391f, 0.415734806f, -0.191341716f,
     -0.490392640f},
    {0.353553391f, -0.097545161f, -0.461939766f, 0.277785117f, 0.353553391f, -0.415734806f, -0.191341716f,
     0.490392640f},
    {0.353553391f, -0.277785117f, -0.191341716f, 0.490392640f, -0.353553391f, -0.097545161f, 0.461939766f,
     -0.415734806f},
    {0.353553391f, -0.415734806f, 0.191341716f, 0.097545161f, -0.353553391f, 0.490392640f, -0.461939766f,
     0.277785117f},
    {0.353553391f, -0.490392640f, 0.461939766f, -0.415734806f, 0.353553391f, -0.277785117f, 0.191341716f,
     -0.097545161f},
};

// Marker codes.
constexpr uint8_t M_SOF0 = 0xC0, M_SOF1 = 0xC1, M_SOF2 = 0xC2, M_DHT = 0xC4, M_SOF15 = 0xCF, M_DAC = 0xCC;
constexpr uint8_t M_RST0 = 0xD0, M_RST7 = 0xD7, M_SOI = 0xD8, M_EOI = 0xD9, M_SOS = 0xDA, M_DQT = 0xDB,
                  M_DRI = 0xDD;

// Hands out the work area front to back; nothing is given back before the next jpeg_prepare.
// Offsets are rounded up to a multiple of 4, so after 513 used bytes the next block starts at 516.
// The rounding is relative to the pool's start, so the work area itself must be aligned for the
// tables and floats placed in it. Comparing `start` with the size first keeps the subtraction from
// wrapping.
void *pool_alloc(jpeg_decoder_t *d, size_t bytes) {
    size_t start = (d->pool_used + 3) & ~size_t{3};
    if (start > d->pool_size || d->pool_size - start < bytes) {
        return nullptr;
    }
    d->pool_used = start + bytes;
    return d->pool + start;
}

// The next byte of the stream, or -1 at its end.
int next_byte(jpeg_decoder_t *d) {
    // The end is sticky: once input_ended is set, each later call answers -1 as well. Several
    // callers rely on this and test only the last of a run of reads.
    if (d->in_pos == d->in_len) {
        if (d->input_ended) {
            return -1;
        }
        d->in_len = d->input(d, d->in_buf, INPUT_BUFFER_SIZE);
        d->in_pos = 0;
        if (d->in_len == 0 || d->in_len > INPUT_BUFFER_SIZE) {
            d->in_len = 0;
            d->input_ended = true;
            return -1;
        }
    }
    return d->in_buf[d->in_pos++];
}

// A big-endian 16-bit number; -1 at the end of the stream.
int32_t next_u16(jpeg_decoder_t *d) {
    int hi = next_byte(d);
    int lo = next_byte(d);
    return hi < 0 || lo < 0 ? -1 : hi << 8 | lo;
}

// Uses up buffered bytes first and asks the input function for the rest, with a null buffer
// meaning skip. With 100 bytes buffered and n = 300, it is asked to skip 200; any other answer
// than 200 counts as the end of the stream.
jpeg_result_t skip_bytes(jpeg_decoder_t *d, size_t n) {
    size_t buffered = d->in_len - d->in_pos;
    if (n <= buffered) {
        d->in_pos += n;
        return JPEG_OK;
    }
    n -= buffered;
    d->in_pos = d->in_len;
    if (d->input_ended || d->input(d, nullptr, n) != n) {
        d->input_ended = true;
        return JPEG_INPUT_ERROR;
    }
    return JPEG_OK;
}

// ---- Header segments --------------------------------------------------------------

jpeg_result_t read_frame(jpeg_decoder_t *d, int32_t length) {
    // `length` counts its own two bytes: 2 + 1 + 2 + 2 + 1 = 8 before the component entries of 3
    // bytes each, so a colour picture needs exactly 17.
    if (length < 8) {
        return JPEG_BAD_DATA;
    }
    int precision = next_byte(d);
    int32_t height = next_u16(d);
    int32_t width = next_u16(d);
    int count = next_byte(d);
    if (count < 0 || width < 0 || height < 0 || precision < 0) {
        return JPEG_INPUT_ERROR;
    }
    if (length != 8 + 3 * count || (count != 1 && count != 3)) {
        // A wrong length with a plausible component count is damage, while other counts, such as
        // 4, are pictures this decoder does not handle.
        return count == 1 || count == 3 || count == 0 ? JPEG_BAD_DATA : JPEG_UNSUPPORTED;
    }
    if (precision != 8 || height == 0) {
        return JPEG_UNSUPPORTED;  // 12-bit samples, or a height given later by DNL
    }
    if (width == 0) {
        return JPEG_BAD_DATA;
    }
    uint8_t sampling[3];
    for (int i = 0; i < count; i++) {
        next_byte(d);  // component id: components are taken in frame order
        int s = next_byte(d);
        int q = next_byte(d);
        if (q < 0) {
            return JPEG_INPUT_ERROR;
        }
        if (q > 3 || (s >> 4) == 0 || (s & 15) == 0) {
            return JPEG_BAD_DATA;
        }
        sampling[i] = static_cast<uint8_t>(s);
        d->quant_id[i] = static_cast<uint8_t>(q);
    }
    d->width = static_cast<uint16_t>(width);
    d->height = static_cast<uint16_t>(height);
    d->components = static_cast<uint8_t>(count);
    // A picture with one component keeps 1x1 whatever factors it states, because a scan of a
    // single component is not interleaved and its MCU is one block.
    d->h_samples = 1;
    d->v_samples = 1;
    if (count == 3) {
        uint8_t h = sampling[0] >> 4, v = sampling[0] & 15;
        // Chroma must be 1x1 and luma at most 2x2. This limits an MCU to 16x16 pixels and lets
        // mcu_rgb find chroma samples by plain division.
        if (h > 2 || v > 2 || sampling[1] != 0x11 || sampling[2] != 0x11) {
            return JPEG_UNSUPPORTED;
        }
        d->h_samples = h;
        d->v_samples = v;
    }
    return JPEG_OK;
}

// One segment may hold several tables. A table that is defined again takes fresh pool memory, and
// the earlier one's space is not reclaimed.
jpeg_result_t read_huffman(jpeg_decoder_t *d, int32_t length) {
    length -= 2;
    while (length > 0) {
        int tc = next_byte(d);
        if (tc < 0) {
            return JPEG_INPUT_ERROR;
        }
        int cls = tc >> 4, id = tc & 15;
        if (cls > 1 || id > 3) {
            return JPEG_BAD_DATA;
        }
        if (id > 1) {
            return JPEG_UNSUPPORTED;  // baseline uses tables 0 and 1 only
        }
        uint8_t counts[17];
        uint32_t total = 0;
        for (int l = 1; l <= 16; l++) {
            int c = next_byte(d);
            if (c < 0) {
                return JPEG_INPUT_ERROR;
            }
            counts[l] = static_cast<uint8_t>(c);
            total += counts[l];
        }
        // The 17 bytes are the class and id byte and the 16 counts. If the segment was shorter
        // than that, `length` is now negative and the comparison with `total` rejects it.
        length -= 17;
        if (total == 0 || total > 256 || static_cast<int32_t>(total) > length) {
            return JPEG_BAD_DATA;
        }
        auto *table = static_cast<jpeg_huffman_t *>(pool_alloc(d, sizeof(jpeg_huffman_t)));
        uint8_t *values = static_cast<uint8_t *>(pool_alloc(d, total));
        if (table == nullptr || values == nullptr) {
            return JPEG_NO_MEMORY;
        }
        for (uint32_t i = 0; i < total; i++) {
            int v = next_byte(d);
            if (v < 0) {
                return JPEG_INPUT_ERROR;
            }
            // A DC difference has at most 11 bits for 8-bit samples.
            if (cls == 0 && v > 11) {
                return JPEG_BAD_DATA;
            }
            values[i] = static_cast<uint8_t>(v);
        }
        length -= static_cast<int32_t>(total);
        // Canonical codes: each length's codes follow the previous length's, doubled.
        int32_t code = 0;
        int32_t index = 0;
        // Example: one code of length 2 and two of length 3. Length 2 gets code 00, with maxcode 0
        // and valoffset 0. Doubling gives 010 as the first code of length 3, with index 1, so
        // valoffset is 1 - 2 = -1 and maxcode is 3; code 011 then finds value 3 - 1 = 2.
        for (int l = 1; l <= 16; l++) {
            table->valoffset[l] = index - code;
            code += counts[l];
            index += counts[l];
            table->maxcode[l] = counts[l] != 0 ? code - 1 : -1;
            if (code > (1 << l)) {
                return JPEG_BAD_DATA;  // more codes than the length can hold
            }
            code <<= 1;
        }
        table->values = values;
        table->count = static_cast<uint16_t>(total);
        // The table is entered only after all checks, so a non-null pointer here means a complete
        // table.
        d->huffman[cls][id] = table;
    }
    return length == 0 ? JPEG_OK : JPEG_BAD_DATA;
}

jpeg_result_t read_quant(jpeg_decoder_t *d, int32_t length) {
    length -= 2;
    while (length > 0) {
        int pq = next_byte(d);
        if (pq < 0) {
            return JPEG_INPUT_ERROR;
        }
        int precision = pq >> 4, id = pq & 15;
        if (precision > 1 || id > 3) {
            return JPEG_BAD_DATA;
        }
        // A table takes 65 bytes with 8-bit entries and 129 with 16-bit entries. The length is
        // checked before any entry is read.
        length -= 1 + 64 * (precision + 1);
        if (length < 0) {
            return JPEG_BAD_DATA;
        }
        // A table that is defined again reuses its memory, unlike a Huffman table, because its
        // size is fixed.
        if (d->quant[id] == nullptr) {
            d->quant[id] = static_cast<uint16_t *>(pool_alloc(d, 64 * sizeof(uint16_t)));
            if (d->quant[id] == nullptr) {
                return JPEG_NO_MEMORY;
            }
        }
        for (int i = 0; i < 64; i++) {
            int32_t q = precision != 0 ? next_u16(d) : next_byte(d);
            if (q < 0) {
                return JPEG_INPUT_ERROR;
            }
            // Entries stay in the zigzag order of the stream; decode_block multiplies by them
            // before it moves a coefficient to its natural position.
            d->quant[id][i] = static_cast<uint16_t>(q);
        }
    }
    return length == 0 ? JPEG_OK : JPEG_BAD_DATA;
}

jpeg_result_t read_scan(jpeg_decoder_t *d, int32_t length) {
    if (d->components == 0) {
        return JPEG_BAD_DATA;  // no frame header before the scan
    }
    int count = next_byte(d);
    if (count < 0) {
        return JPEG_INPUT_ERROR;
    }
    // The fixed part is 2 length bytes, the count and 3 closing bytes, plus 2 bytes for each
    // component.
    if (length != 6 + 2 * count || count < 1 || count > 4) {
        return JPEG_BAD_DATA;
    }
    if (count != d->components) {
        return JPEG_UNSUPPORTED;  // a picture in several scans
    }
    for (int i = 0; i < count; i++) {
        // The component selector is passed over, since components are taken in frame order.
        next_byte(d);
        int tables = next_byte(d);
        if (tables < 0) {
            return JPEG_INPUT_ERROR;
        }
        int dc = tables >> 4, ac = tables & 15;
        if (dc > 1 || ac > 1) {
            return dc > 3 || ac > 3 ? JPEG_BAD_DATA : JPEG_UNSUPPORTED;
        }
        // decode_block uses these pointers without testing them, so every table a component names
        // must have been defined before the scan starts.
        if (d->huffman[0][dc] == nullptr || d->huffman[1][ac] == nullptr || d->quant[d->quant_id[i]] == nullptr) {
            return JPEG_BAD_DATA;
        }
        d->dc_table[i] = static_cast<uint8_t>(dc);
        d->ac_table[i] = static_cast<uint8_t>(ac);
    }
    int ss = next_byte(d), se = next_byte(d), a = next_byte(d);
    if (a < 0) {
        return JPEG_INPUT_ERROR;
    }
    if (ss != 0 || se != 63 || a != 0) {
        return JPEG_BAD_DATA;  // spectral selection belongs to progressive pictures
    }
    return JPEG_OK;
}

// Reads up to and including the marker after the next 0xFF; answers its code,
// or -1 at the end of the stream.
int next_marker(jpeg_decoder_t *d) {
    int c = next_byte(d);
    while (c >= 0 && c != 0xFF) {
        c = next_byte(d);
    }
    // A marker may be preceded by any number of 0xFF fill bytes; the first other byte is its code.
    while (c == 0xFF) {
        c = next_byte(d);
    }
    return c;
}

// ---- Entropy-coded data -----------------------------------------------------------

// Tops the bit buffer up to more than 24 bits. After a marker or the end of
// the stream, zero bits are supplied; `pad_bits` counts those after the end.
void fill_bits(jpeg_decoder_t *d, uint8_t *pad_bits) {
    // Bits are kept left-aligned in the 32-bit buffer: with 10 bits held, the next byte is shifted
    // by 24 - 10 = 14 to sit right below them. The loop ends with 25 to 32 bits, more than any
    // single request here takes.
    while (d->bit_count <= 24) {
        uint32_t b = 0;
        if (d->marker == 0) {
            int c = next_byte(d);
            if (c == 0xFF) {
                do {
                    c = next_byte(d);
                } while (c == 0xFF);
                // In entropy-coded data, 0xFF followed by zero stands for a data byte 0xFF. Any
                // other code is a real marker; it is kept in d->marker, and no further bytes are
                // read until restart() clears it, so reading ahead cannot run into the next
                // interval.
                if (c == 0) {
                    b = 0xFF;
                } else if (c > 0) {
                    d->marker = static_cast<uint8_t>(c);
                }
            } else if (c >= 0) {
                b = static_cast<uint32_t>(c);
            }
            if (c < 0) {
                // Recording an end-of-image marker stops further reads. These zero bits are
                // counted in pad_bits, while zeros supplied after a real marker are not and so
                // never cause an overrun.
                d->marker = M_EOI;
                *pad_bits = static_cast<uint8_t>(*pad_bits + 8);
            }
        } else if (d->input_ended) {
            *pad_bits = static_cast<uint8_t>(*pad_bits + 8);
        }
        d->bit_buf |= b << (24 - d->bit_count);
        d->bit_count = static_cast<uint8_t>(d->bit_count + 8);
    }
}

struct bit_reader_t {
    jpeg_decoder_t *d;
    uint8_t pad_bits;  // zero bits in the buffer that lie past the end of the stream
    bool overrun;      // bits past the end were taken as data
};

uint32_t get_bits(bit_reader_t *r, int n) {
    // Zero bits need their own case, because the shift by 32 - n would be a shift by the full
    // width of the word, which is undefined.
    if (n == 0) {
        return 0;
    }
    jpeg_decoder_t *d = r->d;
    fill_bits(d, &r->pad_bits);
    uint32_t v = d->bit_buf >> (32 - n);
    d->bit_buf <<= n;
    d->bit_count = static_cast<uint8_t>(d->bit_count - n);
    // Padding sits at the tail of the buffer, so holding fewer bits than were padded means some
    // padding was consumed. With 32 bits held and 24 of them padding, taking 10 leaves 22, which
    // marks an overrun. pad_bits then drops to 22 to match what remains.
    if (d->bit_count < r->pad_bits) {
        r->overrun = true;
        r->pad_bits = d->bit_count;
    }
    return v;
}

// The value of the next Huffman code, or -1 for a code the table lacks.
int decode_huffman(bit_reader_t *r, const jpeg_huffman_t *t) {
    int32_t code = 0;
    for (int l = 1; l <= 16; l++) {
        code = code << 1 | static_cast<int32_t>(get_bits(r, 1));
        // Canonical order makes one comparison per length enough: a longer code's leading bits are
        // greater than the largest code of each shorter length in use. A length without codes has
        // maxcode -1, which no code can match.
        if (code <= t->maxcode[l]) {
            int32_t index = code + t->valoffset[l];
            return index >= 0 && index < t->count ? t->values[index] : -1;
        }
    }
    return -1;
}

// A coefficient of `size` bits: the low half of the range is negative.
int32_t extend(uint32_t bits, int size) {
    if (size == 0) {
        return 0;
    }
    int32_t v = static_cast<int32_t>(bits);
    // With size 3, the bits 4 to 7 stand for themselves and 0 to 3 for -7 to -4: bits 2 give 2 - 8
    // + 1 = -5.
    return v < (1 << (size - 1)) ? v - (1 << size) + 1 : v;
}

// The bound keeps the next multiplication in range: 32767 times the largest quantiser, 65535, is
// 2147385345, which still fits in 32 signed bits.
int32_t clamp_coef(int32_t v) { return v > 32767 ? 32767 : v < -32767 ? -32767 : v; }

jpeg_result_t decode_block(bit_reader_t *r, int comp, float *block) {
    jpeg_decoder_t *d = r->d;
    const uint16_t *q = d->quant[d->quant_id[comp]];
    const jpeg_huffman_t *dc = d->huffman[0][d->dc_table[comp]];
    const jpeg_huffman_t *ac = d->huffman[1][d->ac_table[comp]];
    int32_t coefs[64] = {};
    int s = decode_huffman(r, dc);
    if (s < 0) {
        return JPEG_BAD_DATA;
    }
    // The DC value is coded as a difference from the component's previous block, so blocks must be
    // decoded strictly in stream order. The clamp also makes the result fit the 16-bit dc_pred.
    int32_t pred = clamp_coef(d->dc_pred[comp] + extend(get_bits(r, s), s));
    d->dc_pred[comp] = static_cast<int16_t>(pred);
    coefs[0] = clamp_coef(pred * q[0]);
    for (int k = 1; k < 64; k++) {
        int rs = decode_huffman(r, ac);
        if (rs < 0) {
            return JPEG_BAD_DATA;
        }
        int run = rs >> 4, size = rs & 15;
        if (size == 0) {
            // A size of zero has two meanings. With run 15 it stands for sixteen zero
            // coefficients, of which the loop's own k++ supplies the last; with another run it
            // ends the block, and the remaining coefficients keep their initial zero.
            if (run != 15) {
                break;  // end of block
            }
            k += 15;
            continue;
        }
        // `run` zeros come before this coefficient. A run that leads past position 63 would index
        // outside ZIGZAG, so it is rejected before the coefficient's bits are taken.
        k += run;
        if (k > 63) {
            return JPEG_BAD_DATA;
        }
        coefs[ZIGZAG[k]] = clamp_coef(extend(get_bits(r, size), size) * q[k]);
    }
    for (int i = 0; i < 64; i++) {
        block[i] = static_cast<float>(coefs[i]);
    }
    return JPEG_OK;
}

// The inverse DCT of `block` into 8x8 samples at `out` (row stride `stride`).
void inverse_dct(float *block, uint8_t *out, int stride) {
    float tmp[64];
    for (int v = 0; v < 8; v++) {  // rows of coefficients into rows of x
        const float *c = block + v * 8;
        for (int x = 0; x < 8; x++) {
            float sum = 0;
            for (int u = 0; u < 8; u++) {
                sum += BASIS[x][u] * c[u];
            }
            tmp[v * 8 + x] = sum;
        }
    }
    for (int x = 0; x < 8; x++) {
        for (int y = 0; y < 8; y++) {
            float sum = 0;
            for (int v = 0; v < 8; v++) {
                sum += BASIS[y][v] * tmp[v * 8 + x];
            }
            // 128 undoes the level shift of the samples and 0.5 rounds. A cast truncates towards
            // zero, so 1024 is added first to make small negative values positive: a sum of -130.2
            // becomes 1022.3, then 1022, then -2, which is clamped to 0. Sums too low for the
            // offset are clamped to 0 as well.
            int32_t s = static_cast<int32_t>(sum + 128.5f + 1024.0f) - 1024;  // floor of a rounded value
            out[y * stride + x] = static_cast<uint8_t>(s < 0 ? 0 : s > 255 ? 255 : s);
        }
    }
}

uint8_t clamp_sample(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

uint16_t rgb565(uint32_t r, uint32_t g, uint32_t b) {
    return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

// The colour of pixel (x, y) of the MCU as 0xRRGGBB.
uint32_t mcu_rgb(const jpeg_decoder_t *d, int x, int y) {
    int mcu_w = 8 * d->h_samples, mcu_h = 8 * d->v_samples;
    int32_t luma = d->samples[y * mcu_w + x];
    if (d->components == 1) {
        return static_cast<uint32_t>(luma) * 0x010101u;
    }
    // `samples` holds the whole luma area first, then 64 samples of the second component and 64 of
    // the third. Each chroma sample is repeated over the pixels it covers: with 2x2 sampling,
    // pixel (5, 9) uses index 4 * 8 + 2 = 34.
    const uint8_t *chroma = d->samples + mcu_w * mcu_h;
    int ci = (y / d->v_samples) * 8 + x / d->h_samples;
    int32_t cb = chroma[ci] - 128, cr = chroma[64 + ci] - 128;
    // JFIF conversion in 16-bit fixed point.
    uint32_t r = clamp_sample(luma + ((91881 * cr + 32768) >> 16));
    uint32_t g = clamp_sample(luma + ((-22554 * cb - 46802 * cr + 32768) >> 16));
    uint32_t b = clamp_sample(luma + ((116130 * cb + 32768) >> 16));
    return r << 16 | g << 8 | b;
}

// Turns the decoded MCU at (mx, my) into pixels and hands them out.
jpeg_result_t output_mcu(jpeg_decoder_t *d, jpeg_output_fn output, uint8_t scale, uint32_t mx, uint32_t my) {
    int mcu_w = 8 * d->h_samples, mcu_h = 8 * d->v_samples;
    uint32_t x0 = mx * static_cast<uint32_t>(mcu_w), y0 = my * static_cast<uint32_t>(mcu_h);
    // MCUs at the right and bottom edges are cut to the picture. With a width of 20 and 16-pixel
    // MCUs, the second one has w = 20 - 16 = 4. x0 is always below the width, so the unsigned
    // difference cannot wrap.
    int w = static_cast<int>(d->width - x0 < static_cast<uint32_t>(mcu_w) ? d->width - x0 : mcu_w);
    int h = static_cast<int>(d->height - y0 < static_cast<uint32_t>(mcu_h) ? d->height - y0 : mcu_h);
    int box = 1 << scale;
    // Rounding up keeps a partly filled box at the edge: 4 columns at scale 3 give (4 + 7) >> 3 =
    // 1 output pixel. Each box therefore begins inside the picture, and `n` below is at least 1.
    int out_w = (w + box - 1) >> scale, out_h = (h + box - 1) >> scale;
    for (int oy = 0; oy < out_h; oy++) {
        for (int ox = 0; ox < out_w; ox++) {
            uint32_t r = 0, g = 0, b = 0, n = 0;
            for (int y = oy * box; y < (oy + 1) * box && y < h; y++) {
                for (int x = ox * box; x < (ox + 1) * box && x < w; x++) {
                    uint32_t c = mcu_rgb(d, x, y);
                    r += c >> 16;
                    g += (c >> 8) & 0xFF;
                    b += c & 0xFF;
                    n++;
                }
            }
            // Dividing by the pixels actually summed, and not by the full box, keeps edge boxes
            // from turning dark; adding n / 2 rounds. Rows are packed at out_w pixels, so the row
            // stride changes with the rectangle.
            d->pixels[oy * out_w + ox] = rgb565((r + n / 2) / n, (g + n / 2) / n, (b + n / 2) / n);
        }
    }
    jpeg_rect_t rect;
    // x0 and y0 are multiples of 8, so for scales up to 3 the shift loses nothing and neighbouring
    // rectangles meet exactly. `right` and `bottom` are inclusive.
    rect.left = static_cast<uint16_t>(x0 >> scale);
    rect.top = static_cast<uint16_t>(y0 >> scale);
    rect.right = static_cast<uint16_t>(rect.left + out_w - 1);
    rect.bottom = static_cast<uint16_t>(rect.top + out_h - 1);
    // The pixel buffer is reused for the next MCU, so the callback has to consume it before it
    // returns. An answer of false stops the decoding.
    return output(d, d->pixels, &rect) ? JPEG_OK : JPEG_INTERRUPTED;
}

// At a restart interval: drops the buffered bits and expects marker RSTn.
jpeg_result_t restart(jpeg_decoder_t *d, uint32_t expected) {
    // An interval ends on a byte boundary, so the bits left over are only filling. fill_bits may
    // already have met the marker; if not, it is looked for in the stream here.
    d->bit_buf = 0;
    d->bit_count = 0;
    if (d->marker == 0) {
        int m = next_marker(d);
        if (m < 0) {
            return JPEG_INPUT_ERROR;
        }
        d->marker = static_cast<uint8_t>(m);
    }
    // Restart markers count from RST0 to RST7 and start again, so the ninth one, with `expected`
    // 8, must be RST0. A mismatch means that data was lost.
    if (d->marker != M_RST0 + (expected & 7)) {
        return JPEG_BAD_DATA;
    }
    d->marker = 0;
    // DC prediction starts again from zero in each interval, which makes intervals independent of
    // one another.
    for (int16_t &p : d->dc_pred) {
        p = 0;
    }
    return JPEG_OK;
}

}  // namespace

// Everything the decoder allocates lies in `work`, so that memory must stay untouched until
// jpeg_decompress is finished. On success the input stands at the first byte of entropy-coded
// data.
jpeg_result_t jpeg_prepare(jpeg_decoder_t *d, jpeg_input_fn input, void *work, size_t work_size, void *device) {
    // Clearing the whole structure matters beyond tidiness: null table pointers mean "not
    // defined", zero components mean "no frame header yet", and the DC predictions must start at
    // zero. Anything the caller stored in it is lost.
    memset(d, 0, sizeof(*d));
    d->device = device;
    d->input = input;
    d->pool = static_cast<uint8_t *>(work);
    d->pool_size = work_size;
    d->in_buf = static_cast<uint8_t *>(pool_alloc(d, INPUT_BUFFER_SIZE));
    if (d->in_buf == nullptr) {
        return JPEG_NO_MEMORY;
    }
    int c0 = next_byte(d), c1 = next_byte(d);
    if (c1 < 0) {
        return JPEG_INPUT_ERROR;
    }
    if (c0 != 0xFF || c1 != M_SOI) {
        return JPEG_BAD_DATA;
    }
    for (;;) {
        int m = next_marker(d);
        if (m < 0) {
            return JPEG_INPUT_ERROR;
        }
        // These have no length field, so reading one would take the following bytes for a length.
        if (m == M_SOI || (m >= M_RST0 && m <= M_RST7) || m == 0x01) {
            continue;  // markers without a segment
        }
        if (m == M_EOI) {
            return JPEG_BAD_DATA;  // a picture with no scan
        }
        int32_t length = next_u16(d);
        if (length < 0) {
            return JPEG_INPUT_ERROR;
        }
        if (length < 2) {
            return JPEG_BAD_DATA;
        }
        jpeg_result_t res = JPEG_OK;
        if (m == M_SOF0 || m == M_SOF1) {
            res = read_frame(d, length);
        } else if (m == M_SOF2) {
            // Progressive pictures get a result of their own, so that a caller can tell them from
            // other unsupported kinds.
            return JPEG_PROGRESSIVE;
        } else if (m >= M_SOF0 && m <= M_SOF15 && m != M_DHT && m != M_DAC && m != 0xC8) {
            return JPEG_UNSUPPORTED;  // lossless, hierarchical or arithmetic coding
        } else if (m == M_DHT) {
            res = read_huffman(d, length);
        } else if (m == M_DQT) {
            res = read_quant(d, length);
        } else if (m == M_DRI) {
            // -2 marks a wrong segment length and stays distinct from the -1 of next_u16 at the
            // end of the stream. An interval of 0 is valid and means no restart markers.
            int32_t interval = length == 4 ? next_u16(d) : -2;
            if (interval == -2) {
                return JPEG_BAD_DATA;
            }
            if (interval < 0) {
                return JPEG_INPUT_ERROR;
            }
            d->restart_interval = static_cast<uint16_t>(interval);
        } else if (m == M_SOS) {
            res = read_scan(d, length);
            if (res != JPEG_OK) {
                return res;
            }
            break;
        } else {
            // `length` includes its own two bytes, which have already been read.
            res = skip_bytes(d, static_cast<size_t>(length - 2));
        }
        if (res != JPEG_OK) {
            return res;
        }
    }
    int mcu_pixels = 64 * d->h_samples * d->v_samples;
    // The buffers hold one MCU, so memory does not grow with the picture. At 2x2 sampling they
    // take 256 + 128 = 384 bytes of samples, 512 bytes of pixels and 256 bytes of coefficients.
    d->samples = static_cast<uint8_t *>(pool_alloc(d, static_cast<size_t>(mcu_pixels + (d->components == 3 ? 128 : 0))));
    d->pixels = static_cast<uint16_t *>(pool_alloc(d, static_cast<size_t>(mcu_pixels) * sizeof(uint16_t)));
    d->coefs = static_cast<float *>(pool_alloc(d, 64 * sizeof(float)));
    if (d->samples == nullptr || d->pixels == nullptr || d->coefs == nullptr) {
        return JPEG_NO_MEMORY;
    }
    return JPEG_OK;
}

// Decodes, converts and hands out one MCU at a time, from left to right and top to bottom. This
// consumes the scan, so a second pass over the picture needs a new jpeg_prepare first.
jpeg_result_t jpeg_decompress(jpeg_decoder_t *d, jpeg_output_fn output, uint8_t scale) {
    if (scale > JPEG_MAX_SCALE) {
        return JPEG_PARAMETER;
    }
    if (d->samples == nullptr) {
        return JPEG_PARAMETER;  // not prepared
    }
    int mcu_w = 8 * d->h_samples, mcu_h = 8 * d->v_samples;
    // Rounded up, so that a partial MCU at the edge is decoded too: a width of 20 with 16-pixel
    // MCUs gives 35 / 16 = 2.
    uint32_t mcus_x = (d->width + mcu_w - 1) / static_cast<uint32_t>(mcu_w);
    uint32_t mcus_y = (d->height + mcu_h - 1) / static_cast<uint32_t>(mcu_h);
    bit_reader_t reader = {d, 0, false};
    float *block = d->coefs;
    uint32_t restarts = 0, since_restart = 0;
    for (uint32_t my = 0; my < mcus_y; my++) {
        for (uint32_t mx = 0; mx < mcus_x; mx++) {
            // The test stands before the MCU is decoded, so no restart marker is expected after
            // the last MCU of the picture.
            if (d->restart_interval != 0 && since_restart == d->restart_interval) {
                jpeg_result_t res = restart(d, restarts++);
                if (res != JPEG_OK) {
                    return res;
                }
                // restart() emptied the bit buffer, so any padding counted in it is gone as well.
                reader.pad_bits = 0;
                since_restart = 0;
            }
            since_restart++;
            for (int by = 0; by < d->v_samples; by++) {
                for (int bx = 0; bx < d->h_samples; bx++) {
                    jpeg_result_t res = decode_block(&reader, 0, block);
                    if (res != JPEG_OK) {
                        // Past the end of the stream the decoder is fed zero bits, which can form
                        // an invalid code; the real cause is then the missing input, so that is
                        // what is reported.
                        return reader.overrun ? JPEG_INPUT_ERROR : res;
                    }
                    // Blocks are written into one shared luma area with the MCU's width as stride.
                    // At 2x2 sampling, the lower right block starts at 8 * 16 + 8 = 136.
                    inverse_dct(block, d->samples + by * 8 * mcu_w + bx * 8, mcu_w);
                }
            }
            for (int c = 1; c < d->components; c++) {
                jpeg_result_t res = decode_block(&reader, c, block);
                if (res != JPEG_OK) {
                    return reader.overrun ? JPEG_INPUT_ERROR : res;
                }
                // At 2x2 sampling, the chroma blocks start at 256 and 320, where mcu_rgb looks for
                // them.
                inverse_dct(block, d->samples + mcu_w * mcu_h + (c - 1) * 64, 8);
            }
            // Zero bits can also decode without an error, so the flag is tested before output and
            // an MCU made up from padding is never handed out. Those before it have already
            // reached the callback.
            if (reader.overrun) {
                return JPEG_INPUT_ERROR;
            }
            jpeg_result_t res = output_mcu(d, output, scale, mx, my);
            if (res != JPEG_OK) {
                return res;
            }
        }
    }
    return JPEG_OK;
}
