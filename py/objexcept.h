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
