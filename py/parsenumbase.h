// py/parsenumbase.h: the radix prefix of integer text ("0x", "0o", "0b").
#pragma once

#include "py/config.h"

// Looks at the start of `str` (len bytes) for a prefix that agrees with
// *base (0 meaning any) and returns the number of characters to skip. Sets
// *base to 16, 8 or 2 for a prefix; with *base 0 and no prefix, to 10, or to
// 1 after a leading zero so that only zeros may follow it.
size_t om_parse_num_base(const char *str, size_t len, int *base);
