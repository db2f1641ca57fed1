// py/parsenum.cpp: integer text to int objects, for integer literals (with
// the lexer, errors become SyntaxError) and for int(). The decimal half,
// om_parse_num_decimal, is defined with the float type.
//
// The value is accumulated in a machine int while it fits the small range;
// on overflow the digits are parsed again by the arbitrary-precision parser,
// so small literals never touch the heap.
#include "py/parsenum.h"

#include "py/lexer.h"
#include "py/objint.h"
#include "py/parsenumbase.h"
#include "py/runtime.h"

static bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Value of a digit character in bases up to 36, or 36 for anything else.
static unsigned digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<unsigned>(c - '0');
    }
    c = static_cast<char>(c | 0x20);
    if (c >= 'a' && c <= 'z') {
        return static_cast<unsigned>(c - 'a' + 10);
    }
    return 36;
}

OM_NORETURN static void raise_invalid_syntax(int base, om_lexer_t *lex) {
    // Base 1 is the internal form of base 0 after a leading zero.
    om_obj_t exc = om_obj_new_exception_msg_varg(
        &om_type_ValueError, OM_ERROR_TEXT("invalid syntax for integer with base %d"), base == 1 ? 0 : base);
    if (lex != nullptr) {
        // A literal in source text: a SyntaxError at the token's line, outside any function.
        om_obj_to_ptr<om_obj_base_t>(exc)->type = &om_type_SyntaxError;
        om_obj_exception_add_traceback(exc, lex->source_name, lex->tok_line, OM_QSTRnull);
    }
    nlr_raise(exc);
}

// -x for an integer object, in the small form when it fits.
static om_obj_t negated(om_obj_t x) {
    if (om_obj_is_small_int(x)) {
        return om_obj_new_small_int(-om_obj_small_int_value(x));
    }
    mpz_t *z = &om_obj_to_ptr<om_obj_int_t>(x)->mpz;
    z->neg = z->len != 0 && !z->neg;
    om_int_t v;
    if (mpz_as_int_checked(z, &v) && om_small_int_fits(v)) {
        return om_obj_new_small_int(v);
    }
    return x;
}

om_obj_t om_parse_num_integer(const char *str, size_t len, int base, om_lexer_t *lex) {
    if (base != 0 && (base < 2 || base > 36)) {
        om_raise_ValueError_varg(OM_ERROR_TEXT("%q must be %d-%d"), OM_QSTR_base, 2, 36);
    }
    const char *p = str;
    const char *top = str + len;
    while (p < top && is_space(*p)) {
        p++;
    }
    bool neg = false;
    if (p < top && (*p == '+' || *p == '-')) {
        neg = *p == '-';
        p++;
    }
    p += om_parse_num_base(p, static_cast<size_t>(top - p), &base);

    const char *digits = p;
    bool any_digit = false;
    om_int_t value = 0;
    om_obj_t big = OM_NO_OBJ;
    for (; p < top; p++) {
        if (*p == '_') {
            continue;
        }
        unsigned d = digit_value(*p);
        if (d >= static_cast<unsigned>(base)) {
            break;
        }
        any_digit = true;
        om_int_t next;
        if (__builtin_mul_overflow(value, base, &next) || __builtin_add_overflow(next, static_cast<om_int_t>(d), &next) ||
            !om_small_int_fits(next)) {
            // Too large for a small int: start again from the first digit.
            p = digits;
            big = om_obj_new_int_from_str_len(&p, static_cast<size_t>(top - digits), false, static_cast<unsigned>(base));
            break;
        }
        value = next;
    }
    while (p < top && is_space(*p)) {
        p++;
    }
    if (!any_digit || p != top) {
        raise_invalid_syntax(base, lex);
    }
    om_obj_t result = big != OM_NO_OBJ ? big : om_obj_new_small_int(value);
    return neg ? negated(result) : result;
}
