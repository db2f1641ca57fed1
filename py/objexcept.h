// py/objexcept.h: exception and traceback records.
// A traceback is a list of (source file qstr, line, block name qstr) triples
// appended as the exception passes outward through frames.
#pragma once

#include "py/objtuple.h"

struct om_obj_traceback_t {
    om_obj_base_t base;
    uint16_t alloc;  // words allocated
    uint16_t len;    // words used
    size_t *data;
};

struct om_obj_exception_t {
    om_obj_base_t base;
    om_obj_tuple_t *args;
    om_obj_traceback_t *traceback;
    om_obj_t cause;
    om_obj_t context;
    bool suppress_context;
    bool marked;
};

struct om_obj_dict_t;
// errno.errorcode: the error numbers with a name, in their fixed order.
extern const om_obj_dict_t om_errno_errorcode_dict;
// The text of an error number into buf, or null when it has none.
const char *om_errno_to_str(om_obj_t errno_val, char *buf, size_t len);

struct om_print_t;

// How om_obj_print_exception_opts prints an uncaught exception (the printer
// behind om_obj_print_exception_with_limit, with the traceback module's
// choices).
struct om_exception_print_opts_t {
    int limit;     // entries per traceback: >0 the outermost, <0 the innermost, 0 all
    bool entries;  // false: no traceback entries for any exception
    bool chain;    // also the exceptions it was raised from or while handling
    const om_obj_traceback_t *traceback;  // entries for `exc` itself; null: its own
};
void om_obj_print_exception_opts(const om_print_t *print, om_obj_t exc, const om_exception_print_opts_t *opts);
