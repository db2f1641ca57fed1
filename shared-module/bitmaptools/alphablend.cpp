// shared-module/bitmaptools/alphablend.cpp: blending two bitmaps into a third
// with weights F1 and F2 (in 256ths), in a grey (L8) or RGB565-family space.
// Blended channels are divided by K = F1 + F2 - F1*F2/256, the weight the
// two layers have together, so that equal inputs give the same output.
#include "shared-module/bitmaptools/__init__.h"

namespace {

// Computes each output pixel from the two source values at the same position alone, so the
// destination may also be one of the sources. The factors are turned into one weights_t per call,
// and each pixel then takes one of three paths: left as it is when both sources are skipped,
// scaled when one is, blended channel by channel when neither is. Swapped 565 pixels are put in
// plain byte order before their fields are split, and exchanged again before the write.
struct weights_t {
    int32_t f1, f2, k;
    bitmaptools_blendmode_t mode;
};

// One channel of two used sources.
int32_t blend_channel(const weights_t &w, int32_t s1, int32_t s2) {
    // The products are channel values times 256, and dividing by k brings them back to channel
    // units. With f1 = f2 = 128, k is 192; s1 = s2 = 200 gives 25600 + 12800 = 38400 and so 200 in
    // Normal mode, and 51200 - 10000 = 41200 and so 214 in Screen mode.
    int64_t b;
    if (w.mode == bitmaptools_blendmode_t::Screen) {
        b = int64_t{w.f2} * s2 + int64_t{w.f1} * s1 - (int64_t{w.f1} * s1) * (int64_t{w.f2} * s2) / 65536;
    } else {
        b = int64_t{w.f2} * s2 + (256 - int64_t{w.f2}) * (int64_t{w.f1} * s1) / 256;
    }
    // k is 0 when both weights are 0, but also for f1 = f2 = 512, where 1024 - 1024 cancels.
    return w.k == 0 ? 0 : static_cast<int32_t>(b / w.k);
}

int32_t clamp_byte(int64_t v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<int32_t>(v); }

uint32_t swap16(uint32_t v) { return ((v & 0xFF) << 8) | ((v >> 8) & 0xFF); }

// A 565 pixel with every field scaled by f/256 and kept inside its field.
uint32_t scale565(uint32_t p, int32_t f) {
    auto field = [&](uint32_t mask) {
        // The field is scaled in place: red 17 is 0x8800, which f = 128 turns into 0x4400, and the
        // last mask drops the bit that fell below the field, leaving red 8.
        int64_t v = int64_t(p & mask) * f / 256;
        return static_cast<uint32_t>(v < 0 ? 0 : v > mask ? mask : v) & mask;
    };
    return field(0xF800) | field(0x07E0) | field(0x001F);
}

// The outer fields are treated alike, so the same code serves RGB and BGR order.
uint32_t blend565(const weights_t &w, uint32_t p1, uint32_t p2) {
    int32_t r = blend_channel(w, (p1 >> 8) & 0xF8, (p2 >> 8) & 0xF8);
    int32_t g = blend_channel(w, (p1 >> 3) & 0xFC, (p2 >> 3) & 0xFC);
    int32_t b = blend_channel(w, (p1 << 3) & 0xF8, (p2 << 3) & 0xF8);
    r = clamp_byte(r);
    g = clamp_byte(g);
    b = clamp_byte(b);
    return static_cast<uint32_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

}  // namespace

void common_hal_bitmaptools_alphablend(displayio_bitmap_t *dest, displayio_bitmap_t *source1,
                                       displayio_bitmap_t *source2, displayio_colorspace_t colorspace,
                                       om_float_t factor1, om_float_t factor2, bitmaptools_blendmode_t mode,
                                       bitmaptools_skip_t skip1, bitmaptools_skip_t skip2) {
    displayio_bitmap_check_writable(dest);
    weights_t w;
    // The fraction is cut off: a factor of 0.3 becomes 76, not 77.
    w.f1 = static_cast<int32_t>(factor1 * 256);
    w.f2 = static_cast<int32_t>(factor2 * 256);
    w.k = w.f1 + w.f2 - w.f1 * w.f2 / 256;
    w.mode = mode;
    bool grey = colorspace == DISPLAYIO_COLORSPACE_L8;
    bool swapped = colorspace == DISPLAYIO_COLORSPACE_RGB565_SWAPPED ||
                   colorspace == DISPLAYIO_COLORSPACE_BGR565_SWAPPED;
    displayio_area_t all = {0, 0, static_cast<int16_t>(dest->width), static_cast<int16_t>(dest->height), nullptr};
    displayio_bitmap_set_dirty_area(dest, &all);
    for (int16_t y = 0; y < dest->height; y++) {
        for (int16_t x = 0; x < dest->width; x++) {
            uint32_t p1 = common_hal_displayio_bitmap_get_pixel(source1, x, y);
            uint32_t p2 = common_hal_displayio_bitmap_get_pixel(source2, x, y);
            // Skip values are compared with the pixel as stored, so this must come before the byte
            // exchange below.
            bool use1 = !(skip1.given && p1 == skip1.value);
            bool use2 = !(skip2.given && p2 == skip2.value);
            if (!use1 && !use2) {
                continue;
            }
            uint32_t out;
            if (grey) {
                // A lone source is scaled by its own weight and not divided by k: 200 with f1 =
                // 128 becomes 100.
                out = static_cast<uint32_t>(use1 && use2 ? clamp_byte(blend_channel(w, p1, p2))
                                            : use1       ? clamp_byte(int64_t{w.f1} * p1 / 256)
                                                         : clamp_byte(int64_t{w.f2} * p2 / 256));
            } else {
                if (swapped) {
                    p1 = swap16(p1);
                    p2 = swap16(p2);
                }
                out = use1 && use2 ? blend565(w, p1, p2) : use1 ? scale565(p1, w.f1) : scale565(p2, w.f2);
                if (swapped) {
                    out = swap16(out);
                }
            }
            displayio_bitmap_write_pixel(dest, x, y, out);
        }
    }
}
