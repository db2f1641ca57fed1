// py/objstr_format.cpp: string formatting: str.format with its format
// specification mini-language (the compiler turns f-strings into str.format
// calls) and the % operator of str and bytes.
//
// Integers print through om_print_om_int and floats through om_print_float
// (py/print); the text fields are padded here, counting characters, so that
// non-ASCII text and fill characters line up. Results always have the type
// of the format; text made for a str is valid UTF-8 (a %c or {:c} code point
// is encoded, never emitted as a lone byte).
#include <cstring>

#include "py/objdict.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"

// ---- Output helpers ---------------------------------------------------------------

static void vstr_sink(void *data, const char *str, size_t len) { vstr_add_strn(static_cast<vstr_t *>(data), str, len); }

// The printer holds a bare pointer to the vstr, so the vstr must outlive it. vstr_sink appends at
// whatever the current end is, so the printer stays usable after the vstr is reset, as
// format_float_untyped relies on.
static om_print_t print_to(vstr_t *vstr) { return {vstr, vstr_sink}; }

// One fill character as UTF-8.
struct fill_t {
    // Four bytes is the longest UTF-8 sequence, so one character of any kind fits.
    uint8_t bytes[4];
    uint8_t len;
};

// n counts characters, not bytes: three of a two-byte fill append six bytes.
static void add_fill(vstr_t *out, const fill_t &fill, size_t n) {
    for (size_t i = 0; i < n; i++) {
        vstr_add_strn(out, reinterpret_cast<const char *>(fill.bytes), fill.len);
    }
}

// Appends `text` (len bytes, `chars` characters) padded to `width`
// characters: align '<' pads after, '^' on both sides (the odd extra after),
// anything else before.
static void add_padded(vstr_t *out, const uint8_t *text, size_t len, size_t chars, const fill_t &fill, char align,
                       int width) {
    // The sign of width is tested before the cast. pad_number can pass a negative width after
    // taking off the sign and prefix, and the cast alone would turn that into a huge pad. Text
    // wider than width is kept whole.
    size_t pad = width > 0 && static_cast<size_t>(width) > chars ? static_cast<size_t>(width) - chars : 0;
    // For example, two characters centred in 7 have pad 5: 2 before and 5 - 2 = 3 after.
    size_t before = align == '<' ? 0 : align == '^' ? pad / 2 : pad;
    // pad is in characters while the vstr grows in bytes, hence the multiplication by the fill's
    // length.
    vstr_ensure_extra(out, m_size_add(len, m_size_mul(pad, fill.len)));
    add_fill(out, fill, before);
    vstr_add_strn(out, reinterpret_cast<const char *>(text), len);
    add_fill(out, fill, pad - before);
}

static size_t char_count(bool is_str, const uint8_t *text, size_t len) {
    return is_str ? utf8_charlen(text, len) : len;
}

// The first `prec` characters of a text (all of it when prec < 0).
static size_t truncated_len(bool is_str, const uint8_t *text, size_t len, int prec) {
    if (prec < 0) {
        return len;
    }
    // In bytes a character is a byte, so the cut is the smaller of the precision and the length.
    if (!is_str) {
        return static_cast<size_t>(prec) < len ? static_cast<size_t>(prec) : len;
    }
    const uint8_t *p = text;
    const uint8_t *top = text + len;
    // Stepping over whole sequences keeps the cut on a character boundary: a two-byte character
    // followed by "ab", cut to 2 characters, keeps 3 bytes. The p < top test ends the walk for a
    // text shorter than the precision.
    for (int i = 0; i < prec && p < top; i++) {
        p = utf8_next_char(p);
    }
    return p - text;
}

// The text of a %c or {:c} code point: UTF-8 in a str, one byte in bytes.
static size_t encode_code(bool is_str, om_int_t code, uint8_t *out) {
    if (!is_str) {
        // The check must come before the narrowing cast, which would turn 256 into 0 without a
        // word.
        if (code < 0 || code > 255) {
            om_raise_ValueError(OM_ERROR_TEXT("bytes value out of range"));
        }
        out[0] = static_cast<uint8_t>(code);
        return 1;
    }
    // The range is tested on the wide integer, before it is narrowed to unichar. The caller's
    // buffer needs room for four bytes; both callers pass a four-byte array.
    if (code < 0 || code > static_cast<om_int_t>(OM_UNICHAR_MAX)) {
        om_raise_OverflowError_varg(OM_ERROR_TEXT("%%c arg not in range(0x110000)"));
    }
    return utf8_encode(static_cast<unichar>(code), out);
}

// Bools count as integers here, so {:d} accepts True. A field without a specification does not
// ask: om_obj_str_format_helper prints its str() directly.
static bool is_integer(om_obj_t o) { return om_obj_is_small_int(o) || om_obj_is_bool(o) || om_obj_is_type(o, &om_type_int); }

// Appends the text of `arg` printed with `kind` to the buffer.
static void print_into(vstr_t *vstr, om_obj_t arg, om_print_kind_t kind) {
    om_print_t print = print_to(vstr);
    om_obj_print_helper(&print, arg, kind);
}

// ---- Format specifications ---------------------------------------------------------

struct format_spec_t {
    fill_t fill;      // len 0: none given
    char align;       // 0 or one of < > = ^
    char sign;        // 0 or one of + - space
    bool alternate;   // #
    // format_field turns this into a '0' fill and, for numbers, '=' alignment; the functions that
    // do the padding look only at fill and align.
    bool zero;        // 0
    int width;        // 0: none
    char separator;   // 0, ',' or '_'
    int precision;    // -1: none
    char type;        // 0 or the type character
};

static bool is_align(char c) { return c == '<' || c == '>' || c == '=' || c == '^'; }

OM_NORETURN static void invalid_format_spec() { om_raise_ValueError(OM_ERROR_TEXT("invalid format specifier")); }

// Stops at the first character that is not a digit. With no digit at all it stores 0 and returns p
// unchanged, which is how parse_format_spec notices a point without digits.
static const char *parse_number(const char *p, const char *top, int *value) {
    int v = 0;
    for (; p < top && *p >= '0' && *p <= '9'; p++) {
        // Testing before the multiplication keeps v in range: the largest v let through is
        // 99999999, which becomes at most 999999999 and fits a 32-bit int. One more digit raises.
        if (v > 99999999) {
            invalid_format_spec();
        }
        v = v * 10 + (*p - '0');
    }
    *value = v;
    return p;
}

// [[fill]align][sign][#][0][width][,|_][.precision][type]
static void parse_format_spec(const char *p, const char *top, format_spec_t *spec) {
    *spec = format_spec_t{};
    // Zero is a valid precision, so "none" needs its own value, set after the structure has been
    // cleared.
    spec->precision = -1;
    if (p < top) {
        // The bytes are read as unsigned because char may be signed, and then a UTF-8 lead byte
        // would compare as less than 0x80.
        const uint8_t *u = reinterpret_cast<const uint8_t *>(p);
        size_t n = *u < 0x80 ? 1 : static_cast<size_t>(utf8_next_char(u) - u);
        // The form with a fill is tried first, since the fill may itself be an alignment
        // character: "<<5" is fill '<' with align '<', whereas in "<5" the second character is no
        // alignment and '<' is the alignment alone.
        if (p + n < top && is_align(p[n])) {
            memcpy(spec->fill.bytes, p, n);
            spec->fill.len = static_cast<uint8_t>(n);
            spec->align = p[n];
            p += n + 1;
        } else if (is_align(*p)) {
            spec->align = *p++;
        }
    }
    // From here each optional part is taken at most once and in this order; a part out of order
    // stays unread and fails the final p != top test. "+#010x" reads as sign '+', alternate, zero,
    // width 10, type 'x'.
    if (p < top && (*p == '+' || *p == '-' || *p == ' ')) {
        spec->sign = *p++;
    }
    if (p < top && *p == '#') {
        spec->alternate = true;
        p++;
    }
    // The zero is taken before the width is read, because parse_number would swallow it as a
    // leading digit: "05" is the zero flag and width 5.
    if (p < top && *p == '0') {
        spec->zero = true;
        p++;
    }
    p = parse_number(p, top, &spec->width);
    if (p < top && (*p == ',' || *p == '_')) {
        spec->separator = *p++;
    }
    if (p < top && *p == '.') {
        // Remembers where the digits should begin, so that "5." is rejected while "5.0" gives
        // precision 0.
        const char *digits = ++p;
        p = parse_number(p, top, &spec->precision);
        if (p == digits) {
            invalid_format_spec();
        }
    }
    // strchr also finds the terminating NUL of its set, so a NUL in the specification has to be
    // ruled out first. Whether the type suits the value is decided later, by the function that
    // formats it.
    if (p < top && *p != '\0' && strchr("bcdeEfFgGnosxX%", *p) != nullptr) {
        spec->type = *p++;
    }
    if (p != top) {
        invalid_format_spec();
    }
}

// The flags word and the single-byte fill of om_print_*; `numeric` chooses
// the default alignment (numbers right, the rest left).
static unsigned spec_flags(const format_spec_t &spec, bool numeric) {
    unsigned flags = 0;
    // An explicit alignment wins over the default. Right alignment has no flag of its own: it is
    // the absence of the other three.
    char align = spec.align != 0 ? spec.align : numeric ? '>' : '<';
    flags |= align == '<' ? PRINT_FLAG_LEFT : align == '^' ? PRINT_FLAG_CENTRE : align == '=' ? PRINT_FLAG_ZERO_AFTER_SIGN : 0;
    // A '-' sign sets no flag, so it means the same as giving no sign.
    flags |= spec.sign == '+' ? PRINT_FLAG_PLUS : spec.sign == ' ' ? PRINT_FLAG_SPACE : 0;
    if (spec.alternate) {
        flags |= PRINT_FLAG_RADIX_PREFIX;
    }
    return flags;
}

OM_NORETURN static void unknown_format_code(char type, om_obj_t arg) {
    om_raise_ValueError_varg(OM_ERROR_TEXT("unknown format code '%c' for object of type '%q'"), type,
                             om_obj_get_type_qstr(arg));
}

// Appends a number's unpadded text padded to the format's width: '=' puts the
// fill after the sign and the radix prefix, the default alignment is right.
static void pad_number(vstr_t *out, const uint8_t *t, size_t len, const format_spec_t &spec, size_t radix_prefix_len) {
    // len serves as both byte and character count below, which holds because the text of a number
    // is ASCII.
    fill_t fill = spec.fill.len != 0 ? spec.fill : fill_t{{' '}, 1};
    char align = spec.align != 0 ? spec.align : '>';
    if (align != '=') {
        add_padded(out, t, len, len, fill, align, spec.width);
        return;
    }
    // head is the part that stays left of the fill. For "-0x1f" it is 1 for the sign plus 2 for
    // the prefix, so width 8 leaves 5 for "1f" and three fills go between "-0x" and "1f".
    size_t head = (len > 0 && (t[0] == '-' || t[0] == '+' || t[0] == ' ')) ? 1 : 0;
    head += radix_prefix_len;
    // Keeps len - head from wrapping below zero when the text is shorter than the assumed prefix.
    head = head > len ? len : head;
    vstr_add_strn(out, reinterpret_cast<const char *>(t), head);
    add_padded(out, t + head, len - head, len - head, fill, '>', spec.width - static_cast<int>(head));
}

// A number printed by `emit` (into the print sink with the given flags, fill
// and width). A fill that is not a single byte is applied afterwards: the
// number is printed unpadded, then padded here.
template <typename Emit>
static void add_number(vstr_t *out, const format_spec_t &spec, unsigned flags, size_t radix_prefix_len, Emit emit) {
    om_print_t print = print_to(out);
    // The number printers take their fill as one char, so a fill of one byte, or none, can go
    // straight through and they do the padding themselves.
    if (spec.fill.len <= 1) {
        char fill = spec.fill.len == 1 ? static_cast<char>(spec.fill.bytes[0]) : ' ';
        emit(&print, flags, fill, spec.width);
        return;
    }
    vstr_t text;
    vstr_init(&text, 16);
    om_print_t text_print = print_to(&text);
    // The alignment flags are removed and the width is 0, so no padding gets into the text that
    // pad_number is about to measure. The sign and prefix flags stay, as they are part of the
    // number.
    emit(&text_print, flags & ~(PRINT_FLAG_LEFT | PRINT_FLAG_CENTRE | PRINT_FLAG_ZERO_AFTER_SIGN), ' ', 0);
    pad_number(out, reinterpret_cast<const uint8_t *>(text.buf), text.len, spec, radix_prefix_len);
    vstr_clear(&text);
}

// A float with neither type nor precision reads as its str() does (1.0, not
// 1), with the sign option applied and padded as a number.
static void format_float_as_str(vstr_t *out, om_obj_t value, const format_spec_t &spec) {
    vstr_t text;
    vstr_init(&text, 16);
    print_into(&text, value, PRINT_STR);
    // A negative number already has its sign. The sign goes in before padding, so that pad_number
    // sees it as the head: 1.5 with "=+8" becomes "+1.5" and then "+", four spaces and "1.5".
    if (text.len > 0 && text.buf[0] != '-' && (spec.sign == '+' || spec.sign == ' ')) {
        vstr_ins_byte(&text, 0, static_cast<uint8_t>(spec.sign));
    }
    pad_number(out, reinterpret_cast<const uint8_t *>(text.buf), text.len, spec, 0);
    vstr_clear(&text);
}

// A float with a precision but no type: like g, but a whole number keeps a
// point (2.0), and one whose digits fill the precision switches to exponent
// form with g's trailing zeros dropped (123.0 at .3 is 1.23e+02).
static void format_float_untyped(vstr_t *out, om_float_t value, const format_spec_t &spec, unsigned flags) {
    // Only the sign flags are passed on, and the width is 0: the text may still be rewritten
    // below, so padding waits until the end.
    unsigned sign_flags = flags & (PRINT_FLAG_PLUS | PRINT_FLAG_SPACE);
    vstr_t text;
    vstr_init(&text, 16);
    om_print_t print = print_to(&text);
    om_print_float(&print, value, 'g', sign_flags, ' ', 0, spec.precision);
    // A '.' or an 'e' means the text already reads as a float, and 'n' catches both nan and inf.
    // Only a whole number printed as bare digits goes on.
    if (memchr(text.buf, '.', text.len) == nullptr && memchr(text.buf, 'e', text.len) == nullptr &&
        memchr(text.buf, 'n', text.len) == nullptr) {
        size_t digits = 0;
        for (size_t i = 0; i < text.len; i++) {
            // Counts digits alone, so that a sign does not make the number look longer than it is.
            digits += text.buf[i] >= '0' && text.buf[i] <= '9';
        }
        // At precision 3, 123.0 prints as "123", whose 3 digits fill the precision, so it is
        // printed again with an exponent; 2.0 prints as "2" and gets ".0". Precision 0 takes the
        // second branch, so precision - 1 below is never negative.
        if (spec.precision > 0 && digits >= static_cast<size_t>(spec.precision)) {
            vstr_reset(&text);
            // 'g' counts significant digits but 'e' counts digits after the point, hence one less:
            // 3 becomes 2 and gives 1.23e+02.
            om_print_float(&print, value, 'e', sign_flags, ' ', 0, spec.precision - 1);
            char *e = static_cast<char *>(memchr(text.buf, 'e', text.len));
            char *point = static_cast<char *>(memchr(text.buf, '.', text.len));
            if (e != nullptr && point != nullptr) {
                char *keep = e;
                // Walks back over the zeros before the 'e'. In "1.00e+02" keep stops just after
                // the point, the next test drops the point too, and the cut leaves "1e+02". The
                // loop cannot run past the point, which is not a '0'.
                while (keep[-1] == '0') {
                    keep--;
                }
                if (keep - 1 == point) {
                    keep--;
                }
                vstr_cut_out_bytes(&text, keep - text.buf, e - keep);
            }
        } else {
            vstr_add_strn(&text, ".0", 2);
        }
    }
    pad_number(out, reinterpret_cast<const uint8_t *>(text.buf), text.len, spec, 0);
    vstr_clear(&text);
}

// Serves floats that have a type letter, and integers whose type letter is a float one;
// format_int_field converts those first.
static void format_float_field(vstr_t *out, om_float_t value, const format_spec_t &spec, unsigned flags) {
    char type = spec.type;
    if (type == 0 || type == 'n') {
        type = 'g';
    } else if (type == '%') {
        // The value is scaled here and the flag asks the printer for the sign, so 0.25 with ".1%"
        // prints from 25 with one decimal.
        value *= 100;
        type = 'f';
        flags |= PRINT_FLAG_PERCENT;
    }
    int prec = spec.precision;
    // The prefix length is 0 because a float has no radix prefix to keep ahead of the fill.
    add_number(out, spec, flags, 0, [&](const om_print_t *print, unsigned f, char fill, int width) {
        om_print_float(print, value, type, f, fill, width, prec);
    });
}

static void format_int_field(vstr_t *out, om_obj_t arg, const format_spec_t &spec, unsigned flags) {
    unsigned base = 10;
    int base_char = 'a';
    switch (spec.type) {
        case 0:
        case 'd':
        case 'n':
            break;
        case 'b':
            base = 2;
            break;
        case 'o':
            base = 8;
            flags |= PRINT_FLAG_OCTAL_O;
            break;
        case 'x':
        case 'X':
            base = 16;
            base_char = spec.type == 'x' ? 'a' : 'A';
            break;
        case 'c': {
            uint8_t code[4];
            size_t n = encode_code(true, om_obj_get_int(arg), code);
            // '=' may have been written out or may come from the zero flag through format_field. A
            // character has no sign to pad after, so it falls back to right alignment: 65 with
            // "05c" gives "0000A".
            char align = spec.align != 0 && spec.align != '=' ? spec.align : '>';
            fill_t fill = spec.fill.len != 0 ? spec.fill : fill_t{{' '}, 1};
            // n is the number of bytes, up to four, but the text is one character, so the width is
            // filled correctly for a non-ASCII code point.
            add_padded(out, code, n, 1, fill, align, spec.width);
            return;
        }
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case '%':
            format_float_field(out, om_obj_get_float(arg), spec, flags);
            return;
        default:
            // Of the types parse_format_spec lets through, only 's' arrives here.
            unknown_format_code(spec.type, arg);
    }
    if (spec.separator != 0) {
        // The separator character itself travels in the upper part of the flags word.
        flags |= static_cast<unsigned>(spec.separator) << PRINT_SEPARATOR_SHIFT;
    }
    // The prefixes 0b, 0o and 0x are two characters long; base 10 has none. The length matters
    // only when add_number pads a multi-byte fill itself.
    size_t prefix = spec.alternate && base != 10 ? 2 : 0;
    add_number(out, spec, flags, prefix, [&](const om_print_t *print, unsigned f, char fill, int width) {
        om_print_om_int(print, arg, base, base_char, f, fill, width, 0);
    });
}

static void format_text_field(vstr_t *out, om_obj_t arg, const format_spec_t &spec) {
    // Only an explicit '=' raises: format_field does not derive it from the zero flag for text.
    if (spec.align == '=') {
        om_raise_ValueError(OM_ERROR_TEXT("'=' alignment not allowed in string format specifier"));
    }
    if (spec.type != 0 && spec.type != 's') {
        unknown_format_code(spec.type, arg);
    }
    // Values that are neither numbers nor str end here, so a list can be formatted with "{}" but
    // not with "{:>10}".
    if (!om_obj_is_str(arg)) {
        om_raise_str_implicit_conversion(arg, OM_QSTR_str);
    }
    size_t len;
    const uint8_t *text = reinterpret_cast<const uint8_t *>(om_obj_str_get_data(arg, &len));
    // The precision cuts first and the width pads what is left: "abcdef" with "5.3" gives "abc"
    // and two spaces.
    len = truncated_len(true, text, len, spec.precision);
    fill_t fill = spec.fill.len != 0 ? spec.fill : fill_t{{' '}, 1};
    add_padded(out, text, len, char_count(true, text, len), fill, spec.align != 0 ? spec.align : '<', spec.width);
}

// One replacement field's value formatted by its (already expanded)
// specification. A {:c} code point is written as UTF-8 whatever the type of
// the format.
static void format_field(vstr_t *out, om_obj_t arg, const char *spec_text, const char *spec_top) {
    format_spec_t spec;
    parse_format_spec(spec_text, spec_top, &spec);
    bool numeric = is_integer(arg) || om_obj_is_float(arg);
    // The zero flag only fills in what was not given: "*<05" keeps its '*' and '<'. For text it
    // sets the fill but not the alignment, so "ab" with "05" gives "ab000".
    if (spec.zero) {
        if (spec.fill.len == 0) {
            spec.fill = fill_t{{'0'}, 1};
        }
        if (spec.align == 0 && numeric) {
            spec.align = '=';
        }
    }
    // A sign has no meaning for text, whatever the type letter says.
    if (spec.sign != 0 && (spec.type == 's' || !numeric)) {
        om_raise_ValueError(OM_ERROR_TEXT("sign not allowed in string format specifier"));
    }
    if (spec.sign != 0 && spec.type == 'c') {
        om_raise_ValueError(OM_ERROR_TEXT("sign not allowed with integer format specifier 'c'"));
    }
    if (is_integer(arg)) {
        format_int_field(out, arg, spec, spec_flags(spec, true));
    } else if (om_obj_is_float(arg)) {
        // An integer type is refused for a float instead of truncating it: 1.5 with "d" raises.
        if (spec.type != 0 && strchr("eEfFgGn%", spec.type) == nullptr) {
            unknown_format_code(spec.type, arg);
        }
        // There are three ways to print a float. Neither type nor precision goes by its str(), a
        // precision alone by format_float_untyped, and a type letter by format_float_field.
        if (spec.type == 0 && spec.precision < 0) {
            format_float_as_str(out, arg, spec);
        } else if (spec.type == 0) {
            format_float_untyped(out, om_obj_float_get(arg), spec, spec_flags(spec, true));
        } else {
            format_float_field(out, om_obj_float_get(arg), spec, spec_flags(spec, true));
        }
    } else {
        format_text_field(out, arg, spec);
    }
}

// ---- str.format ------------------------------------------------------------------------

OM_NORETURN static void unmatched(char brace) {
    om_raise_ValueError_varg(OM_ERROR_TEXT("unmatched '%c' in format"), brace);
}

// The argument a field name designates.
static om_obj_t field_value(const char *name, const char *name_top, int *arg_i, size_t n_args, const om_obj_t *args,
                            om_map_t *kwargs) {
    // The part up to the first '.' or '[' chooses the argument; whatever follows is refused at the
    // end.
    const char *first_top = name;
    while (first_top < name_top && *first_top != '.' && *first_top != '[') {
        first_top++;
    }
    bool digits = first_top > name;
    // A single character that is not a digit makes the whole name a keyword, so "12a" is looked up
    // in kwargs.
    for (const char *p = name; p < first_top; p++) {
        digits = digits && *p >= '0' && *p <= '9';
    }
    om_obj_t value;
    if (first_top == name) {
        // *arg_i carries the numbering mode: 0 is undecided, a positive number counts the
        // automatic fields so far, and -1 means manual. The pointer is shared with nested
        // specifications, so they follow the same numbering. Keyword fields leave it alone and mix
        // with either mode.
        if (*arg_i < 0) {
            om_raise_ValueError(
                OM_ERROR_TEXT("can't switch from manual field specification to automatic field numbering"));
        }
        size_t index = static_cast<size_t>((*arg_i)++);
        if (index >= n_args) {
            om_raise_IndexError_varg(OM_ERROR_TEXT("%q index out of range"), OM_QSTR_tuple);
        }
        value = args[index];
    } else if (digits) {
        // Zero passes, since no automatic field has been used yet, and so does the -1 left by an
        // earlier manual field.
        if (*arg_i > 0) {
            om_raise_ValueError(
                OM_ERROR_TEXT("can't switch from automatic field numbering to manual field specification"));
        }
        *arg_i = -1;
        int index;
        // A number too large for parse_number raises its format specifier error before the range
        // test below is reached.
        parse_number(name, first_top, &index);
        if (static_cast<size_t>(index) >= n_args) {
            om_raise_IndexError_varg(OM_ERROR_TEXT("%q index out of range"), OM_QSTR_tuple);
        }
        value = args[index];
    } else {
        om_obj_t key = om_obj_new_str(name, first_top - name);
        // kwargs is null when the call had no keywords; that ends in the same KeyError as a
        // missing name.
        om_map_elem_t *elem = kwargs == nullptr ? nullptr : om_map_lookup(kwargs, key, OM_MAP_LOOKUP);
        if (elem == nullptr) {
            om_raise_type_arg(&om_type_KeyError, key);
        }
        value = elem->value;
    }
    // Tested after the lookup, so an unknown argument raises its own error first.
    if (first_top < name_top) {
        om_raise_NotImplementedError(OM_ERROR_TEXT("attributes not supported"));
    }
    return value;
}

void om_obj_str_format_helper(vstr_t *result, const char *str, const char *top, int *arg_i, size_t n_args,
                              const om_obj_t *args, om_map_t *kwargs) {
    // Nested specifications recurse: keep the native stack in check.
    om_cstack_check();
    for (const char *p = str; p < top;) {
        const char *run = p;
        while (p < top && *p != '{' && *p != '}') {
            p++;
        }
        vstr_add_strn(result, run, p - run);
        if (p == top) {
            break;
        }
        // Doubled braces have to be recognised before single ones, or "{{" would open a field.
        if (p + 1 < top && p[1] == *p) {
            vstr_add_byte(result, static_cast<uint8_t>(*p));  // {{ or }}
            p += 2;
            continue;
        }
        if (*p == '}') {
            unmatched('}');
        }
        const char *name = ++p;
        while (p < top && *p != '}' && *p != '!' && *p != ':') {
            p++;
        }
        const char *name_top = p;
        char conversion = 0;
        if (p < top && *p == '!') {
            if (++p == top) {
                unmatched('{');
            }
            conversion = *p++;
            if (conversion != 's' && conversion != 'r') {
                om_raise_ValueError(OM_ERROR_TEXT("bad conversion specifier"));
            }
            if (p < top && *p != ':' && *p != '}') {
                om_raise_ValueError(OM_ERROR_TEXT("expected ':' after format specifier"));
            }
        }
        const char *spec = nullptr;
        const char *spec_top = nullptr;
        if (p < top && *p == ':') {
            spec = ++p;
            // depth lets nested fields pass. In "{:{}}" the inner '{' raises it to 1, its '}'
            // lowers it to 0 again, and the second '}' ends the specification.
            for (int depth = 0; p < top && (*p != '}' || depth > 0); p++) {
                depth += *p == '{' ? 1 : *p == '}' ? -1 : 0;
            }
            spec_top = p;
        }
        // The scans above simply stop at the end of the text, so one test here catches a field
        // that was never closed.
        if (p == top) {
            unmatched('{');
        }
        p++;  // the closing brace
        // The field's own argument is fetched before its specification is expanded, so automatic
        // numbers run left to right: "{:{}}" with 7 and 5 prints 7 in width 5.
        om_obj_t arg = field_value(name, name_top, arg_i, n_args, args, kwargs);
        if (conversion != 0) {
            vstr_t text;
            vstr_init(&text, 16);
            // The converted value is a str, so a specification after it is a text one: {!r:>5}
            // pads, but {!r:d} raises even for an integer.
            print_into(&text, arg, conversion == 'r' ? PRINT_REPR : PRINT_STR);
            arg = om_obj_new_str_from_vstr(&text);
        }
        // Both pointers are null without a ':' and equal after an empty one.
        if (spec == spec_top) {
            // No specification (or an empty one): the str() of the value.
            om_print_t print = print_to(result);
            om_obj_print_helper(&print, arg, PRINT_STR);
            continue;
        }
        if (memchr(spec, '{', spec_top - spec) != nullptr) {
            vstr_t expanded;
            vstr_init(&expanded, 16);
            // The specification is itself a format: with argument 10 for the inner field, ">{}"
            // expands to ">10". The expansion must live until format_field has parsed it, so it is
            // cleared afterwards.
            om_obj_str_format_helper(&expanded, spec, spec_top, arg_i, n_args, args, kwargs);
            format_field(result, arg, expanded.buf, expanded.buf + expanded.len);
            vstr_clear(&expanded);
        } else {
            format_field(result, arg, spec, spec_top);
        }
    }
}

om_obj_t om_obj_str_format(size_t n_args, const om_obj_t *args, om_map_t *kwargs) {
    size_t len;
    const char *fmt = om_obj_str_get_data(args[0], &len);
    vstr_t vstr;
    vstr_init(&vstr, len + 16);
    int arg_i = 0;
    // args[0] is the format itself, so field 0 is args[1].
    om_obj_str_format_helper(&vstr, fmt, fmt + len, &arg_i, n_args - 1, args + 1, kwargs);
    return om_obj_new_str_type_from_vstr(om_obj_get_type(args[0]), &vstr);
}

// ---- The % operator -----------------------------------------------------------------------

// The conversion being read: flags, width and precision.
struct percent_conv_t {
    // Holds PRINT_FLAG_ values directly. zero and alternate are kept apart because their effect
    // depends on the conversion and, for zero, on '-'.
    unsigned flags;
    bool alternate;
    bool zero;
    int width;
    int prec;
};

// The arguments of a % operation and which one comes next.
struct percent_args_t {
    size_t n;
    const om_obj_t *items;
    // Moved only by next_arg. A %(key) conversion leaves it where it is.
    size_t next;
    om_obj_t dict;  // OM_NO_OBJ when the operand is not a dict
};

// Also supplies the numbers for '*', so "%*d" with (5, 42) takes 5 as the width and then 42 as the
// value.
static om_obj_t next_arg(percent_args_t *a) {
    if (a->next >= a->n) {
        om_raise_TypeError(OM_ERROR_TEXT("format string needs more arguments"));
    }
    return a->items[a->next++];
}

// Digits, or * taking the next argument (a negative * width left-justifies).
static const char *percent_number(const char *p, const char *top, percent_args_t *a, int *value, unsigned *flags) {
    if (p < top && *p == '*') {
        // The value is capped at 99999999 while still wide, before it is narrowed to int. A null
        // flags marks a precision, where a negative value becomes 0 because there is nothing to
        // justify.
        om_int_t v = om_obj_get_int(next_arg(a));
        if (v < 0 && flags != nullptr) {
            *flags |= PRINT_FLAG_LEFT;
            v = -v;
        }
        *value = v < 0 ? 0 : static_cast<int>(v > 99999999 ? 99999999 : v);
        return p + 1;
    }
    int v = 0;
    for (; p < top && *p >= '0' && *p <= '9'; p++) {
        // Once v reaches 9999999 further digits are dropped, so it stays at or below 99999989 and
        // cannot overflow. Unlike parse_number, this does not raise.
        v = v < 9999999 ? v * 10 + (*p - '0') : v;
    }
    *value = v;
    return p;
}

// The integer of %d: a float is truncated first.
static om_obj_t int_of(om_obj_t arg) {
    if (!om_obj_is_float(arg)) {
        return arg;
    }
    om_float_t f = om_obj_float_get(arg);
    // Within these bounds the value fits a 64-bit integer (up to about 9.2e18), and the cast
    // truncates toward zero: -3.9 gives -3. Larger values and infinities go to the int type, and
    // so does nan, which fails both comparisons.
    if (f > -4.0e18f && f < 4.0e18f) {
        return om_obj_new_int_from_ll(static_cast<long long>(f));
    }
    return om_call_function_1(om_obj_from_ptr(&om_type_int), arg);
}

static void percent_text(vstr_t *out, bool is_str, om_obj_t arg, char conv, const percent_conv_t &c) {
    const uint8_t *text;
    size_t len;
    vstr_t tmp;
    // A null buffer records that tmp was never initialised, so the end of the function knows
    // whether to clear it.
    tmp.buf = nullptr;
    if (conv == 's' && (is_str ? om_obj_is_str(arg) : om_obj_is_type(arg, &om_type_bytes))) {
        text = reinterpret_cast<const uint8_t *>(om_obj_str_get_data(arg, &len));
    } else {
        om_buffer_info_t info;
        // In a bytes format, an object with a buffer gives its raw bytes; a str is kept out of
        // this path and printed like other values.
        if (conv == 's' && !is_str && !om_obj_is_str(arg) && om_get_buffer(arg, &info, OM_BUFFER_READ)) {
            text = static_cast<const uint8_t *>(info.buf);
            len = info.len;
        } else {
            vstr_init(&tmp, 16);
            print_into(&tmp, arg, conv == 'r' ? PRINT_REPR : PRINT_STR);
            text = reinterpret_cast<const uint8_t *>(tmp.buf);
            len = tmp.len;
        }
    }
    // Cutting comes before counting, so the width is measured against the text that is written:
    // "%5.2s" of "abc" gives three spaces and "ab".
    len = truncated_len(is_str, text, len, c.prec);
    add_padded(out, text, len, char_count(is_str, text, len), fill_t{{' '}, 1}, (c.flags & PRINT_FLAG_LEFT) ? '<' : '>',
               c.width);
    if (tmp.buf != nullptr) {
        vstr_clear(&tmp);
    }
}

static void percent_char(vstr_t *out, bool is_str, om_obj_t arg, const percent_conv_t &c) {
    uint8_t code[4];
    size_t n;
    if (is_integer(arg)) {
        // Besides integers, only a text of the format's own kind with exactly one character is
        // accepted. Such a character is at most four bytes, so the copy fits in code.
        n = encode_code(is_str, om_obj_get_int(arg), code);
    } else if (om_obj_is_str_or_bytes(arg) && om_obj_is_str(arg) == is_str && om_obj_str_charlen(arg) == 1) {
        const char *d = om_obj_str_get_data(arg, &n);
        memcpy(code, d, n);
    } else {
        om_raise_TypeError(OM_ERROR_TEXT("%%c needs int or char"));
    }
    add_padded(out, code, n, 1, fill_t{{' '}, 1}, (c.flags & PRINT_FLAG_LEFT) ? '<' : '>', c.width);
}

// The message shows the character itself only when it is printable ASCII, so
// that the message stays one line of valid text.
OM_NORETURN static void unsupported_conversion(bool is_str, const char *fmt, const char *at) {
    const uint8_t *u = reinterpret_cast<const uint8_t *>(at);
    unichar code = *u < 0x80 || !is_str ? *u : utf8_get_char(u);
    // For a str the index counts characters from the start of the format, so it agrees with
    // indexing the string.
    size_t index = is_str ? utf8_ptr_to_index(reinterpret_cast<const uint8_t *>(fmt), u) : static_cast<size_t>(at - fmt);
    om_raise_ValueError_varg(OM_ERROR_TEXT("unsupported format character '%c' (0x%x) at index %d"),
                             unichar_isprint(code) ? static_cast<int>(code) : '?', static_cast<unsigned>(code),
                             static_cast<int>(index));
}

// One conversion, the text after its '%' up to and including the conversion
// character; answers where the format continues.
static const char *percent_conversion(vstr_t *out, bool is_str, const char *fmt, const char *p, const char *top,
                                      percent_args_t *a) {
    om_obj_t arg = OM_NO_OBJ;
    // Reading *p needs no test: the caller has already made sure that something follows the '%'.
    if (*p == '(') {
        if (a->dict == OM_NO_OBJ) {
            om_raise_TypeError(OM_ERROR_TEXT("format needs a dict"));
        }
        const char *key = ++p;
        // The key ends at the first ')', so a key cannot contain one.
        while (p < top && *p != ')') {
            p++;
        }
        if (p == top) {
            om_raise_ValueError(OM_ERROR_TEXT("incomplete format key"));
        }
        om_obj_t key_obj = is_str ? om_obj_new_str(key, p - key)
                                  : om_obj_new_bytes(reinterpret_cast<const uint8_t *>(key), p - key);
        arg = om_obj_subscr(a->dict, key_obj, OM_MARKER_OBJ);
        p++;
    }
    percent_conv_t c = {0, false, false, 0, -1};
    // Flags may come in any order and repeat. A '0' here is a flag, so "%05d" reads as zero fill
    // and then width 5.
    for (; p < top; p++) {
        if (*p == '-') {
            c.flags |= PRINT_FLAG_LEFT;
        } else if (*p == '+') {
            c.flags |= PRINT_FLAG_PLUS;
        } else if (*p == ' ') {
            c.flags |= PRINT_FLAG_SPACE;
        } else if (*p == '#') {
            c.alternate = true;
        } else if (*p == '0') {
            c.zero = true;
        } else {
            break;
        }
    }
    p = percent_number(p, top, a, &c.width, &c.flags);
    if (p < top && *p == '.') {
        // A point without digits gives precision 0, unlike no point at all, which leaves -1.
        p = percent_number(p + 1, top, a, &c.prec, nullptr);
    }
    if (p == top) {
        om_raise_ValueError(OM_ERROR_TEXT("incomplete format"));
    }
    const char *conv_at = p;
    char conv = *p++;
    // strchr would match the terminating NUL of the set, so a NUL in the format is tested for
    // separately.
    if (conv == '\0' || strchr("diuoxXeEfFgGcsr", conv) == nullptr) {
        unsupported_conversion(is_str, fmt, conv_at);
    }
    // The argument is taken only now, after any '*' has taken its own; a value found by key is
    // already in place.
    if (arg == OM_NO_OBJ) {
        arg = next_arg(a);
    }
    // Zero fill applies to numbers, and not when left-justified.
    bool zero = c.zero && !(c.flags & PRINT_FLAG_LEFT);
    char fill = zero ? '0' : ' ';
    unsigned num_flags = c.flags | (zero ? PRINT_FLAG_ZERO_AFTER_SIGN : 0);
    om_print_t print = print_to(out);
    switch (conv) {
        case 'd':
        case 'i':
        case 'u':
            om_print_om_int(&print, int_of(arg), 10, 'a', num_flags, fill, c.width, c.prec);
            break;
        case 'o':
            // '#' asks for the prefix here and for hexadecimal only.
            om_print_om_int(&print, arg, 8, 'a', num_flags | (c.alternate ? PRINT_FLAG_RADIX_PREFIX | PRINT_FLAG_OCTAL_O : 0),
                            fill, c.width, c.prec);
            break;
        case 'x':
        case 'X':
            om_print_om_int(&print, arg, 16, conv == 'x' ? 'a' : 'A',
                            num_flags | (c.alternate ? PRINT_FLAG_RADIX_PREFIX : 0), fill, c.width, c.prec);
            break;
        case 'c':
            percent_char(out, is_str, arg, c);
            break;
        case 's':
        case 'r':
            percent_text(out, is_str, arg, conv, c);
            break;
        default:
            // What remains is e, E, f, F, g and G, passed on to the printer as they are.
            om_print_float(&print, om_obj_get_float(arg), conv, num_flags, fill, c.width, c.prec);
            break;
    }
    return p;
}

om_obj_t om_obj_str_modulo_format(om_obj_t pattern, om_obj_t rhs) {
    const om_obj_type_t *type = om_obj_get_type(pattern);
    bool is_str = type == &om_type_str;
    // By default the operand counts as a single argument, read through the address of the
    // parameter, which lasts for the whole call.
    percent_args_t a = {1, &rhs, 0, OM_NO_OBJ};
    bool is_tuple = om_obj_is_type(rhs, &om_type_tuple);
    if (is_tuple) {
        om_obj_t *items;
        om_obj_tuple_get(rhs, &a.n, &items);
        a.items = items;
    } else if (om_obj_is_dict_or_ordereddict(rhs)) {
        // n stays 1, so a dict can also be consumed whole: "%s" prints it, while "%(k)s" looks up
        // its key.
        a.dict = rhs;
    }
    size_t len;
    const char *fmt = om_obj_str_get_data(pattern, &len);
    const char *top = fmt + len;
    vstr_t vstr;
    vstr_init(&vstr, len + 16);
    for (const char *p = fmt; p < top;) {
        const char *run = p;
        while (p < top && *p != '%') {
            p++;
        }
        vstr_add_strn(&vstr, run, p - run);
        if (p == top) {
            break;
        }
        if (++p == top) {
            om_raise_ValueError(OM_ERROR_TEXT("incomplete format"));
        }
        // Only "%%" with nothing between is a literal percent sign, and it takes no argument.
        if (*p == '%') {
            vstr_add_byte(&vstr, '%');
            p++;
            continue;
        }
        p = percent_conversion(&vstr, is_str, fmt, p, top, &a);
    }
    // An operand left unused is an error, unless it is a mapping (a dict, or a
    // value that takes subscripts other than a string).
    bool mapping = a.dict != OM_NO_OBJ ||
                   (!is_tuple && !om_obj_is_str_or_bytes(rhs) && om_type_subscr(om_obj_get_type(rhs)) != nullptr);
    if (a.next < a.n && !mapping) {
        om_raise_TypeError(OM_ERROR_TEXT("format string didn't convert all arguments"));
    }
    return om_obj_new_str_type_from_vstr(type, &vstr);
}
