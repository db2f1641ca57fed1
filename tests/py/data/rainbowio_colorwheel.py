# rainbowio.colorwheel over the whole wheel and beyond it. CPython has no
# rainbowio, so under CPython the model below stands in: positions wrap with
# the floored remainder modulo 256 (negative ones too), then red falls as
# green rises up to 85, green falls as blue rises up to 170, and blue falls
# as red rises up to 256, each ramp three steps per position and capped at 255.
import math

try:
    from rainbowio import colorwheel
except ImportError:
    def colorwheel(n):
        if not math.isfinite(n):
            raise ValueError("n must be finite")
        p = n - 256 * math.floor(n / 256)
        if p < 85:
            v = min(int(3 * p), 255)
            return (255 - v) << 16 | v << 8
        if p < 170:
            v = min(int(3 * (p - 85)), 255)
            return (255 - v) << 8 | v
        v = min(int(3 * (p - 170)), 255)
        return v << 16 | (255 - v)

print([hex(colorwheel(n)) for n in range(256)])
# Beyond one turn, below zero, and fractions that single precision holds exactly.
for n in (256, 257, 341, 511, 512, 1000, 100000, -1, -85, -170, -255, -256, -257, -1000, 42.5, -0.5, 84.75, 169.25, 255.5):
    print(n, hex(colorwheel(n)))
print(colorwheel(0) == 0xFF0000, colorwheel(85) == 0x00FF00, colorwheel(170) == 0x0000FF, colorwheel(256) == colorwheel(0))
for n in (float("inf"), float("-inf"), float("nan")):
    try:
        print(colorwheel(n))
    except ValueError as e:
        print(n, "ValueError", e)
