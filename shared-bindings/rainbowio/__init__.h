// shared-bindings/rainbowio/__init__.h: the colour wheel.
#pragma once

#include <cstdint>

#include "py/obj.h"

// The 0xRRGGBB colour at a finite wheel position: red at 0, green at 85,
// blue at 170, and every position modulo 256 (negative ones too).
uint32_t common_hal_rainbowio_colorwheel(om_float_t pos);
