// py/print.cpp: the formatter: padding (from constant runs of spaces and
// zeros, or continuing a digit grouping), integer and float fields, and the
// printf-like om_vprintf with %q (interned strings) and %S (stored messages).
#include "py/print.h"

#include <cstring>

#include "py/misc.h"
#include "py/objint.h"
#include "py/runtime.h"

// The float formatter (py/formatfloat).
int om_format_float(om_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign);

// PAD_SIZE must equal the length of both runs. emit_repeated passes up to PAD_SIZE bytes of a run
// to the sink, so a larger value would read past the literal.
static const char pad_spaces[] = "                ";
static const char pad_zeros[] = "0000000000000000";
constexpr int PAD_SIZE = 16;

// Unlike om_print_strn this applies no padding. An empty string never reaches the sink, and the
// return value is the byte count.
int om_print_str(const om_print_t *print, const char *str) {
    size_t len = strlen(str);
    if (len > 0) {
        print->print_strn(print->data, str, len);
    }
    return static_cast<int>(len);
}

// Sends the run in pieces of at most PAD_SIZE, so n = 37 gives calls of 16, 16 and 5. A zero or
// negative n prints nothing, which lets callers pass a padding amount unchecked.
static void emit_repeated(const om_print_t *print, const char *run, int n) {
    while (n > 0) {
        int piece = n < PAD_SIZE ? n : PAD_SIZE;
        print->print_strn(print->data, run, piece);
        n -= piece;
    }
}

static void emit_fill(const om_print_t *print, char fill, int n) {
    // A fill of 0 means spaces, so callers in this file pass 0 when they have no fill character to
    // choose.
    if (fill == ' ' || fill == '\0') {
        emit_repeated(print, pad_spaces, n);
    } else if (fill == '0') {
        emit_repeated(print, pad_zeros, n);
    } else {
        // Other fill characters have no constant run to draw on, so they go to the sink one byte
        // at a time.
        for (int i = 0; i < n; i++) {
            print->print_strn(print->data, &fill, 1);
        }
    }
}

// Zero padding that continues a digit grouping: the field's characters at
// distance k from its right end hold the separator when (k + 1) is a multiple of
// group + 1. `from` and `to` are such distances (from > to), exclusive of `to`.
static void emit_grouped_zeros(const om_print_t *print, char sep, int group, int from, int to) {
    // A piece is flushed after `group` characters, and the group is 3 or 4 here, so eight bytes
    // are enough.
    char piece[8];
    int n = 0;
    for (int k = from - 1; k >= to; k--) {
        // For "1,234" widened to 9, k runs from 8 down to 5 and gives '0', ',', '0', '0'. Only k =
        // 7 yields the separator, because 8 is a multiple of 4, and the result reads "0,001,234".
        piece[n++] = (k + 1) % (group + 1) == 0 ? sep : '0';
        if (n == group || k == to) {
            print->print_strn(print->data, piece, n);
            n = 0;
        }
    }
}

// Pads the text to at least `width` characters and returns how many were printed, padding
// included. Text longer than the width is printed whole, since a negative pad leaves both sides at
// 0.
int om_print_strn(const om_print_t *print, const char *str, size_t len, unsigned flags, char fill, int width) {
    int pad = width - static_cast<int>(len);
    char sep = static_cast<char>((flags >> PRINT_SEPARATOR_SHIFT) & 0xff);
    int left = 0;
    int right = 0;
    if (pad > 0) {
        if (flags & PRINT_FLAG_CENTRE) {
            // When the padding is odd the extra character goes to the right: a pad of 5 splits
            // into 2 and 3.
            left = pad > 1 ? pad / 2 : 0;
            right = pad - left;
        } else if (flags & PRINT_FLAG_LEFT) {
            right = pad;
        } else {
            left = pad;
        }
    }
    // Grouping is continued only into zeros on the left. Other fills, and padding on the right,
    // are plain repeats.
    if (fill == '0' && sep != 0 && left > 0) {
        int group = (flags & PRINT_FLAG_SEP_GROUP_4) ? 4 : 3;
        int field = static_cast<int>(len) + left;
        // With "1,234" and width 8 the field would begin with ','. It grows to 9 and prints
        // "0,001,234", so the result can be one character wider than asked, and the return value
        // counts it.
        if (field % (group + 1) == 0) {
            // The field would start with a separator: one more zero instead.
            field++;
            left++;
        }
        emit_grouped_zeros(print, sep, group, field, static_cast<int>(len));
    } else {
        emit_fill(print, fill, left);
    }
    if (len > 0) {
        print->print_strn(print->data, str, len);
    }
    emit_fill(print, fill, right);
    return left + static_cast<int>(len) + right;
}

// ---- Integers ---------------------------------------------------------------------

int om_print_om_int(const om_print_t *print, om_obj_t x, unsigned base, int base_char, unsigned flags, char fill,
                    int width, int prec) {
    om_assert(base == 2 || base == 8 || base == 10 || base == 16);
    // The sign test and the formatter below expect a small int or an om_type_int object, so any
    // other object is turned into an integer first.
    if (!om_obj_is_small_int(x) && !om_obj_is_type(x, &om_type_int)) {
        x = om_obj_new_int(om_obj_get_int(x));
    }
    // With right-aligned zero fill, width and precision both ask for leading zeros, so the larger
    // one becomes the width. Clearing prec keeps the separate precision path below from running:
    // width 5 with precision 8 becomes width 8.
    if (!(flags & (PRINT_FLAG_LEFT | PRINT_FLAG_CENTRE)) && fill == '0') {
        if (prec > width) {
            width = prec;
        }
        prec = 0;
    }
    // Holds at most a sign, '0' and a radix letter. The zeroed fourth byte terminates it, as it
    // may be passed on as a C string.
    char prefix[4] = {};
    char *pp = prefix;
    // A negative number gets no sign here, because the formatter writes the '-' itself.
    bool negative = om_obj_is_small_int(x) ? om_obj_small_int_value(x) < 0 : om_obj_int_sign(x) < 0;
    if (!negative) {
        if (flags & PRINT_FLAG_PLUS) {
            *pp++ = '+';
        } else if (flags & PRINT_FLAG_SPACE) {
            *pp++ = ' ';
        }
    }
    // The letters are offsets from base_char: 'a' + 1 is 'b', 'a' + 14 is 'o' and 'a' + 23 is 'x'.
    // An 'A' gives the capitals in the same way.
    if (flags & PRINT_FLAG_RADIX_PREFIX) {
        if (base == 2) {
            *pp++ = '0';
            *pp++ = static_cast<char>(base_char + 1);
        } else if (base == 8) {
            *pp++ = '0';
            if (flags & PRINT_FLAG_OCTAL_O) {
                *pp++ = static_cast<char>(base_char + 14);
            }
        } else if (base == 16) {
            *pp++ = '0';
            *pp++ = static_cast<char>(base_char + 23);
        }
    }
    int prefix_len = static_cast<int>(pp - prefix);
    // Precision zeros belong between the sign or prefix and the digits, so those have to be
    // printed apart from the digits.
    if (prec > 1) {
        flags |= PRINT_FLAG_ZERO_AFTER_SIGN;
    }
    char stack_buf[16];
    // The formatter may point buf at a larger block when the digits do not fit. The comparison
    // with stack_buf at the end decides whether there is something to free.
    char *buf = stack_buf;
    size_t buf_size = sizeof(stack_buf);
    size_t fmt_size = 0;
    char comma = static_cast<char>((flags >> PRINT_SEPARATOR_SHIFT) & 0xff);
    char sign = 0;
    char *str;
    if (flags & PRINT_FLAG_ZERO_AFTER_SIGN) {
        str = om_obj_int_formatted(&buf, &buf_size, &fmt_size, x, base, nullptr, static_cast<char>(base_char), comma);
        // The '-' is taken off the digits so that zeros can follow it. str then points one past
        // the start of the text, so the block must be freed through buf.
        if (*str == '-') {
            sign = *str++;
            fmt_size--;
        }
    } else {
        str = om_obj_int_formatted(&buf, &buf_size, &fmt_size, x, base, prefix, static_cast<char>(base_char), comma);
    }
    int spaces_before = 0;
    int spaces_after = 0;
    bool digits_to_prec = prec > 1;
    // Splits the field into outer spaces and inner zeros. For -42 with width 8 and precision 5,
    // own is 5 + 1 = 6, so two spaces go in front, and the digits are then zero-filled to 5: "
    // -00042".
    if (digits_to_prec) {
        int own = static_cast<int>(fmt_size) > prec ? static_cast<int>(fmt_size) : prec;
        own += sign != 0;
        if (flags & PRINT_FLAG_ZERO_AFTER_SIGN) {
            own += prefix_len;
        }
        if (own < width) {
            if (flags & PRINT_FLAG_LEFT) {
                spaces_after = width - own;
            } else {
                spaces_before = width - own;
            }
        }
        width = prec;
        fill = '0';
        // Left alignment is already covered by spaces_after. Left set, the flag would put the
        // precision zeros behind the digits.
        flags &= ~PRINT_FLAG_LEFT;
    }
    int len = 0;
    emit_fill(print, ' ', spaces_before);
    len += spaces_before;
    // Sign and prefix use up part of the width before the digits are padded. Without a precision,
    // -42 zero-filled to width 6 prints '-' and then "00042" in the remaining 5.
    if (flags & PRINT_FLAG_ZERO_AFTER_SIGN) {
        if (sign != 0) {
            len += om_print_strn(print, &sign, 1, 0, 0, 1);
            width--;
        }
        len += om_print_strn(print, prefix, prefix_len, 0, 0, 0);
        width -= prefix_len;
        if (digits_to_prec) {
            // A precision counts digits only: the sign and prefix stand outside it.
            width = prec;
        }
    }
    // This matters only when a separator and zero fill are both in use, where om_print_strn has to
    // match the digit groups of the base.
    if (base != 10) {
        flags |= PRINT_FLAG_SEP_GROUP_4;
    }
    len += om_print_strn(print, str, fmt_size, flags, fill, width);
    emit_fill(print, ' ', spaces_after);
    len += spaces_after;
    if (buf != stack_buf) {
        m_free(buf);
    }
    return len;
}

// ---- Floats -----------------------------------------------------------------------

int om_print_float(const om_print_t *print, om_float_t f, char fmt, unsigned flags, char fill, int width, int prec) {
    char buf[33];
    char sign = (flags & PRINT_FLAG_PLUS) ? '+' : (flags & PRINT_FLAG_SPACE) ? ' ' : 0;
    int len = om_format_float(f, buf, sizeof(buf), fmt, prec, sign);
    // Turns "1" into "1.0". The search for 'e' and 'n' leaves exponents, "inf" and "nan" alone,
    // and the length test keeps room for the terminator.
    if ((flags & PRINT_FLAG_FORCE_POINT) && strpbrk(buf, ".en") == nullptr && len + 2 < static_cast<int>(sizeof(buf))) {
        buf[len++] = '.';
        buf[len++] = '0';
        buf[len] = '\0';
    }
    // The '%' is added before padding, so it counts towards the width.
    if ((flags & PRINT_FLAG_PERCENT) && len + 1 < static_cast<int>(sizeof(buf))) {
        buf[len++] = '%';
        buf[len] = '\0';
    }
    char *s = buf;
    int total = 0;
    // '+', '-' and ' ' all sort below '0' in ASCII, which is how a leading sign is recognised. For
    // -1.5 zero-filled to width 7, '-' goes out first and "1.5" is padded to 6, giving "-0001.5".
    if ((flags & PRINT_FLAG_ZERO_AFTER_SIGN) && *s < '0') {
        total += om_print_strn(print, s, 1, 0, 0, 1);
        s++;
        len--;
        width--;
    }
    total += om_print_strn(print, s, len, flags, fill, width);
    return total;
}

// ---- om_vprintf -----------------------------------------------------------------

// A 32-bit value in base 10 or 16 with an optional sign, padded as %d is.
static int print_machine_int(const om_print_t *print, uint32_t magnitude, bool negative, bool is_signed,
                             unsigned base, char base_char, unsigned flags, char fill, int width) {
    // Digits are written backwards from the end. A 32-bit value needs at most 10 digits in base
    // 10, so there is room left for a sign.
    char digits[16];
    char *p = digits + sizeof(digits);
    // The test comes last so that zero still produces one digit.
    do {
        unsigned d = magnitude % base;
        *--p = static_cast<char>(d < 10 ? '0' + d : base_char + d - 10);
        magnitude /= base;
    } while (magnitude != 0);
    char sign = 0;
    if (is_signed) {
        if (negative) {
            sign = '-';
        } else if (flags & PRINT_FLAG_PLUS) {
            sign = '+';
        } else if (flags & PRINT_FLAG_SPACE) {
            sign = ' ';
        }
    }
    int len = 0;
    if (sign != 0) {
        // Under zero fill the sign goes out first and uses one column: %05d of -42 gives "-0042".
        // Otherwise it joins the digits and the spaces come before it: %5d gives "  -42".
        if (flags & PRINT_FLAG_ZERO_AFTER_SIGN) {
            len += om_print_strn(print, &sign, 1, flags, fill, 1);
            width--;
        } else {
            *--p = sign;
        }
    }
    return len + om_print_strn(print, p, digits + sizeof(digits) - p, flags, fill, width);
}

// Alternates between copying literal text and handling one conversion, parsed in the order flags,
// width, precision, 'l', letter. Returns the number of characters printed.
int om_vprintf(const om_print_t *print, const char *fmt, va_list args) {
    int chrs = 0;
    for (;;) {
        const char *run = fmt;
        while (*fmt != '\0' && *fmt != '%') {
            fmt++;
        }
        if (fmt > run) {
            print->print_strn(print->data, run, fmt - run);
            chrs += static_cast<int>(fmt - run);
        }
        if (*fmt == '\0') {
            break;
        }
        fmt++;
        unsigned flags = 0;
        char fill = ' ';
        // A leading '0' is taken here as a flag, before the width is read, so %05d means zero fill
        // with width 5, while the 0 in %10d is part of the width.
        for (;; fmt++) {
            if (*fmt == '-') {
                flags |= PRINT_FLAG_LEFT;
            } else if (*fmt == '+') {
                flags |= PRINT_FLAG_PLUS;
            } else if (*fmt == ' ') {
                flags |= PRINT_FLAG_SPACE;
            } else if (*fmt == '0') {
                flags |= PRINT_FLAG_ZERO_AFTER_SIGN;
                fill = '0';
            } else {
                break;
            }
        }
        int width = 0;
        while (*fmt >= '0' && *fmt <= '9') {
            width = width * 10 + (*fmt++ - '0');
        }
        // -1 means that no precision was given, which is different from 0: %s prints the whole
        // string and %.0s prints nothing.
        int prec = -1;
        if (*fmt == '.') {
            fmt++;
            if (*fmt == '*') {
                fmt++;
                prec = va_arg(args, int);
            } else {
                prec = 0;
                while (*fmt >= '0' && *fmt <= '9') {
                    prec = prec * 10 + (*fmt++ - '0');
                }
            }
            // A negative value passed for '*' becomes 0, so it cannot be mistaken for an absent
            // precision.
            if (prec < 0) {
                prec = 0;
            }
        }
        if (*fmt == 'l') {
            fmt++;
        }
        // A format that ends inside a conversion stops here, before the fmt++ below could step
        // past the terminator.
        if (*fmt == '\0') {
            break;
        }
        switch (*fmt) {
            case '%':
                print->print_strn(print->data, "%", 1);
                chrs += 1;
                break;
            case 'b': {
                const char *s = va_arg(args, int) ? "true" : "false";
                chrs += om_print_strn(print, s, strlen(s), flags, fill, width);
                break;
            }
            case 'c': {
                char c = static_cast<char>(va_arg(args, int));
                chrs += om_print_strn(print, &c, 1, flags, fill, width);
                break;
            }
            case 'd': {
                int v = va_arg(args, int);
                // Negating as unsigned avoids signed overflow for INT_MIN, whose magnitude
                // 2147483648 does not fit an int.
                uint32_t magnitude = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
                chrs += print_machine_int(print, magnitude, v < 0, true, 10, 'a', flags, fill, width);
                break;
            }
            case 'u':
                chrs += print_machine_int(print, va_arg(args, unsigned), false, false, 10, 'a', flags, fill, width);
                break;
            case 'x':
            case 'X':
                chrs += print_machine_int(print, va_arg(args, unsigned), false, false, 16, *fmt == 'x' ? 'a' : 'A',
                                          flags, fill, width);
                break;
            case 'p':
            case 'P': {
                uintptr_t v = reinterpret_cast<uintptr_t>(va_arg(args, void *));
                chrs += om_print_strn(print, "0x", 2, flags, fill, width);
                chrs += print_machine_int(print, v, false, false, 16, *fmt == 'p' ? 'a' : 'A', flags, fill, width);
                break;
            }
            case 's': {
                const char *s = va_arg(args, const char *);
                // A null pointer prints as "(null)", which the precision still shortens: %.3s
                // gives "(nu".
                if (s == nullptr) {
                    s = prec != 0 ? "(null)" : "";
                }
                // The length is measured before the precision is applied, so the string must be
                // NUL-terminated even for %.3s.
                size_t len = strlen(s);
                if (prec >= 0 && static_cast<size_t>(prec) < len) {
                    len = prec;
                }
                chrs += om_print_strn(print, s, len, flags, fill, width);
                break;
            }
            case 'q': {
                // The length comes from the pool and not from strlen, so a name containing NUL
                // bytes is printed in full.
                size_t len;
                const char *s = reinterpret_cast<const char *>(qstr_data(va_arg(args, qstr), &len));
                if (prec >= 0 && static_cast<size_t>(prec) < len) {
                    len = prec;
                }
                chrs += om_print_strn(print, s, len, flags, fill, width);
                break;
            }
            case 'S': {
                // The expanded message is printed as plain text, so a '%' inside it does not start
                // a conversion.
                om_rom_error_text_t message = va_arg(args, om_rom_error_text_t);
                char buf[256];  // a message expands to at most 255 bytes
                decompress(message, buf);
                size_t len = strlen(buf);
                if (prec >= 0 && static_cast<size_t>(prec) < len) {
                    len = prec;
                }
                chrs += om_print_strn(print, buf, len, flags, fill, width);
                break;
            }
            case 'e':
            case 'f':
            case 'g':
            case 'E':
            case 'F':
            case 'G':
                // A float argument arrives as a double through the variable arguments. A missing
                // precision is passed on as -1.
                chrs += om_print_float(print, static_cast<om_float_t>(va_arg(args, double)), *fmt, flags, fill, width,
                                       prec);
                break;
            default:
                // Nothing is taken from args here. A new conversion needs its own case that reads
                // exactly its own argument, or the ones after it go out of step.
                om_assert(!"unknown conversion");
                break;
        }
        fmt++;
    }
    return chrs;
}

int om_printf(const om_print_t *print, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = om_vprintf(print, fmt, ap);
    va_end(ap);
    return n;
}

int om_vcprintf(const om_print_t *print, om_rom_error_text_t compressed_fmt, va_list args) {
    // The expanded format lives only for this call, and om_vprintf passes pointers into it to the
    // sink. A sink that wants to keep the bytes must copy them.
    char fmt[256];
    decompress(compressed_fmt, fmt);
    return om_vprintf(print, fmt, args);
}

int om_cprintf(const om_print_t *print, om_rom_error_text_t compressed_fmt, ...) {
    va_list ap;
    va_start(ap, compressed_fmt);
    int n = om_vcprintf(print, compressed_fmt, ap);
    va_end(ap);
    return n;
}
