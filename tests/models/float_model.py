#!/usr/bin/env python3
"""A model of Tavelo's floats in Python: the 30-bit float word, the decimal
scanner with its 10^k scaling, and the float formatter with its read-back
search. Single-precision rounding comes from struct: every operation of two
floats is done in double precision (exact or rounded once, which then rounds
to the same float as a single-precision operation would) and rounded to a
float.

The model is written from the rules, separately from the C++ code, so that
the two can check each other. Used by the unit tests (which run the C++
formatter and parser over the cases this prints and compare) and to write
the expected output of the Python test programs.

  float_model.py format-cases   lines "bits fmt prec sign buf_size text"
  float_model.py parse-cases    lines "bits text" (text to the end of line)
  float_model.py decimal-exp-cases  lines "num_bits k result_bits"
"""
import math
import random
import struct
import sys
from fractions import Fraction

INF = float('inf')

# ---- Single precision -------------------------------------------------------


# Doubles from here up round to a float infinity (ties go to the even 2^128).
F32_OVERFLOW = 2.0 ** 128 - 2.0 ** 103


def f32(x):
    if abs(x) >= F32_OVERFLOW and x == x:
        return math.copysign(INF, x)
    return struct.unpack('<f', struct.pack('<f', x))[0]


def bits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


def from_bits(b):
    return struct.unpack('<f', struct.pack('<I', b & 0xffffffff))[0]


def isnan(x):
    return x != x


# ---- The float word -----------------------------------------------------------

NAN_WORD = 0x00400002


def word_of(x):
    b = bits(x)
    if (b & 0x7f800000) == 0x7f800000 and (b & 0x007fffff) != 0:
        return NAN_WORD
    return (((b & ~3) | 2) + 0x80800000) & 0xffffffff


def value_of_word(w):
    return from_bits((((w + 0x7f800000) & 0xffffffff) & ~3) | ((w >> 2) & 3))


def stored(x):
    """The float a float word gives back."""
    return value_of_word(word_of(x))

# ---- Powers of five and 10^k ---------------------------------------------------


def nearest_f32(q):
    """The float nearest to the positive rational q (normal range), ties to even."""
    e = q.numerator.bit_length() - q.denominator.bit_length()
    while Fraction(2) ** e > q:
        e -= 1
    while Fraction(2) ** (e + 1) <= q:
        e += 1
    scaled = q / Fraction(2) ** (e - 23)
    m = scaled.numerator // scaled.denominator
    rest = scaled - m
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and m % 2 == 1):
        m += 1
    return f32(math.ldexp(m, e - 23))


POW5 = [nearest_f32(Fraction(5) ** k) for k in range(56)]
POW5_NEG = [1.0] + [nearest_f32(Fraction(1, 5 ** k)) for k in range(1, 55)]


def ldexp32(x, n):
    """x * 2^n rounded once (a double holds every intermediate exactly)."""
    if x == 0 or isnan(x) or x in (INF, -INF):
        return x
    n = max(-300, min(300, n))
    try:
        return f32(math.ldexp(x, n))
    except OverflowError:
        return math.copysign(INF, x)


def mul(a, b):
    return f32(a * b)


def div(a, b):
    return f32(a / b)


def add(a, b):
    return f32(a + b)


def decimal_exp(num, k):
    if k == 0 or num == 0 or isnan(num):
        return num
    if k > 84:
        return math.copysign(INF, num)
    if k < -84:
        return math.copysign(0.0, num)
    r = ldexp32(num, k)
    if k > 0:
        if k > 55:
            r = mul(r, POW5[k - 55])
            k = 55
        return mul(r, POW5[k])
    j = -k
    first = j - 54 if j > 54 else j
    r = div(r, POW5[first]) if first <= 10 else mul(r, POW5_NEG[first])
    if j > 54:
        r = mul(r, POW5_NEG[54])
    return r

# ---- The scanner ------------------------------------------------------------------


LIMIT = 429496727


def parse_float_internal(text):
    """(value, characters used), or None for a malformed exponent."""
    mantissa = 0
    exp_extra = 0
    zeros_intg = 0
    zeros_frac = 0
    part = 'intg'
    exp_val = 0
    exp_neg = False
    i = 0
    n = len(text)
    while i < n:
        c = text[i]
        if c == '_':
            i += 1
            continue
        if c.isdigit() and c.isascii():
            d = ord(c) - 48
            if part == 'exp':
                if exp_val <= 107374180:
                    exp_val = exp_val * 10 + d
            elif d == 0 or mantissa > LIMIT:
                if part == 'intg':
                    zeros_intg += 1
                else:
                    zeros_frac += 1
            else:
                while zeros_intg:
                    if mantissa <= LIMIT:
                        mantissa *= 10
                    else:
                        exp_extra += 1
                    zeros_intg -= 1
                while zeros_frac:
                    if mantissa <= LIMIT:
                        mantissa *= 10
                        exp_extra -= 1
                    zeros_frac -= 1
                if mantissa <= LIMIT:
                    mantissa = mantissa * 10 + d
                    if part == 'frac':
                        exp_extra -= 1
                elif part == 'intg':
                    exp_extra += 1
        elif c == '.' and part == 'intg':
            part = 'frac'
        elif c in 'eE' and part != 'exp':
            part = 'exp'
            if i + 1 < n and text[i + 1] in '+-':
                exp_neg = text[i + 1] == '-'
                i += 1
            if i + 1 == n:
                return None
        else:
            break
        i += 1
    k = (-exp_val if exp_neg else exp_val) + exp_extra + zeros_intg
    value = 0.0
    if mantissa:
        if k > 38:
            value = INF
        elif k >= -55:
            value = decimal_exp(f32(float(mantissa)), k)
    return value, i


def parse_value(text):
    r = parse_float_internal(text)
    return None if r is None else r[0]

SPACES = ' \t\n\x0b\x0c\r'


def parse_num_decimal(text, allow_imag=False, force_complex=False):
    """('float', v) or ('complex', re, im) for a decimal text, None when it is
    malformed (the ValueError "invalid syntax for number")."""
    i, n = 0, len(text)
    real, have_real = 0.0, False
    while True:
        while i < n and text[i] in SPACES:
            i += 1
        neg = False
        if i < n and text[i] in '+-':
            neg = text[i] == '-'
            i += 1
        start = i
        if text[i:i + 3].lower() == 'inf':
            v = INF
            i += 3
            if text[i:i + 5].lower() == 'inity':
                i += 5
        elif text[i:i + 3].lower() == 'nan':
            v = float('nan')
            i += 3
        else:
            r = parse_float_internal(text[i:])
            if r is None:
                return None
            v, used = r
            i += used
        imag = False
        if allow_imag and i < n and text[i] in 'jJ':
            if i == start:
                v = 1.0
            i += 1
            imag = True
        if neg:
            v = -v
        if i == start:
            return None
        while i < n and text[i] in SPACES:
            i += 1
        if have_real and not imag:
            return None
        if i == n:
            if imag:
                return ('complex', real, v)
            return ('complex', v, 0.0) if force_complex else ('float', v)
        if not force_complex or imag or have_real:
            return None
        real, have_real = v, True


# ---- The formatter ----------------------------------------------------------------


FIXED, GENERAL, EXP = 'f', 'g', 'e'


def layout(mantissa, cap, num_digits, threshold, trailing, dec, e, kind, upper):
    """The text of one candidate (after any written "0.000" prefix)."""
    out = []
    if mantissa >= cap:
        if kind == FIXED:
            num_digits += 1
            if dec is not None:
                dec += 1
        else:
            e += 1
            mantissa //= 10
    exponent = kind == EXP or (kind == GENERAL and e != 0)
    if kind == GENERAL and 0 < e < threshold:
        exponent = False
        dec += e
        if dec >= num_digits + trailing:
            trailing = dec + 1 - num_digits
    elif kind == GENERAL and -4 <= e < 0:
        exponent = False
        while num_digits > 1 and mantissa % 10 == 0:
            mantissa //= 10
            num_digits -= 1
        trailing = 0
        out.append('0.' + '0' * (-e - 1))
        dec = None
    digits = str(mantissa).rjust(num_digits, '0')[-num_digits:] + '0' * trailing
    if dec is not None and dec + 1 < len(digits):
        digits = digits[:dec + 1] + '.' + digits[dec + 1:]
    text = ''.join(out) + digits
    if kind == GENERAL and '.' in text:
        text = text.rstrip('0')
        if text.endswith('.'):
            text = text[:-1]
    if exponent:
        text += ('E' if upper else 'e') + ('-' if e < 0 else '+') + '%02d' % abs(e)
    return text


def decimal_exponent(f):
    if f == 0:
        return 0
    binary_exp = ((bits(f) >> 23) & 0xff) - 127
    e = int(f32(binary_exp * f32(0.30103)))
    if f >= 1:
        while f >= decimal_exp(1.0, e + 1):
            e += 1
    else:
        while f < decimal_exp(1.0, e):
            e -= 1
    return e


def scaled_mantissa(f, n, k):
    factor = 1
    if n >= 7 and k >= 2:
        factor = 10 if n == 7 or k == 2 else 100
        k -= 1 if factor == 10 else 2
    v = add(decimal_exp(f, k), 0.5)
    v = min(v, 4294967040.0)
    return int(v) * factor


def format_float(f, fmt, prec, sign='', buf_size=33):
    assert buf_size >= 19
    out = ''
    nan = isnan(f)
    if not nan and bits(f) & 0x80000000:
        out = '-'
        f = -f
    elif sign:
        out = sign
    upper = fmt.isupper()
    if nan or f == INF:
        word = 'nan' if nan else 'inf'
        return out + (word.upper() if upper else word)
    kind = fmt.lower() if fmt.lower() in 'fg' else EXP
    if prec < 0:
        prec = 6
    if prec == 99:
        prec = 9
        threshold = 16
    else:
        threshold = min(prec, buf_size - 3)
    room = buf_size - 1 - len(out)
    e = decimal_exponent(f)
    if kind == FIXED and e > 0 and e + prec + 2 > room:
        kind = GENERAL
        prec += 1
    prefix = ''
    dec = 0
    first_pos = e
    lay_e = e
    if kind == EXP:
        wanted = prec + 1
    elif kind == GENERAL:
        wanted = max(prec, 1)
    else:
        p = min(prec, room - 2)
        lay_e = 0
        if e >= 0:
            wanted = p + e + 1
            dec = e
        elif p > 2 and e < -2:
            zeros = min(-e, p) - 2
            prefix = '0.' + '0' * zeros
            wanted = p - zeros
            dec = None
            first_pos = -zeros - 1
        else:
            wanted = p + 1
            first_pos = 0
    overhead = 6 if kind != FIXED else (0 if dec is None else 2)
    fit = buf_size - 1 - len(out) - len(prefix) - overhead
    wanted = min(wanted, fit)

    def lay_out(m, n):
        text = prefix + layout(m, 10 ** n, n, threshold, wanted - n, dec, lay_e, kind, upper)
        return text, parse_value(text)

    def reads_back(back):
        return (bits(back) & ~3) == (bits(f) & ~3)

    last_n = min(wanted, 9)
    n = min(wanted, 6)
    while True:
        m = scaled_mantissa(f, n, n - first_pos - 1)
        text, back = lay_out(m, n)
        if reads_back(back):
            return out + text
        best, best_text, best_d = m, text, abs(f32(back - f))
        step = 1 if n <= 6 else 1 << (3 * n - 18)
        for _ in range(12):
            if back < f:
                m += step
            else:
                m = m - step if m >= step else 0
            text, back = lay_out(m, n)
            if reads_back(back):
                return out + text
            d = abs(f32(back - f))
            if d < best_d or (d == best_d and m % 10 == 0):
                best, best_text, best_d = m, text, d
            if step == 1:
                break
            step >>= 1
        if n >= last_n:
            return out + best_text
        n += 1

def repr_float(f):
    """repr and str of a float object."""
    text = format_float(f, 'g', 99)
    if not any(c in text for c in '.en'):
        text += '.0'
    return text


def repr_complex(re, im):
    if re == 0:
        return format_float(im, 'g', 99) + 'j'
    return '(' + format_float(re, 'g', 99) + format_float(im, 'g', 99, '+') + 'j)'


# ---- Case tables ------------------------------------------------------------------


LITERALS = '''0 1 2 3 5 7 9 10 0.1 0.2 0.3 0.5 0.7 0.25 0.125 1.5 2.5 3.5 0.05 0.15 0.35 0.45
0.001 0.0025 0.012345 1e-4 1e-5 1e-6 1e-7 1e-10 1e-20 1e-30 1e-38 1.17549435e-38 1e-39 1e-40 1e-42
1e-44 1e-45 3.14 3.14159 3.1415926 2.718281828 1.41421356 0.333333333 0.6666666667 1.0000001
0.99999994 0.9999999 9.9999999 99.999999 999.99999 9999.9999 99999.999 999999.99 9999999.9
12345.678 123456.78 1234567.8 12345678 123456789 1234567890 4294967295 16777215 16777217
33554431 100 1000 10000 100000 1000000 1e7 1e8 1e9 1e10 1e12 1e15 1e16 1e17 1e20 1e25 1e30 1e35
1e38 3.4028234e38 3.40282347e38 6.02214076e23 1.602176634e-19 6.62607015e-34 9.80665 299792458
0.57721566 1.6180339887 2.2250738585e-308 42.0 7.25 8.875 0.0009765625 1024 65536 0.1e1 12.5e-1
'''.split()


def format_values():
    vals = []
    for t in LITERALS:
        vals.append(parse_value(t))
        vals.append(-parse_value(t))
    for k in range(-149, 128, 3):
        vals.append(math.ldexp(1.0, k))
    for k in range(-45, 39):
        vals.append(decimal_exp(1.0, k))
        vals.append(decimal_exp(5.0, k))
    # Values with a 5 in each place: they round at each digit count.
    for k in range(1, 10):
        vals.append(f32(0.5 * 10 ** -k + 1))
        vals.append(f32(10 ** k - 0.5))
        vals.append(f32(5 * 10 ** -k))
    # Computed values.
    for a, b in ((1, 3), (2, 3), (1, 7), (22, 7), (100, 3), (1, 9), (10, 3), (1, 11), (355, 113)):
        vals.append(div(float(a), float(b)))
    x = 1.0
    for _ in range(40):
        x = add(mul(x, 1.1), 0.1)
        vals.append(x)
    vals += [INF, -INF, float('nan'), from_bits(1), from_bits(0x7fffff), from_bits(0x800000),
             from_bits(0x7f7fffff), from_bits(0x3f7fffff), from_bits(0x3f800001)]
    rnd = random.Random(11)
    for _ in range(300):
        b = rnd.getrandbits(32)
        if (b & 0x7f800000) != 0x7f800000:
            vals.append(from_bits(b))
    return [stored(v) for v in vals]


FORMATS = ([('g', 99)] + [(c, p) for c in 'efg' for p in (-1, 0, 1, 2, 3, 5, 8, 9, 12, 20, 30)] +
           [('E', 4), ('F', 3), ('G', 7)])


def format_cases():
    vals = format_values()
    rnd = random.Random(5)
    for v in vals:
        for fmt, prec in FORMATS:
            sign = ''
            r = rnd.random()
            if r < 0.1:
                sign = '+'
            elif r < 0.15:
                sign = ' '
            yield v, fmt, prec, sign, 33
    for v in vals[::7]:
        for fmt, prec in (('g', 99), ('f', 16), ('e', 16), ('g', 16)):
            yield v, fmt, prec, '+', 19


PARSE_TEXTS = LITERALS + '''. e5 .e5 1. .5 1e 1e+ 1e- 1E5 1e+5 1e-5 1_000.5 1__0 _1 0000001 00.0001000
1.5e 12abc 1.2.3 1e5e6 1e999999999999 1e-999999999999 0e99999 123456789012345678901234567890
0.000000000000000000000000000000000000000000001 4294967296 4294967295000 429496727 429496728
4294967280 42949672.95 0.4294967295 1.000000000000000000001 9999999999999999999e-19
1e-46 2e-46 7e-46 8e-46 1.4e-45 1e39 3.4028236e38 3.4028235e38 3.4028235677973366e38
'''.split()


def parse_cases():
    rnd = random.Random(3)
    texts = list(PARSE_TEXTS)
    for _ in range(300):
        digits = ''.join(rnd.choice('0123456789') for _ in range(rnd.randint(1, 15)))
        point = rnd.randint(0, len(digits))
        text = digits[:point] + '.' + digits[point:]
        if rnd.random() < 0.6:
            text += 'e%d' % rnd.randint(-50, 40)
        texts.append(text)
    for t in texts:
        yield t, parse_float_internal(t)


def main():
    what = sys.argv[1] if len(sys.argv) > 1 else ''
    if what == 'format-cases':
        for v, fmt, prec, sign, size in format_cases():
            sign_code = {'': 0, '+': 43, ' ': 32}[sign]
            print('%08x %s %d %d %d %s' % (bits(v), fmt, prec, sign_code, size, format_float(v, fmt, prec, sign, size)))
    elif what == 'parse-cases':
        for t, r in parse_cases():
            print('%s %d %s' % ('null' if r is None else '%08x' % bits(r[0]), -1 if r is None else r[1], t))
    elif what == 'decimal-exp-cases':
        nums = [1.0, 3.0, 7.0, 0.1, 123456789.0, 4294967295.0, from_bits(1), from_bits(0x7fffff),
                from_bits(0x7f7fffff), from_bits(0x00800000), 1e-30, 1e30]
        for num in nums:
            num = f32(num)
            for k in range(-90, 91):
                print('%08x %d %08x' % (bits(num), k, bits(decimal_exp(num, k))))
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main()
