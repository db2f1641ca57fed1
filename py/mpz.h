// py/mpz.h: mpz_t, the arbitrary-precision integer behind heap ints: a sign
// and a magnitude of 16-bit digits, least significant first, and the digit-
// array helpers (mpn_*) beneath it.
//
// Invariants after every operation: the top digit dig[len-1] is non-zero, a
// zero value has len 0 and neg 0, and alloc >= len. A fixed_dig number lends
// a caller's buffer (usually on the stack) and is never grown, freed or
// written by an _inpl operation.
//
// 16-bit digits keep every digit product plus carry inside one 32-bit word.
// The hottest loops (sums, products) take digit pairs as 32-bit words with
// 32 x 32 -> 64-bit products, one instruction on the Cortex-M85. Digit arrays
// come from the collected heap, as large as asked (at least two digits; a
// product's room is rounded up to whole digit pairs); the layer frees only its
// own temporaries.
#pragma once

#include "py/config.h"

typedef uint16_t mpz_dig_t;
typedef uint32_t mpz_dbl_dig_t;
typedef int32_t mpz_dbl_dig_signed_t;
constexpr unsigned MPZ_DIG_SIZE = 16;
constexpr mpz_dbl_dig_t MPZ_DIG_MASK = 0xffff;

// Digits a machine int needs: enough for 2^31 in magnitude.
constexpr size_t MPZ_NUM_DIG_FOR_INT = 2;
// Digits a 64-bit value needs.
constexpr size_t MPZ_NUM_DIG_FOR_LL = 4;

struct mpz_t {
    uint32_t neg : 1;
    uint32_t fixed_dig : 1;
    uint32_t alloc : 30;
    size_t len;
    mpz_dig_t *dig;
};

// ---- Digit arrays ---------------------------------------------------------------
// Each returns the length of its result with trailing zero digits removed.

size_t mpn_remove_trailing_zeros(const mpz_dig_t *dig, size_t len);
// -1, 0 or 1 as the magnitude (a, alen) is below, equal to or above (b, blen).
int mpn_cmp(const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen);
// r = a + b with alen >= blen; r has room for alen + 1 digits and may be a.
size_t mpn_add(mpz_dig_t *r, const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen);
// r = a - b with |a| >= |b| (so alen >= blen); r has room for alen digits and may be a.
size_t mpn_sub(mpz_dig_t *r, const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen);
// r = a >> n bits; r has room for alen digits and may be a.
size_t mpn_shr(mpz_dig_t *r, const mpz_dig_t *a, size_t alen, size_t n);

// ---- Numbers --------------------------------------------------------------------

void mpz_init_zero(mpz_t *z);
void mpz_init_from_int(mpz_t *z, om_int_t value);
// Lends `digits` (room for `alloc` >= 2 digits) to z and stores value in it.
void mpz_init_fixed_from_int(mpz_t *z, mpz_dig_t *digits, size_t alloc, om_int_t value);
// Frees the digits unless they are fixed.
void mpz_deinit(mpz_t *z);
// A new heap record holding a copy of src; mpz_free releases record and digits.
mpz_t *mpz_clone(const mpz_t *src);
void mpz_free(mpz_t *z);
// Makes room for at least n digits (never fewer than 2), reallocating to exactly that.
void mpz_need_dig(mpz_t *z, size_t n);

inline bool mpz_is_zero(const mpz_t *z) { return z->len == 0; }
inline bool mpz_is_neg(const mpz_t *z) { return z->neg != 0; }
inline bool mpz_is_odd(const mpz_t *z) { return z->len > 0 && (z->dig[0] & 1) != 0; }
// Number of bits of the magnitude; 0 for zero.
size_t mpz_bit_length(const mpz_t *z);

void mpz_set(mpz_t *dest, const mpz_t *src);
void mpz_set_from_int(mpz_t *z, om_int_t value);
void mpz_set_from_ll(mpz_t *z, long long value, bool is_signed);
// Exact integer part of a finite float (callers rule out NaN and infinities).
void mpz_set_from_float(mpz_t *z, om_float_t value);
// Digits of `base` (2..36) with '_' skipped; stops at the first other
// character. Returns the number of characters consumed.
size_t mpz_set_from_str(mpz_t *z, const char *str, size_t len, bool neg, unsigned base);
void mpz_set_from_bytes(mpz_t *z, bool big_endian, size_t len, const uint8_t *buf);

int mpz_cmp(const mpz_t *a, const mpz_t *b);

void mpz_abs_inpl(mpz_t *dest, const mpz_t *z);
void mpz_neg_inpl(mpz_t *dest, const mpz_t *z);
void mpz_not_inpl(mpz_t *dest, const mpz_t *z);
void mpz_shl_inpl(mpz_t *dest, const mpz_t *lhs, size_t bits);
void mpz_shr_inpl(mpz_t *dest, const mpz_t *lhs, size_t bits);
void mpz_add_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_sub_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_and_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_or_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_xor_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_mul_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
// dest = base ** exp for a non-negative exp.
void mpz_pow_inpl(mpz_t *dest, const mpz_t *base, const mpz_t *exp);
// Floor division: quo = lhs // rhs and rem = lhs % rhs (rem has rhs's sign).
// rhs must be non-zero; quo and rem must be distinct from each other and
// from the operands.
void mpz_divmod_inpl(mpz_t *quo, mpz_t *rem, const mpz_t *lhs, const mpz_t *rhs);

// Low 32 bits of the magnitude, negated for a negative number.
om_int_t mpz_hash(const mpz_t *z);
// False when the magnitude is 2^31 or more.
bool mpz_as_int_checked(const mpz_t *z, om_int_t *value);
om_float_t mpz_as_float(const mpz_t *z);
// Two's-complement bytes of the value into buf[0..len). False when bytes
// that did not fit were not all sign bits (see the definition).
bool mpz_as_bytes(const mpz_t *z, bool big_endian, bool as_signed, size_t len, uint8_t *buf);
// Text of z in `base` (2..32) into `out`, which the caller sized with
// om_int_format_size; `comma` (0 for none) separates groups of three digits
// in base 10 and four otherwise. Returns the length (without the NUL).
size_t mpz_as_str_inpl(const mpz_t *z, unsigned base, const char *prefix, char base_char, char comma,
                       char *out);
