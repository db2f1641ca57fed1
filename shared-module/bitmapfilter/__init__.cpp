// shared-module/bitmapfilter/__init__.cpp: the filters over the bitmap's raw
// 16-bit storage. Weighted sums are taken in 64 bits and every result is
// saturated to its channel before packing, so no input can spill one
// channel's bits into another.
#include "shared-module/bitmapfilter/__init__.h"

#include "py/misc.h"

namespace {

// Filters bitmaps in place, or blends two into a third, working directly on rows of 16-bit pixels.
// Each pixel is unpacked into 5, 6 and 5 bit channels, computed on, then packed again. Filters
// that need just the pixel itself run through each_pixel, while morph reads neighbours and so
// delays its writes through a ring of rows. A non-zero mask pixel protects its position: the
// in-place filters keep the original there, and blend copies its first source. The bitmaps must
// hold 16-bit pixels, as row_of casts without checking.
uint16_t *row_of(displayio_bitmap_t *b, int32_t y) {
    return reinterpret_cast<uint16_t *>(b->data + static_cast<size_t>(y) * b->stride);
}

// No mask means that nothing is masked.
bool masked(displayio_bitmap_t *mask, int32_t x, int32_t y) {
    return mask != nullptr &&
           common_hal_displayio_bitmap_get_pixel(mask, static_cast<int16_t>(x), static_cast<int16_t>(y)) != 0;
}

int64_t clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Repeats the top bits in the low ones so that the full range is reached: 31 gives 248 | 7 = 255,
// and 0 stays 0.
int32_t expand5(int32_t v) { return (v << 3) | (v >> 2); }
int32_t expand6(int32_t v) { return (v << 2) | (v >> 4); }

int32_t round_to_int(om_float_t v) {
    om_float_t r = __builtin_roundf(v);
    // Saturates before the cast, since converting a float beyond the int32_t range is undefined.
    // The limit of 2000000000 lies just inside that range.
    return r > 2e9f ? 2000000000 : r < -2e9f ? -2000000000 : static_cast<int32_t>(r);
}

// Applies f to every unmasked pixel of the bitmap.
template <typename F> void each_pixel(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask, F f) {
    // Pixels are overwritten as the loop goes, so f may depend only on the pixel it is given.
    for (int32_t y = 0; y < bitmap->height; y++) {
        uint16_t *row = row_of(bitmap, y);
        for (int32_t x = 0; x < bitmap->width; x++) {
            if (!masked(mask, x, y)) {
                row[x] = f(row[x]);
            }
        }
    }
}

}  // namespace

bitmapfilter_rgb_t bitmapfilter_unpack(uint16_t stored) {
    // Pixels are stored with their two bytes swapped: stored 0x00F8 becomes 0xF800, which is red
    // 31, green 0, blue 0.
    uint32_t p = static_cast<uint32_t>((stored >> 8) | ((stored & 0xFF) << 8));
    return {static_cast<int32_t>(p >> 11), static_cast<int32_t>((p >> 5) & 0x3F), static_cast<int32_t>(p & 0x1F)};
}

uint16_t bitmapfilter_pack(int32_t r, int32_t g, int32_t b) {
    uint32_t p = static_cast<uint32_t>(clamp(r, 0, 31) << 11 | clamp(g, 0, 63) << 5 | clamp(b, 0, 31));
    return static_cast<uint16_t>((p >> 8) | ((p & 0xFF) << 8));
}

int32_t bitmapfilter_luminance(uint16_t stored) {
    bitmapfilter_rgb_t c = bitmapfilter_unpack(stored);
    // The weights 38, 75 and 15 add up to 128, so the shift by 7 keeps the result in 0 to 255:
    // white gives 255 and pure red 9690 >> 7 = 75.
    return (expand5(c.r) * 38 + expand6(c.g) * 75 + expand5(c.b) * 15) >> 7;
}

// The weights are n rows of n, and n must be odd for the window of 2k + 1 to match them; n = 3
// gives k = 1. At the borders the nearest edge pixel is repeated.
void common_hal_bitmapfilter_morph(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask,
                                   const bitmapfilter_morph_args_t *a) {
    int32_t w = bitmap->width, h = bitmap->height, k = a->n / 2;
    // Fixed point with 16 fraction bits, so a mul of 1.0 becomes 65536.
    int64_t m = round_to_int(a->mul * 65536.0f);
    int64_t bias = round_to_int(a->add * 4128768.0f);
    // Result rows wait in a ring of k + 1 rows until no later row needs the
    // original of their row.
    int32_t ring_rows = k + 1;
    // At least one pixel per row is requested, so a bitmap of width 0 does not ask for an empty
    // block.
    uint16_t *ring = m_new<uint16_t>(static_cast<size_t>(ring_rows) * (w > 0 ? w : 1));
    for (int32_t y = 0; y < h; y++) {
        uint16_t *out = ring + static_cast<size_t>(y % ring_rows) * w;
        for (int32_t x = 0; x < w; x++) {
            uint16_t original = row_of(bitmap, y)[x];
            if (masked(mask, x, y)) {
                // Whole rows are copied back later, so a masked pixel must carry its original
                // through the ring.
                out[x] = original;
                continue;
            }
            int64_t rs = 0, gs = 0, bs = 0;
            for (int32_t j = -k; j <= k; j++) {
                const uint16_t *src = row_of(bitmap, static_cast<int32_t>(clamp(y + j, 0, h - 1)));
                for (int32_t i = -k; i <= k; i++) {
                    int64_t weight = a->weights[(j + k) * a->n + (i + k)];
                    bitmapfilter_rgb_t c = bitmapfilter_unpack(src[clamp(x + i, 0, w - 1)]);
                    rs += weight * c.r;
                    gs += weight * c.g;
                    bs += weight * c.b;
                }
            }
            // |M| is below 2^31: with the sums saturated to 2^31 their
            // products stay inside 64 bits (and saturate the channel anyway).
            rs = clamp(rs, -(int64_t{1} << 31), int64_t{1} << 31);
            gs = clamp(gs, -(int64_t{1} << 31), int64_t{1} << 31);
            bs = clamp(bs, -(int64_t{1} << 31), int64_t{1} << 31);
            int32_t r = static_cast<int32_t>(clamp((m * rs + bias) >> 16, 0, 31));
            // Green has twice the steps of red and blue, so it takes twice the bias: an add of
            // 0.25 shifts red and blue by 15.75 and green by 31.5.
            int32_t g = static_cast<int32_t>(clamp((m * gs + 2 * bias) >> 16, 0, 63));
            int32_t b = static_cast<int32_t>(clamp((m * bs + bias) >> 16, 0, 31));
            uint16_t result = bitmapfilter_pack(r, g, b);
            if (a->threshold) {
                om_float_t y1 = static_cast<om_float_t>(bitmapfilter_luminance(result)) - a->offset;
                om_float_t y0 = static_cast<om_float_t>(bitmapfilter_luminance(original));
                // With a filtered luminance of 100, an offset of 10 and an original of 95, 90 < 95
                // gives white, or black when invert is set. Both values read the same with their
                // bytes swapped.
                result = (y1 < y0) != a->invert ? 0xFFFF : 0;
            }
            out[x] = result;
        }
        // Row y + 1 reads no further up than y + 1 - k, so row y - k can now be overwritten. This
        // also frees its ring slot, which row y + 1 uses next.
        if (y >= k) {
            uint16_t *done = ring + static_cast<size_t>((y - k) % ring_rows) * w;
            for (int32_t x = 0; x < w; x++) {
                row_of(bitmap, y - k)[x] = done[x];
            }
        }
    }
    // The last k rows are still in the ring. With h = 5 and k = 1 only row 4 is left; when h is
    // not above k, nothing has been written yet and the copy starts at row 0.
    for (int32_t y = h - k > 0 ? h - k : 0; y < h; y++) {
        uint16_t *done = ring + static_cast<size_t>(y % ring_rows) * w;
        for (int32_t x = 0; x < w; x++) {
            row_of(bitmap, y)[x] = done[x];
        }
    }
    m_free(ring);
}

void common_hal_bitmapfilter_mix(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask, const om_float_t w[12]) {
    // Each weight's own scale: 65536 for 1.0, doubled or halved where green's
    // sixth bit meets a 5-bit channel; the add terms are in whole channels.
    static constexpr om_float_t scales[12] = {65536, 32768,  65536, 2031585, 131072, 65536,
                                              131072, 4128705, 65536, 32768,  65536,  2031585};
    int64_t q[12];
    for (int i = 0; i < 12; i++) {
        q[i] = round_to_int(w[i] * scales[i]);
    }
    each_pixel(bitmap, mask, [&](uint16_t p) {
        bitmapfilter_rgb_t c = bitmapfilter_unpack(p);
        // The scales even out the channel widths: a weight of 1.0 from green to red is 32768, so
        // green 63 adds 31.
        int64_t r = (q[0] * c.r + q[1] * c.g + q[2] * c.b + q[3]) >> 16;
        int64_t g = (q[4] * c.r + q[5] * c.g + q[6] * c.b + q[7]) >> 16;
        int64_t b = (q[8] * c.r + q[9] * c.g + q[10] * c.b + q[11]) >> 16;
        return bitmapfilter_pack(static_cast<int32_t>(clamp(r, 0, 31)), static_cast<int32_t>(clamp(g, 0, 63)),
                                 static_cast<int32_t>(clamp(b, 0, 31)));
    });
}

void common_hal_bitmapfilter_solarize(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask, om_float_t threshold) {
    // Puts the threshold on the luminance scale: 0.5 becomes 128.
    int32_t t = round_to_int(threshold * 256.0f);
    each_pixel(bitmap, mask, [&](uint16_t p) -> uint16_t {
        bitmapfilter_rgb_t c = bitmapfilter_unpack(p);
        int32_t r = expand5(c.r), g = expand6(c.g), b = expand5(c.b);
        int32_t y = (r * 38 + g * 75 + b * 15) >> 7;
        if (y <= t) {
            return p;
        }
        // Mirrors the brightness about the threshold: with t = 128, a luminance of 200 becomes 56.
        int32_t y2 = static_cast<int32_t>(clamp(int64_t{2} * t - y, 0, 255));
        // The factors of u and of v each sum to zero, so a grey pixel has no colour part and stays
        // grey.
        int32_t u = static_cast<int8_t>(static_cast<uint8_t>((64 * b - 21 * r - 43 * g) >> 7));
        int32_t v = static_cast<int8_t>(static_cast<uint8_t>((64 * r - 54 * g - 10 * b) >> 7));
        int32_t r2 = static_cast<int32_t>(clamp(y2 + ((91881 * v) >> 16), 0, 255));
        int32_t g2 = static_cast<int32_t>(clamp(y2 - ((22554 * u + 46802 * v) >> 16), 0, 255));
        int32_t b2 = static_cast<int32_t>(clamp(y2 + ((116130 * u) >> 16), 0, 255));
        // Dropping the low bits undoes expand5 and expand6: 255 >> 3 is 31 and 255 >> 2 is 63.
        return bitmapfilter_pack(r2 >> 3, g2 >> 2, b2 >> 3);
    });
}

void common_hal_bitmapfilter_false_color(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask,
                                         const uint32_t colors[256]) {
    uint16_t table[256];
    for (int i = 0; i < 256; i++) {
        uint32_t c = colors[i];
        // Keeps the top 5, 6 and 5 bits of a 0xRRGGBB value, ignoring anything above bit 23:
        // 0xFF8000 becomes 0xFC00, that is red 31, green 32, blue 0.
        uint32_t rgb565 = ((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x001F);
        table[i] = bitmapfilter_pack(static_cast<int32_t>(rgb565 >> 11), static_cast<int32_t>((rgb565 >> 5) & 0x3F),
                                     static_cast<int32_t>(rgb565 & 0x1F));
    }
    // Luminance stays within 0 to 255, so it can index the table directly.
    each_pixel(bitmap, mask, [&](uint16_t p) { return table[bitmapfilter_luminance(p)]; });
}

void common_hal_bitmapfilter_lookup(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask, const uint8_t *red,
                                    const uint8_t *green, const uint8_t *blue) {
    each_pixel(bitmap, mask, [&](uint16_t p) {
        bitmapfilter_rgb_t c = bitmapfilter_unpack(p);
        // Red and blue need tables of 32 entries and green one of 64; an entry above its channel's
        // maximum is clamped, so a red entry of 40 gives 31.
        return bitmapfilter_pack(red[c.r], green[c.g], blue[c.b]);
    });
}

// The loops use dest's size, so both sources must be at least as large. Both source pixels are
// read before the write, so dest may also be one of the sources.
void common_hal_bitmapfilter_blend(displayio_bitmap_t *dest, displayio_bitmap_t *src1, displayio_bitmap_t *src2,
                                   displayio_bitmap_t *mask, const uint8_t *table) {
    // Widens 5 bits to the 6 that the table expects, with 31 becoming 63 and 16 becoming 32. An
    // index thus reaches at most 63 * 64 + 63 = 4095, so the table needs 4096 entries.
    auto widen = [](int32_t v) { return 2 * v + (v & 1); };
    for (int32_t y = 0; y < dest->height; y++) {
        uint16_t *out = row_of(dest, y);
        const uint16_t *a = row_of(src1, y);
        const uint16_t *b = row_of(src2, y);
        for (int32_t x = 0; x < dest->width; x++) {
            if (masked(mask, x, y)) {
                out[x] = a[x];
                continue;
            }
            bitmapfilter_rgb_t c1 = bitmapfilter_unpack(a[x]), c2 = bitmapfilter_unpack(b[x]);
            // Halving brings the 6-bit table value back to 5 bits: 63 gives 31.
            int32_t r = table[widen(c1.r) * 64 + widen(c2.r)] / 2;
            int32_t g = table[c1.g * 64 + c2.g];
            int32_t bl = table[widen(c1.b) * 64 + widen(c2.b)] / 2;
            out[x] = bitmapfilter_pack(r, g, bl);
        }
    }
}
