// shared-module/bitmaptools/rotozoom.cpp: a rotated, scaled copy of a source
// region into a destination region. Each destination pixel in the box the
// rotated source covers reads the source at the inverse-mapped point, so
// there are no holes at any angle or scale.
#include "py/mathf.h"
#include "shared-module/bitmaptools/__init__.h"

namespace {

// Float to int with the value first held inside the 16-bit coordinate range
// (casting an out-of-range float is undefined).
int32_t to_coord(om_float_t v) {
    if (!(v > -40000.0f)) {
        return -40000;
    }
    if (v > 40000.0f) {
        return 40000;
    }
    return static_cast<int32_t>(v);
}

}  // namespace

void common_hal_bitmaptools_rotozoom(displayio_bitmap_t *dest, displayio_bitmap_t *source,
                                     const bitmaptools_rotozoom_args_t *a) {
    displayio_bitmap_check_writable(dest);
    om_float_t sn = om_sinf(a->angle), cs = om_cosf(a->angle), scale = a->scale;
    om_float_t min_x = 0, max_x = 0, min_y = 0, max_y = 0;
    const int32_t corner_dx[2] = {-a->px, source->width - a->px};
    const int32_t corner_dy[2] = {-a->py, source->height - a->py};
    for (int i = 0; i < 4; i++) {
        om_float_t dx = static_cast<om_float_t>(corner_dx[i & 1]), dy = static_cast<om_float_t>(corner_dy[i >> 1]);
        om_float_t x = a->ox + scale * (cs * dx - sn * dy);
        om_float_t y = a->oy + scale * (sn * dx + cs * dy);
        min_x = i == 0 || x < min_x ? x : min_x;
        max_x = i == 0 || x > max_x ? x : max_x;
        min_y = i == 0 || y < min_y ? y : min_y;
        max_y = i == 0 || y > max_y ? y : max_y;
    }
    int32_t x0 = to_coord(min_x), x1 = to_coord(max_x), y0 = to_coord(min_y), y1 = to_coord(max_y);
    x0 = x0 > a->dest_clip[0] ? x0 : a->dest_clip[0];
    y0 = y0 > a->dest_clip[1] ? y0 : a->dest_clip[1];
    x1 = x1 < a->dest_clip[2] - 1 ? x1 : a->dest_clip[2] - 1;
    y1 = y1 < a->dest_clip[3] - 1 ? y1 : a->dest_clip[3] - 1;
    if (x0 > x1 || y0 > y1) {
        return;
    }
    displayio_area_t box = {static_cast<int16_t>(x0), static_cast<int16_t>(y0), static_cast<int16_t>(x1 + 1),
                            static_cast<int16_t>(y1 + 1), nullptr};
    displayio_bitmap_set_dirty_area(dest, &box);
    om_float_t cs_s = cs / scale, sn_s = sn / scale;
    for (int32_t y = y0; y <= y1; y++) {
        om_float_t ry = static_cast<om_float_t>(y - a->oy);
        for (int32_t x = x0; x <= x1; x++) {
            om_float_t rx = static_cast<om_float_t>(x - a->ox);
            om_float_t u = a->px + rx * cs_s + ry * sn_s;
            om_float_t v = a->py - rx * sn_s + ry * cs_s;
            if (!(u >= a->source_clip[0] && u < a->source_clip[2] && v >= a->source_clip[1] && v < a->source_clip[3])) {
                continue;
            }
            uint32_t value = common_hal_displayio_bitmap_get_pixel(source, static_cast<int16_t>(u),
                                                                   static_cast<int16_t>(v));
            if (a->skip_index.given && value == a->skip_index.value) {
                continue;
            }
            displayio_bitmap_write_pixel(dest, static_cast<int16_t>(x), static_cast<int16_t>(y), value);
        }
    }
}
