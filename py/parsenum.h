// py/parsenum.h: number literals and int()/float()/complex() texts to objects.
// With a lexer (the parser's call) errors are SyntaxError carrying the lexer's
// source name and token line; without one, ValueError.
// Declared here for the parser; defined with integers and floats.
#pragma once

#include "py/obj.h"

struct om_lexer_t;

// Text to int in `base` (0: from the prefix, else 2..36).
om_obj_t om_parse_num_integer(const char *str, size_t len, int base, om_lexer_t *lex);
// Decimal text to float, or to complex when allow_imag and the text ends in j
// (always complex with force_complex).
om_obj_t om_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex, om_lexer_t *lex);
