// py/objdict.cpp: dict (the basic operations; views and the full method set
// come with the other containers).
#include "py/objdict.h"
#include "py/print.h"
#include "py/runtime.h"

void om_obj_dict_init(om_obj_dict_t *dict, size_t n_args) {
    dict->base.type = &om_type_dict;
    om_map_init(&dict->map, n_args);
}

om_obj_t om_obj_new_dict(size_t n_args) {
    om_obj_dict_t *o = om_obj_malloc<om_obj_dict_t>(&om_type_dict);
    om_obj_dict_init(o, n_args);
    return o;
}

om_map_t *om_obj_dict_get_map(om_obj_t self_in) { return &om_obj_to_ptr<om_obj_dict_t>(self_in)->map; }

bool om_obj_is_dict_or_ordereddict(om_obj_t o) { return om_obj_is_type(o, &om_type_dict); }

om_obj_t om_obj_dict_store(om_obj_t self_in, om_obj_t key, om_obj_t value) {
    om_map_lookup(om_obj_dict_get_map(self_in), key, OM_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return self_in;
}

om_obj_t om_obj_dict_get(om_obj_t self_in, om_obj_t key) {
    om_map_elem_t *elem = om_map_lookup(om_obj_dict_get_map(self_in), key, OM_MAP_LOOKUP);
    if (elem == nullptr) {
        om_raise_type_arg(&om_type_KeyError, key);
    }
    return elem->value;
}

static void dict_print(const om_print_t *print, om_obj_t self_in, om_print_kind_t kind) {
    om_map_t *map = om_obj_dict_get_map(self_in);
    if (kind == PRINT_STR) {
        kind = PRINT_REPR;
    }
    om_print_str(print, "{");
    bool first = true;
    for (size_t i = 0; i < map->alloc; i++) {
        if (!om_map_slot_is_filled(map, i)) {
            continue;
        }
        if (!first) {
            om_print_str(print, ", ");
        }
        first = false;
        om_obj_print_helper(print, map->table[i].key, kind);
        om_print_str(print, ": ");
        om_obj_print_helper(print, map->table[i].value, kind);
    }
    om_print_str(print, "}");
}

static om_obj_t dict_unary_op(om_unary_op_t op, om_obj_t self_in) {
    om_map_t *map = om_obj_dict_get_map(self_in);
    switch (op) {
        case OM_UNARY_OP_BOOL:
            return om_obj_new_bool(map->used != 0);
        case OM_UNARY_OP_LEN:
            return om_obj_new_small_int(static_cast<om_int_t>(map->used));
        default:
            return OM_NO_OBJ;
    }
}

static om_obj_t dict_subscr(om_obj_t self_in, om_obj_t index, om_obj_t value) {
    om_map_t *map = om_obj_dict_get_map(self_in);
    if (value == OM_MARKER_OBJ) {
        return om_obj_dict_get(self_in, index);
    }
    if (map->is_fixed) {
        om_raise_TypeError(OM_ERROR_TEXT("'dict' object doesn't support item assignment"));
    }
    if (value == OM_NO_OBJ) {
        if (om_map_lookup(map, index, OM_MAP_LOOKUP_REMOVE_IF_FOUND) == nullptr) {
            om_raise_type_arg(&om_type_KeyError, index);
        }
    } else {
        om_obj_dict_store(self_in, index, value);
    }
    return OM_NONE;
}

OM_DEFINE_TYPE(om_type_dict, OM_QSTR_dict, OM_TYPE_FLAG_JSON, om_slot_print(dict_print),
               om_slot_unary_op(dict_unary_op), om_slot_subscr(dict_subscr));
