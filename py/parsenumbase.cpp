// py/parsenumbase.cpp: radix prefix detection for integer text.
#include "py/parsenumbase.h"

size_t om_parse_num_base(const char *str, size_t len, int *base) {
    if (len >= 2 && str[0] == '0') {
        char letter = static_cast<char>(str[1] | 0x20);
        int prefix_base = letter == 'x' ? 16 : letter == 'o' ? 8 : letter == 'b' ? 2 : 0;
        if (prefix_base != 0) {
            // A letter that disagrees with an explicit base is left to fail as a digit.
            if (*base == 0 || *base == prefix_base) {
                *base = prefix_base;
                return 2;
            }
            return 0;
        }
        if (*base == 0) {
            // "0" followed by anything but a prefix letter: only zeros may follow.
            *base = 1;
            return 0;
        }
    }
    if (*base == 0) {
        *base = 10;
    }
    return 0;
}
