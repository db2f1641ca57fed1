// py/mpz.cpp: the arbitrary-precision layer: sign-magnitude numbers of 16-bit
// digits with schoolbook addition, multiplication and Knuth's long division,
// two's-complement bitwise operations and shifts, and conversions to and from
// machine values, floats, bytes and text.
//
// Every _inpl operation may write into one of its operands: it reads what it
// needs before the destination is overwritten, and re-reads digit pointers
// after mpz_need_dig, which may move the destination's digits. Results are
// always normalised (no zero top digit, zero is non-negative).
#include "py/mpz.h"

#include <cstring>

#include "py/misc.h"
#include "supervisor/background_callback.h"

// Digit arrays hold no pointers, so the collector need not scan them.
static mpz_dig_t *dig_alloc(size_t n) {
    return static_cast<mpz_dig_t *>(m_malloc_without_collect(m_size_mul(n, sizeof(mpz_dig_t))));
}

static mpz_dig_t *dig_realloc(mpz_dig_t *dig, size_t n) {
    return static_cast<mpz_dig_t *>(m_realloc(dig, m_size_mul(n, sizeof(mpz_dig_t))));
}

// Number of leading zero bits of a non-zero digit within its 16 bits.
static unsigned dig_clz(mpz_dig_t d) {
    return static_cast<unsigned>(__builtin_clz(d)) - (32 - MPZ_DIG_SIZE);
}

// ---- Digit arrays -------------------------------------------------------------------

size_t mpn_remove_trailing_zeros(const mpz_dig_t *dig, size_t len) {
    while (len > 0 && dig[len - 1] == 0) {
        len--;
    }
    return len;
}

int mpn_cmp(const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    if (alen != blen) {
        return alen < blen ? -1 : 1;
    }
    for (size_t i = alen; i-- > 0;) {
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    return 0;
}

// The hot loops take two digits at a time as one 32-bit word (with 64-bit
// sums and products, which both processors form in a few instructions). A
// digit pair read as a word is little-endian on the board and the simulator
// alike; unaligned word access is fine on both.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "digit pairs are read as little-endian words");

static inline uint32_t load_pair(const mpz_dig_t *d) {
    uint32_t w;
    memcpy(&w, d, sizeof(w));
    return w;
}

static inline void store_pair(mpz_dig_t *d, uint32_t w) { memcpy(d, &w, sizeof(w)); }

size_t mpn_add(mpz_dig_t *r, const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    om_assert(alen >= blen);
    uint32_t carry = 0;
    size_t i = 0;
    for (; i + 2 <= blen; i += 2) {
        uint64_t sum = static_cast<uint64_t>(load_pair(a + i)) + load_pair(b + i) + carry;
        store_pair(r + i, static_cast<uint32_t>(sum));
        carry = static_cast<uint32_t>(sum >> 32);
    }
    for (; i < blen; i++) {
        carry += static_cast<uint32_t>(a[i]) + b[i];
        r[i] = static_cast<mpz_dig_t>(carry);
        carry >>= MPZ_DIG_SIZE;
    }
    for (; carry != 0 && i < alen; i++) {
        carry += a[i];
        r[i] = static_cast<mpz_dig_t>(carry);
        carry >>= MPZ_DIG_SIZE;
    }
    if (r != a) {
        memcpy(r + i, a + i, (alen - i) * sizeof(mpz_dig_t));
    }
    if (carry != 0) {
        r[alen++] = 1;
    }
    return alen;
}

size_t mpn_sub(mpz_dig_t *r, const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    om_assert(alen >= blen);
    uint32_t borrow = 0;
    size_t i = 0;
    for (; i + 2 <= blen; i += 2) {
        uint64_t diff = static_cast<uint64_t>(load_pair(a + i)) - load_pair(b + i) - borrow;
        store_pair(r + i, static_cast<uint32_t>(diff));
        borrow = static_cast<uint32_t>(diff >> 63);
    }
    // The borrow is now 0 or -1; the arithmetic shift carries it to the next digit.
    mpz_dbl_dig_signed_t b1 = -static_cast<mpz_dbl_dig_signed_t>(borrow);
    for (; i < blen; i++) {
        b1 += static_cast<mpz_dbl_dig_signed_t>(a[i]) - b[i];
        r[i] = static_cast<mpz_dig_t>(b1);
        b1 >>= MPZ_DIG_SIZE;
    }
    for (; b1 != 0 && i < alen; i++) {
        b1 += a[i];
        r[i] = static_cast<mpz_dig_t>(b1);
        b1 >>= MPZ_DIG_SIZE;
    }
    om_assert(b1 == 0);
    if (r != a) {
        memcpy(r + i, a + i, (alen - i) * sizeof(mpz_dig_t));
    }
    return mpn_remove_trailing_zeros(r, alen);
}

size_t mpn_shr(mpz_dig_t *r, const mpz_dig_t *a, size_t alen, size_t n) {
    size_t dn = n / MPZ_DIG_SIZE;
    unsigned bn = n % MPZ_DIG_SIZE;
    if (dn >= alen) {
        return 0;
    }
    size_t rlen = alen - dn;
    if (bn == 0) {
        memmove(r, a + dn, rlen * sizeof(mpz_dig_t));
    } else {
        // Ascending, so that r may be a: a[i + dn] is read before r[i] is written.
        for (size_t i = 0; i + 1 < rlen; i++) {
            mpz_dbl_dig_t pair = static_cast<mpz_dbl_dig_t>(a[i + dn + 1]) << MPZ_DIG_SIZE | a[i + dn];
            r[i] = static_cast<mpz_dig_t>(pair >> bn);
        }
        r[rlen - 1] = static_cast<mpz_dig_t>(a[alen - 1] >> bn);
    }
    return mpn_remove_trailing_zeros(r, rlen);
}

// Digits a product of alen- and blen-digit numbers is built in: the rows of
// the multiplication work in whole digit pairs, so each operand's length is
// rounded up to even.
static size_t mul_room(size_t alen, size_t blen) { return m_size_add(alen + (alen & 1), blen + (blen & 1)); }

// One row of the schoolbook product: row[] (+)= a * m for a 32-bit multiplier
// m, writing (alen rounded up to even) + 2 digits. The first row stores, later
// rows add to what the rows before left there.
template <bool FIRST>
static void mul_row(mpz_dig_t *row, const mpz_dig_t *a, size_t alen, uint32_t m) {
    // At most (2^32 - 1)^2 + 2 (2^32 - 1) = 2^64 - 1: fits 64 bits.
    uint64_t carry = 0;
    size_t i = 0;
    for (; i + 2 <= alen; i += 2) {
        uint64_t t = static_cast<uint64_t>(load_pair(a + i)) * m + carry;
        if (!FIRST) {
            t += load_pair(row + i);
        }
        store_pair(row + i, static_cast<uint32_t>(t));
        carry = t >> 32;
    }
    if (i < alen) {
        uint64_t t = static_cast<uint64_t>(a[i]) * m + carry;
        if (!FIRST) {
            t += load_pair(row + i);
        }
        store_pair(row + i, static_cast<uint32_t>(t));
        carry = t >> 32;
        i += 2;
    }
    store_pair(row + i, static_cast<uint32_t>(carry));
}

// r = a * b (schoolbook) into r, which has mul_room(alen, blen) digits and is
// distinct from both. The shorter operand drives the outer loop so that each
// row is as long as possible; background work runs after each row.
static size_t mpn_mul(mpz_dig_t *r, const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    if (alen < blen) {
        const mpz_dig_t *t = a;
        a = b;
        b = t;
        size_t tl = alen;
        alen = blen;
        blen = tl;
    }
    for (size_t j = 0; j < blen; j += 2) {
        uint32_t m = j + 1 < blen ? load_pair(b + j) : b[j];
        if (j == 0) {
            mul_row<true>(r, a, alen, m);
        } else {
            mul_row<false>(r + j, a, alen, m);
        }
        background_callback_run_all();
    }
    return mpn_remove_trailing_zeros(r, alen + blen);
}

// ---- Records ----------------------------------------------------------------------

void mpz_init_zero(mpz_t *z) {
    z->neg = 0;
    z->fixed_dig = 0;
    z->alloc = 0;
    z->len = 0;
    z->dig = nullptr;
}

void mpz_init_from_int(mpz_t *z, om_int_t value) {
    mpz_init_zero(z);
    mpz_set_from_int(z, value);
}

void mpz_init_fixed_from_int(mpz_t *z, mpz_dig_t *digits, size_t alloc, om_int_t value) {
    om_assert(alloc >= MPZ_NUM_DIG_FOR_INT);
    z->neg = 0;
    z->fixed_dig = 1;
    z->alloc = static_cast<uint32_t>(alloc);
    z->len = 0;
    z->dig = digits;
    mpz_set_from_int(z, value);
}

void mpz_deinit(mpz_t *z) {
    if (z != nullptr && !z->fixed_dig) {
        m_free(z->dig);
        z->dig = nullptr;
        z->alloc = 0;
        z->len = 0;
        z->neg = 0;
    }
}

mpz_t *mpz_clone(const mpz_t *src) {
    mpz_t *z = static_cast<mpz_t *>(m_malloc(sizeof(mpz_t)));
    mpz_init_zero(z);
    mpz_set(z, src);
    return z;
}

void mpz_free(mpz_t *z) {
    if (z != nullptr) {
        mpz_deinit(z);
        m_free(z);
    }
}

void mpz_need_dig(mpz_t *z, size_t n) {
    if (n < 2) {
        n = 2;
    }
    if (z->dig != nullptr && z->alloc >= n) {
        return;
    }
    om_assert(!z->fixed_dig);
    // alloc is a 30-bit field.
    if (n >= (size_t(1) << 30)) {
        m_malloc_fail(SIZE_MAX);
    }
    z->dig = z->dig == nullptr ? dig_alloc(n) : dig_realloc(z->dig, n);
    z->alloc = static_cast<uint32_t>(n);
}

size_t mpz_bit_length(const mpz_t *z) {
    if (z->len == 0) {
        return 0;
    }
    return z->len * MPZ_DIG_SIZE - dig_clz(z->dig[z->len - 1]);
}

// ---- Setting ------------------------------------------------------------------------

void mpz_set(mpz_t *dest, const mpz_t *src) {
    if (dest == src) {
        return;
    }
    mpz_need_dig(dest, src->len);
    memcpy(dest->dig, src->dig, src->len * sizeof(mpz_dig_t));
    dest->len = src->len;
    dest->neg = src->neg;
}

// Stores a magnitude of up to 64 bits.
static void set_magnitude(mpz_t *z, unsigned long long mag, bool neg) {
    size_t n = 0;
    while (mag != 0) {
        z->dig[n++] = static_cast<mpz_dig_t>(mag);
        mag >>= MPZ_DIG_SIZE;
    }
    z->len = n;
    z->neg = neg && n != 0;
}

void mpz_set_from_int(mpz_t *z, om_int_t value) {
    mpz_need_dig(z, MPZ_NUM_DIG_FOR_INT);
    // The magnitude in unsigned arithmetic, so that the most negative value works.
    om_uint_t mag = value < 0 ? 0u - static_cast<om_uint_t>(value) : static_cast<om_uint_t>(value);
    set_magnitude(z, mag, value < 0);
}

void mpz_set_from_ll(mpz_t *z, long long value, bool is_signed) {
    mpz_need_dig(z, MPZ_NUM_DIG_FOR_LL);
    unsigned long long u = static_cast<unsigned long long>(value);
    bool neg = is_signed && value < 0;
    set_magnitude(z, neg ? 0ull - u : u, neg);
}

void mpz_set_from_float(mpz_t *z, om_float_t value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    bool neg = (bits >> 31) != 0;
    int e = static_cast<int>((bits >> 23) & 0xff) - 127;
    uint32_t significand = (bits & 0x7fffff) | 0x800000;
    if (e < 0) {
        // |value| < 1, and never a negative zero.
        z->len = 0;
        z->neg = 0;
        return;
    }
    if (e < 23) {
        mpz_set_from_int(z, static_cast<om_int_t>(significand >> (23 - e)));
        z->neg = neg;
        return;
    }
    // value = significand * 2^(e - 23): whole zero digits, then the shifted significand.
    size_t zeros = static_cast<size_t>(e - 23) / MPZ_DIG_SIZE;
    unsigned shift = static_cast<unsigned>(e - 23) % MPZ_DIG_SIZE;
    size_t n = static_cast<size_t>(e + 16) / MPZ_DIG_SIZE;
    mpz_need_dig(z, n);
    memset(z->dig, 0, zeros * sizeof(mpz_dig_t));
    unsigned long long shifted = static_cast<unsigned long long>(significand) << shift;
    for (size_t i = zeros; i < n; i++) {
        z->dig[i] = static_cast<mpz_dig_t>(shifted);
        shifted >>= MPZ_DIG_SIZE;
    }
    z->len = mpn_remove_trailing_zeros(z->dig, n);
    z->neg = neg;
}

// Value of a digit character in bases up to 36, or 36 for anything else.
static unsigned char_digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<unsigned>(c - '0');
    }
    c = static_cast<char>(c | 0x20);
    if (c >= 'a' && c <= 'z') {
        return static_cast<unsigned>(c - 'a' + 10);
    }
    return 36;
}

// z = z * mul + add in place, with mul and add below 2^16; may append a digit.
static void mul_add_small(mpz_t *z, mpz_dbl_dig_t mul, mpz_dbl_dig_t add) {
    mpz_dbl_dig_t carry = add;
    mpz_dig_t *d = z->dig;
    for (size_t i = 0; i < z->len; i++) {
        carry += d[i] * mul;
        d[i] = static_cast<mpz_dig_t>(carry);
        carry >>= MPZ_DIG_SIZE;
    }
    if (carry != 0) {
        d[z->len++] = static_cast<mpz_dig_t>(carry);
    }
}

size_t mpz_set_from_str(mpz_t *z, const char *str, size_t len, bool neg, unsigned base) {
    om_assert(base >= 2 && base <= 36);
    // Each character adds at most log2(36) < 6 bits, so len / 2 + 1 digits always suffice.
    mpz_need_dig(z, len / 2 + 1);
    z->len = 0;
    // Digits are gathered into chunks whose multiplier base^k stays below 2^16,
    // so that one pass over the number takes several characters at once.
    mpz_dbl_dig_t chunk = 0;
    mpz_dbl_dig_t chunk_mul = 1;
    size_t i = 0;
    for (; i < len; i++) {
        char c = str[i];
        if (c == '_') {
            continue;
        }
        unsigned v = char_digit_value(c);
        if (v >= base) {
            break;
        }
        chunk = chunk * base + v;
        chunk_mul *= base;
        if (chunk_mul * base > MPZ_DIG_MASK) {
            mul_add_small(z, chunk_mul, chunk);
            chunk = 0;
            chunk_mul = 1;
        }
    }
    if (chunk_mul > 1) {
        mul_add_small(z, chunk_mul, chunk);
    }
    z->neg = neg && z->len != 0;
    return i;
}

void mpz_set_from_bytes(mpz_t *z, bool big_endian, size_t len, const uint8_t *buf) {
    size_t n = len / 2 + (len & 1);
    mpz_need_dig(z, n);
    // Bytes from the least significant end, two to a digit, low byte first.
    for (size_t i = 0; i < n; i++) {
        size_t lo = 2 * i;
        size_t hi = lo + 1;
        mpz_dbl_dig_t d = buf[big_endian ? len - 1 - lo : lo];
        if (hi < len) {
            d |= static_cast<mpz_dbl_dig_t>(buf[big_endian ? len - 1 - hi : hi]) << 8;
        }
        z->dig[i] = static_cast<mpz_dig_t>(d);
    }
    z->len = mpn_remove_trailing_zeros(z->dig, n);
    z->neg = 0;
}

// ---- Comparison and sign ----------------------------------------------------------

int mpz_cmp(const mpz_t *a, const mpz_t *b) {
    if (a->neg != b->neg) {
        return a->neg ? -1 : 1;
    }
    int c = mpn_cmp(a->dig, a->len, b->dig, b->len);
    return a->neg ? -c : c;
}

void mpz_abs_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    dest->neg = 0;
}

void mpz_neg_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    dest->neg = dest->len != 0 && !dest->neg;
}

// ---- Addition ----------------------------------------------------------------------

// dest = (-1)^lneg |lhs| + (-1)^rneg |rhs|.
static void add_signed(mpz_t *dest, const mpz_t *lhs, bool lneg, const mpz_t *rhs, bool rneg) {
    if (mpn_cmp(lhs->dig, lhs->len, rhs->dig, rhs->len) < 0) {
        const mpz_t *t = lhs;
        lhs = rhs;
        rhs = t;
        bool tn = lneg;
        lneg = rneg;
        rneg = tn;
    }
    size_t llen = lhs->len;
    size_t rlen = rhs->len;
    if (lneg == rneg) {
        mpz_need_dig(dest, llen + 1);
        dest->len = mpn_add(dest->dig, lhs->dig, llen, rhs->dig, rlen);
    } else {
        mpz_need_dig(dest, llen);
        dest->len = mpn_sub(dest->dig, lhs->dig, llen, rhs->dig, rlen);
    }
    dest->neg = lneg && dest->len != 0;
}

void mpz_add_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    add_signed(dest, lhs, lhs->neg, rhs, rhs->neg);
}

void mpz_sub_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    add_signed(dest, lhs, lhs->neg, rhs, rhs->len != 0 && !rhs->neg);
}

void mpz_not_inpl(mpz_t *dest, const mpz_t *z) {
    // ~x = -x - 1: a negative x gives |x| - 1, a non-negative one -(|x| + 1).
    static constexpr mpz_dig_t one_dig[1] = {1};
    const mpz_t one = {0, 1, 1, 1, const_cast<mpz_dig_t *>(one_dig)};
    bool neg = z->neg;
    add_signed(dest, z, false, &one, neg);
    dest->neg = !neg && dest->len != 0;
}

// ---- Bitwise operations ---------------------------------------------------------------

enum class bitwise_op_t { AND, OR, XOR };

// Each operand is read as an endless two's-complement digit sequence: a
// negative one as the complement of its magnitude plus one (the carry running
// upward), continued with 0xffff digits; a non-negative one continued with 0.
// A negative result is turned back into a magnitude the same way.
static void bitwise(mpz_t *dest, const mpz_t *a, const mpz_t *b, bitwise_op_t op) {
    if (a->len < b->len) {
        const mpz_t *t = a;
        a = b;
        b = t;
    }
    bool aneg = a->neg;
    bool bneg = b->neg;
    bool rneg = op == bitwise_op_t::AND ? (aneg && bneg) : op == bitwise_op_t::OR ? (aneg || bneg) : (aneg != bneg);
    size_t n = a->len;
    size_t blen = b->len;
    mpz_need_dig(dest, n + (aneg || bneg ? 1 : 0));
    const mpz_dig_t *ad = a->dig;
    const mpz_dig_t *bd = b->dig;
    mpz_dig_t *rd = dest->dig;
    mpz_dbl_dig_t amask = aneg ? MPZ_DIG_MASK : 0, acarry = aneg;
    mpz_dbl_dig_t bmask = bneg ? MPZ_DIG_MASK : 0, bcarry = bneg;
    mpz_dbl_dig_t rmask = rneg ? MPZ_DIG_MASK : 0, rcarry = rneg;
    for (size_t i = 0; i < n; i++) {
        acarry += ad[i] ^ amask;
        bcarry += (i < blen ? bd[i] : 0) ^ bmask;
        mpz_dbl_dig_t x = acarry & MPZ_DIG_MASK;
        mpz_dbl_dig_t y = bcarry & MPZ_DIG_MASK;
        acarry >>= MPZ_DIG_SIZE;
        bcarry >>= MPZ_DIG_SIZE;
        mpz_dbl_dig_t r = op == bitwise_op_t::AND ? (x & y) : op == bitwise_op_t::OR ? (x | y) : (x ^ y);
        rcarry += r ^ rmask;
        rd[i] = static_cast<mpz_dig_t>(rcarry);
        rcarry >>= MPZ_DIG_SIZE;
    }
    if (rneg && rcarry != 0) {
        rd[n++] = 1;
    }
    dest->len = mpn_remove_trailing_zeros(rd, n);
    dest->neg = rneg && dest->len != 0;
}

void mpz_and_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) { bitwise(dest, lhs, rhs, bitwise_op_t::AND); }
void mpz_or_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) { bitwise(dest, lhs, rhs, bitwise_op_t::OR); }
void mpz_xor_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) { bitwise(dest, lhs, rhs, bitwise_op_t::XOR); }

// ---- Shifts ---------------------------------------------------------------------------

void mpz_shl_inpl(mpz_t *dest, const mpz_t *lhs, size_t bits) {
    if (bits == 0 || lhs->len == 0) {
        mpz_set(dest, lhs);
        return;
    }
    size_t dn = bits / MPZ_DIG_SIZE;
    unsigned bn = bits % MPZ_DIG_SIZE;
    size_t len = lhs->len;
    bool neg = lhs->neg;
    size_t rlen = m_size_add(len + (bn != 0), dn);
    mpz_need_dig(dest, rlen);
    const mpz_dig_t *s = lhs->dig;
    mpz_dig_t *d = dest->dig;
    // Descending, so that dest may be lhs: each digit is read before it is overwritten.
    if (bn == 0) {
        memmove(d + dn, s, len * sizeof(mpz_dig_t));
    } else {
        d[len + dn] = static_cast<mpz_dig_t>(s[len - 1] >> (MPZ_DIG_SIZE - bn));
        for (size_t i = len - 1; i > 0; i--) {
            mpz_dbl_dig_t pair = static_cast<mpz_dbl_dig_t>(s[i]) << MPZ_DIG_SIZE | s[i - 1];
            d[i + dn] = static_cast<mpz_dig_t>(pair >> (MPZ_DIG_SIZE - bn));
        }
        d[dn] = static_cast<mpz_dig_t>(s[0] << bn);
    }
    memset(d, 0, dn * sizeof(mpz_dig_t));
    dest->len = mpn_remove_trailing_zeros(d, rlen);
    dest->neg = neg;
}

void mpz_shr_inpl(mpz_t *dest, const mpz_t *lhs, size_t bits) {
    if (bits == 0 || lhs->len == 0) {
        mpz_set(dest, lhs);
        return;
    }
    size_t dn = bits / MPZ_DIG_SIZE;
    unsigned bn = bits % MPZ_DIG_SIZE;
    size_t len = lhs->len;
    bool neg = lhs->neg;
    // A negative value rounds toward minus infinity: one more in magnitude when
    // any 1 bit is shifted out. Decided before dest (maybe lhs) is written.
    bool round_up = false;
    if (neg) {
        for (size_t i = 0; i < dn && i < len && !round_up; i++) {
            round_up = lhs->dig[i] != 0;
        }
        if (!round_up && dn < len) {
            round_up = (lhs->dig[dn] & ((1u << bn) - 1)) != 0;
        }
    }
    size_t rlen = dn < len ? len - dn : 0;
    mpz_need_dig(dest, rlen + 1);
    dest->len = mpn_shr(dest->dig, lhs->dig, len, bits);
    if (round_up) {
        static constexpr mpz_dig_t one_dig[1] = {1};
        dest->len = mpn_add(dest->dig, dest->dig, dest->len, one_dig, dest->len == 0 ? 0 : 1);
        if (dest->len == 0) {
            dest->dig[0] = 1;
            dest->len = 1;
        }
    }
    dest->neg = neg && dest->len != 0;
}

// ---- Multiplication and power ---------------------------------------------------------

void mpz_mul_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    if (lhs->len == 0 || rhs->len == 0) {
        mpz_set_from_int(dest, 0);
        return;
    }
    bool neg = lhs->neg != rhs->neg;
    size_t room = mul_room(lhs->len, rhs->len);
    if (dest == lhs || dest == rhs) {
        // The product is built in fresh digits, which then replace dest's.
        om_assert(!dest->fixed_dig);
        mpz_dig_t *d = dig_alloc(room);
        size_t len = mpn_mul(d, lhs->dig, lhs->len, rhs->dig, rhs->len);
        m_free(dest->dig);
        dest->dig = d;
        dest->alloc = static_cast<uint32_t>(room);
        dest->len = len;
    } else {
        mpz_need_dig(dest, room);
        dest->len = mpn_mul(dest->dig, lhs->dig, lhs->len, rhs->dig, rhs->len);
    }
    dest->neg = neg;
}

void mpz_pow_inpl(mpz_t *dest, const mpz_t *base, const mpz_t *exp) {
    om_assert(!exp->neg);
    if (exp->len == 0) {
        mpz_set_from_int(dest, 1);
        return;
    }
    if (base->len == 0) {
        mpz_set_from_int(dest, 0);
        return;
    }
    // Right-to-left binary exponentiation on copies, so that dest may be an operand.
    mpz_t b, e, r;
    mpz_init_zero(&b);
    mpz_init_zero(&e);
    mpz_init_from_int(&r, 1);
    mpz_set(&b, base);
    mpz_set(&e, exp);
    for (;;) {
        if (mpz_is_odd(&e)) {
            mpz_mul_inpl(&r, &r, &b);
        }
        mpz_shr_inpl(&e, &e, 1);
        if (e.len == 0) {
            break;
        }
        mpz_mul_inpl(&b, &b, &b);
    }
    mpz_set(dest, &r);
    mpz_deinit(&b);
    mpz_deinit(&e);
    mpz_deinit(&r);
}

// ---- Division -----------------------------------------------------------------------

// Divides the magnitude (u, ulen) by the single digit d: quotient into q
// (room for ulen digits), returns the remainder.
static mpz_dbl_dig_t divmod_one_digit(mpz_dig_t *q, const mpz_dig_t *u, size_t ulen, mpz_dbl_dig_t d) {
    mpz_dbl_dig_t r = 0;
    for (size_t i = ulen; i-- > 0;) {
        r = r << MPZ_DIG_SIZE | u[i];
        q[i] = static_cast<mpz_dig_t>(r / d);
        r %= d;
    }
    return r;
}

// Knuth's Algorithm D on magnitudes. On entry u (room for ulen + 1 digits)
// holds the dividend and v (vlen >= 2 digits, not modified) the divisor, with
// ulen >= vlen. On return q (room for ulen - vlen + 1 digits) holds the
// quotient and u[0..vlen) the remainder; neither is normalised.
//
// The quotient digits are estimated from the top digits of u and v as they
// would be after the normalising shift s (which makes v's top digit >= 2^15),
// formed on the fly; a quotient digit does not change when both are scaled,
// so the subtractions work on u and v as they are and the remainder needs no
// shifting back.
static void divmod_knuth(mpz_dig_t *q, mpz_dig_t *u, size_t ulen, const mpz_dig_t *v, size_t vlen) {
    const unsigned s = dig_clz(v[vlen - 1]);
    // Digit i of x << s, for i >= 1.
    auto shifted = [s](const mpz_dig_t *x, size_t i) -> mpz_dbl_dig_t {
        mpz_dbl_dig_t pair = static_cast<mpz_dbl_dig_t>(x[i]) << MPZ_DIG_SIZE | x[i - 1];
        return (pair >> (MPZ_DIG_SIZE - s)) & MPZ_DIG_MASK;
    };
    const mpz_dbl_dig_t v1 = shifted(v, vlen - 1);
    const mpz_dbl_dig_t v2 = vlen > 2 ? shifted(v, vlen - 2) : (static_cast<mpz_dbl_dig_t>(v[0]) << s) & MPZ_DIG_MASK;
    u[ulen] = 0;
    for (size_t j = ulen - vlen + 1; j-- > 0;) {
        mpz_dig_t *w = u + j;  // the window w[0..vlen] being divided
        // Its top three digits after the shift; the window's digits above
        // vlen are already zero, so nothing shifts in from above.
        mpz_dbl_dig_t w0 = shifted(w, vlen);
        mpz_dbl_dig_t w1 = shifted(w, vlen - 1);
        mpz_dbl_dig_t w2 = j + vlen >= 3 ? shifted(u, j + vlen - 2) : (static_cast<mpz_dbl_dig_t>(w[vlen - 2]) << s) & MPZ_DIG_MASK;
        mpz_dbl_dig_t top = w0 << MPZ_DIG_SIZE | w1;
        // The estimate can exceed a digit when w0 == v1: clamp it. With a
        // normalised divisor it is then at most two too large.
        mpz_dbl_dig_t qhat = top / v1;
        mpz_dbl_dig_t rhat = top % v1;
        if (qhat > MPZ_DIG_MASK) {
            qhat = MPZ_DIG_MASK;
            rhat = top - qhat * v1;
        }
        // Refine with the second divisor digit; this leaves at most one too many.
        while (rhat <= MPZ_DIG_MASK && qhat * v2 > (rhat << MPZ_DIG_SIZE | w2)) {
            qhat--;
            rhat += v1;
        }
        // w -= qhat * v. The product digit plus carry stays below 2^32 since
        // qhat <= 0xffff; the borrow is 0 or -1.
        mpz_dbl_dig_t carry = 0;
        mpz_dbl_dig_signed_t borrow = 0;
        for (size_t i = 0; i < vlen; i++) {
            mpz_dbl_dig_t p = qhat * v[i] + carry;
            carry = p >> MPZ_DIG_SIZE;
            borrow += static_cast<mpz_dbl_dig_signed_t>(w[i]) - static_cast<mpz_dbl_dig_signed_t>(p & MPZ_DIG_MASK);
            w[i] = static_cast<mpz_dig_t>(borrow);
            borrow >>= MPZ_DIG_SIZE;
        }
        mpz_dbl_dig_signed_t t = static_cast<mpz_dbl_dig_signed_t>(w[vlen]) - static_cast<mpz_dbl_dig_signed_t>(carry) + borrow;
        w[vlen] = static_cast<mpz_dig_t>(t);
        // While the window is negative the estimate was too large: add v back.
        while (t < 0) {
            qhat--;
            mpz_dbl_dig_t c = 0;
            for (size_t i = 0; i < vlen; i++) {
                c += static_cast<mpz_dbl_dig_t>(w[i]) + v[i];
                w[i] = static_cast<mpz_dig_t>(c);
                c >>= MPZ_DIG_SIZE;
            }
            t += static_cast<mpz_dbl_dig_signed_t>(c);
            w[vlen] = static_cast<mpz_dig_t>(t);
        }
        q[j] = static_cast<mpz_dig_t>(qhat);
    }
}

void mpz_divmod_inpl(mpz_t *quo, mpz_t *rem, const mpz_t *lhs, const mpz_t *rhs) {
    om_assert(rhs->len != 0);
    om_assert(quo != rem && quo != lhs && quo != rhs && rem != lhs && rem != rhs);
    size_t ulen = lhs->len;
    size_t vlen = rhs->len;
    // The remainder may take rhs's length in the floor fix-up below.
    mpz_need_dig(quo, ulen + 1);
    mpz_need_dig(rem, (ulen > vlen ? ulen : vlen) + 1);
    int c = mpn_cmp(lhs->dig, ulen, rhs->dig, vlen);
    if (c <= 0) {
        // |lhs| <= |rhs|: quotient 1 with remainder 0, or quotient 0 with remainder |lhs|.
        quo->len = c == 0;
        quo->dig[0] = 1;
        rem->len = c == 0 ? 0 : ulen;
        memcpy(rem->dig, lhs->dig, ulen * sizeof(mpz_dig_t));
    } else if (vlen == 1) {
        rem->dig[0] = static_cast<mpz_dig_t>(divmod_one_digit(quo->dig, lhs->dig, ulen, rhs->dig[0]));
        rem->len = rem->dig[0] != 0;
        quo->len = mpn_remove_trailing_zeros(quo->dig, ulen);
    } else {
        memcpy(rem->dig, lhs->dig, ulen * sizeof(mpz_dig_t));
        divmod_knuth(quo->dig, rem->dig, ulen, rhs->dig, vlen);
        quo->len = mpn_remove_trailing_zeros(quo->dig, ulen - vlen + 1);
        rem->len = mpn_remove_trailing_zeros(rem->dig, vlen);
    }
    // Floor semantics: with signs that differ and a non-zero remainder the
    // quotient moves one further from zero and the remainder becomes
    // |rhs| - |rem|, taking rhs's sign.
    bool signs_differ = lhs->neg != rhs->neg;
    if (signs_differ && rem->len != 0) {
        static constexpr mpz_dig_t one_dig[1] = {1};
        quo->len = mpn_add(quo->dig, quo->dig, quo->len, one_dig, quo->len == 0 ? 0 : 1);
        if (quo->len == 0) {
            quo->dig[0] = 1;
            quo->len = 1;
        }
        // |rem| < |rhs|, and rem has room for vlen digits.
        mpz_dig_t *r = rem->dig;
        size_t rl = rem->len;
        mpz_dbl_dig_signed_t borrow = 0;
        for (size_t i = 0; i < vlen; i++) {
            borrow += static_cast<mpz_dbl_dig_signed_t>(rhs->dig[i]) - (i < rl ? r[i] : 0);
            r[i] = static_cast<mpz_dig_t>(borrow);
            borrow >>= MPZ_DIG_SIZE;
        }
        rem->len = mpn_remove_trailing_zeros(r, vlen);
        rem->neg = rhs->neg;
    } else {
        rem->neg = lhs->neg && rem->len != 0;
    }
    quo->neg = signs_differ && quo->len != 0;
}

// ---- Conversions out --------------------------------------------------------------------

om_int_t mpz_hash(const mpz_t *z) {
    om_uint_t h = 0;
    for (size_t i = z->len; i-- > 0;) {
        h = h << MPZ_DIG_SIZE | z->dig[i];
    }
    return static_cast<om_int_t>(z->neg ? 0u - h : h);
}

bool mpz_as_int_checked(const mpz_t *z, om_int_t *value) {
    om_uint_t v = 0;
    for (size_t i = z->len; i-- > 0;) {
        if (v >= 0x8000) {
            return false;
        }
        v = v << MPZ_DIG_SIZE | z->dig[i];
    }
    *value = static_cast<om_int_t>(z->neg ? 0u - v : v);
    return true;
}

om_float_t mpz_as_float(const mpz_t *z) {
    om_float_t v = 0;
    for (size_t i = z->len; i-- > 0;) {
        v = v * 65536.0f + static_cast<om_float_t>(z->dig[i]);
    }
    return z->neg ? -v : v;
}

bool mpz_as_bytes(const mpz_t *z, bool big_endian, bool as_signed, size_t len, uint8_t *buf) {
    bool neg = z->neg;
    uint8_t fill = neg ? 0xff : 0;
    mpz_dbl_dig_t mask = neg ? 0xff : 0;
    mpz_dbl_dig_t carry = neg;
    bool ok = true;
    size_t written = 0;
    uint8_t last = 0;
    for (size_t i = 0; i < z->len; i++) {
        mpz_dbl_dig_t d = z->dig[i];
        for (unsigned k = 0; k < 2; k++, d >>= 8) {
            carry += (d & 0xff) ^ mask;
            uint8_t byte = static_cast<uint8_t>(carry);
            carry >>= 8;
            if (written < len) {
                buf[big_endian ? len - 1 - written : written] = byte;
                last = byte;
                written++;
            } else if (byte != fill) {
                ok = false;
            }
        }
    }
    if (written < len) {
        for (size_t k = written; k < len; k++) {
            buf[big_endian ? len - 1 - k : k] = fill;
        }
    } else if (as_signed && (len == 0 ? neg : ((last & 0x80) != 0) != neg)) {
        // The top bit written must carry the sign; no bytes at all hold no sign.
        ok = false;
    }
    return ok;
}

size_t mpz_as_str_inpl(const mpz_t *z, unsigned base, const char *prefix, char base_char, char comma,
                       char *out) {
    om_assert(base >= 2 && base <= 32);
    size_t prefix_len = prefix != nullptr ? strlen(prefix) : 0;
    if (z->len == 0) {
        if (prefix_len != 0) {
            memcpy(out, prefix, prefix_len);
        }
        out[prefix_len] = '0';
        out[prefix_len + 1] = '\0';
        return prefix_len + 1;
    }
    // Divide a copy by base^k, the largest power below 2^16, and write the k
    // text digits of each remainder: fewer passes over the number, same text.
    unsigned k = 1;
    mpz_dbl_dig_t chunk_div = base;
    while (chunk_div * base <= MPZ_DIG_MASK) {
        chunk_div *= base;
        k++;
    }
    mpz_dig_t *copy = dig_alloc(z->len);
    memcpy(copy, z->dig, z->len * sizeof(mpz_dig_t));
    size_t len = z->len;
    unsigned group = base == 10 ? 3 : 4;
    char *s = out;
    size_t digits = 0;
    while (len != 0) {
        mpz_dbl_dig_t r = divmod_one_digit(copy, copy, len, chunk_div);
        len = mpn_remove_trailing_zeros(copy, len);
        for (unsigned i = 0; i < k && (len != 0 || r != 0); i++) {
            if (comma != 0 && digits != 0 && digits % group == 0) {
                *s++ = comma;
            }
            unsigned d = r % base;
            r /= base;
            *s++ = static_cast<char>(d < 10 ? '0' + d : base_char + d - 10);
            digits++;
        }
    }
    m_free(copy);
    for (size_t i = prefix_len; i-- > 0;) {
        *s++ = prefix[i];
    }
    if (z->neg) {
        *s++ = '-';
    }
    size_t n = static_cast<size_t>(s - out);
    for (size_t i = 0, j = n - 1; i < j; i++, j--) {
        char t = out[i];
        out[i] = out[j];
        out[j] = t;
    }
    out[n] = '\0';
    return n;
}
