// extmod/json.h: the two halves of the json module: the writer, which prints
// a value as JSON text to any print sink, and the one-pass reader over a
// buffer, a stream, or an object with a readinto method.
#pragma once

#include "py/obj.h"
#include "py/print.h"

struct json_separators_t {
    const char *item;
    size_t item_len;
    const char *key;
    size_t key_len;
};

// The separators of json.dumps when none are given: ", " and ": ".
extern const json_separators_t json_default_separators;

// Prints `obj` as JSON text. Lists, tuples and dicts are walked here so that
// the separators apply at every level; every other value prints itself in
// the PRINT_JSON kind, and a type without that form raises TypeError. Dict
// keys must be str, bytes, int, float, bool or None (the non-strings are
// quoted); infinite and NaN floats raise ValueError, as no JSON reader takes
// them.
void json_dump(const om_print_t *print, om_obj_t obj, const json_separators_t *seps);

// How a reader's input ends: loads insists that only whitespace follows the
// value, load stops reading at the value's end.
enum class json_end_t { whole_input, first_value };

// The first value of `len` bytes at `data`.
om_obj_t json_load_buffer(const uint8_t *data, size_t len, json_end_t end);
// The first value read from `source`: a stream, else any object with a
// readinto method (read through a 64-byte bytearray).
om_obj_t json_load_stream(om_obj_t source);
