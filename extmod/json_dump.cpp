// extmod/json_dump.cpp: the JSON writer (see extmod/json.h). Containers
// recurse on the native stack, checked at every level; nothing here runs
// Python code, so a container cannot change while it is printed.
#include <cmath>

#include "extmod/json.h"
#include "py/objdict.h"
#include "py/objstr.h"
#include "py/runtime.h"

// Writes a value as JSON in one recursive walk. dump_value puts out the brackets and separators of
// containers, sends each dict key through dump_key, and leaves other values to the print form of
// their type. Text goes to the sink as it is produced, so an exception raised midway leaves the
// part already written there.
constinit const json_separators_t json_default_separators = {", ", 2, ": ", 2};

namespace {

void put(const om_print_t *print, const char *s, size_t n) { print->print_strn(print->data, s, n); }

// Called before the value is printed, so a NaN or an infinity raises before any of its own
// characters reach the sink.
void check_float(om_obj_t o) {
    if (om_obj_is_float(o) && !std::isfinite(om_obj_float_get(o))) {
        om_raise_ValueError(OM_ERROR_TEXT("Out of range float values are not JSON compliant"));
    }
}

bool is_list_or_tuple(om_obj_t o) { return om_obj_is_type(o, &om_type_list) || om_obj_is_type(o, &om_type_tuple); }

bool is_dict(om_obj_t o) { return om_obj_is_type(o, &om_type_dict) || om_obj_is_type(o, &om_type_ordereddict); }

void dump_key(const om_print_t *print, om_obj_t key) {
    if (om_obj_is_str(key)) {
        om_obj_print_helper(print, key, PRINT_JSON);
        return;
    }
    // The raw bytes go straight to the JSON string printer, without the quotes that the scalar
    // path below adds itself.
    if (om_obj_is_type(key, &om_type_bytes)) {
        size_t len;
        const char *data = om_obj_str_get_data(key, &len);
        om_str_print_json(print, reinterpret_cast<const uint8_t *>(data), len);
        return;
    }
    // Scalar keys become the string of their JSON form; anything else would
    // give text that no JSON reader takes.
    bool scalar = om_obj_is_small_int(key) || om_obj_is_type(key, &om_type_int) || om_obj_is_float(key) ||
                  om_obj_is_bool(key) || key == OM_NONE;
    if (!scalar) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("keys must be str, int, float, bool or None, not %q"),
                                om_obj_get_type_qstr(key));
    }
    // Must come before the opening quote, or a refused key would leave an unclosed string in the
    // output. A key of 1 comes out as "1" in quotes.
    check_float(key);
    put(print, "\"", 1);
    om_obj_print_helper(print, key, PRINT_JSON);
    put(print, "\"", 1);
}

void dump_value(const om_print_t *print, om_obj_t o, const json_separators_t *seps) {
    // A list that contains itself has no other stop than this check.
    om_cstack_check();
    if (is_list_or_tuple(o)) {
        size_t len;
        om_obj_t *items;
        om_obj_get_array(o, &len, &items);
        put(print, "[", 1);
        for (size_t i = 0; i < len; i++) {
            if (i > 0) {
                put(print, seps->item, seps->item_len);
            }
            dump_value(print, items[i], seps);
        }
        put(print, "]", 1);
    } else if (is_dict(o)) {
        om_map_t *map = om_obj_dict_get_map(o);
        put(print, "{", 1);
        bool first = true;
        // Walks the slots of the hash table, empty ones included. The separator therefore depends
        // on `first` and not on the index: with slot 0 empty, the entry in slot 1 must still print
        // without one.
        for (size_t i = 0; i < map->alloc; i++) {
            if (!om_map_slot_is_filled(map, i)) {
                continue;
            }
            if (!first) {
                put(print, seps->item, seps->item_len);
            }
            first = false;
            dump_key(print, map->table[i].key);
            put(print, seps->key, seps->key_len);
            dump_value(print, map->table[i].value, seps);
        }
        put(print, "}", 1);
    } else {
        check_float(o);
        om_obj_print_helper(print, o, PRINT_JSON);
    }
}

}  // namespace

void json_dump(const om_print_t *print, om_obj_t obj, const json_separators_t *seps) {
    dump_value(print, obj, seps);
}
