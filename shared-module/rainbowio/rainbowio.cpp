// shared-module/rainbowio/rainbowio.cpp: colorwheel. A position is taken
// modulo 256 with the floored remainder, so negative positions wrap like
// positive ones and every channel stays within 0 to 255.
#include <cmath>

#include "shared-bindings/rainbowio/__init__.h"

uint32_t common_hal_rainbowio_colorwheel(om_float_t pos) {
    om_float_t p = pos - 256.0f * std::floor(pos / 256.0f);
    auto ramp = [](om_float_t q) {
        om_float_t v = std::trunc(3.0f * q);
        return v >= 255.0f ? 255u : v <= 0.0f ? 0u : static_cast<uint32_t>(v);
    };
    uint32_t r, g, b;
    if (p < 85.0f) {
        uint32_t v = ramp(p);
        r = 255 - v, g = v, b = 0;
    } else if (p < 170.0f) {
        uint32_t v = ramp(p - 85.0f);
        r = 0, g = 255 - v, b = v;
    } else {
        uint32_t v = ramp(p - 170.0f);
        r = v, g = 0, b = 255 - v;
    }
    return r << 16 | g << 8 | b;
}
