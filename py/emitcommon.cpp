// py/emitcommon.cpp: the string and constant tables shared by all scopes of a
// module while it is compiled, and the final constant tables they become.
// Invariants: qstr_map maps each qstr used so far to its index, indexes are
// dense from 0 and 0 is the source file name; const_obj_list holds no two
// strictly equal objects.
#include <cstring>

#include "py/emit.h"
#include "py/objtuple.h"

void om_emit_common_init(om_emit_common_t *ec, qstr source_file) {
    ec->pass = OM_PASS_SCOPE;
    ec->ct_cur_child = 0;
    ec->children = nullptr;
    om_map_init(&ec->qstr_map, 16);
    om_emit_common_use_qstr(ec, source_file);
    ec->const_obj_alloc = 0;
    ec->const_obj_len = 0;
    ec->const_obj_list = nullptr;
}

size_t om_emit_common_use_qstr(om_emit_common_t *ec, qstr qst) {
    om_map_elem_t *elem = om_map_lookup(&ec->qstr_map, om_obj_new_qstr(qst), OM_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    if (elem->value == OM_NO_OBJ) {
        elem->value = om_obj_new_small_int(static_cast<om_int_t>(ec->qstr_map.used - 1));
    }
    return static_cast<size_t>(om_obj_small_int_value(elem->value));
}

// Same type and equal value; a tuple item by item; floats and the other
// immediate words (which include every float) by their word, so 0.0 and -0.0
// stay apart and True is not 1.
static bool const_obj_strict_equal(om_obj_t a, om_obj_t b) {
    if (a == b) {
        return true;
    }
    if (!om_obj_is_obj(a) || !om_obj_is_obj(b)) {
        return false;
    }
    const om_obj_type_t *type = om_obj_get_type(a);
    if (type != om_obj_get_type(b)) {
        return false;
    }
    if (type == &om_type_tuple) {
        const auto *ta = om_obj_to_ptr<om_obj_tuple_t>(a);
        const auto *tb = om_obj_to_ptr<om_obj_tuple_t>(b);
        if (ta->len != tb->len) {
            return false;
        }
        for (size_t i = 0; i < ta->len; i++) {
            if (!const_obj_strict_equal(ta->items[i], tb->items[i])) {
                return false;
            }
        }
        return true;
    }
    if (type == &om_type_complex) {
        om_float_t ra, ia, rb, ib;
        om_obj_get_complex(a, &ra, &ia);
        om_obj_get_complex(b, &rb, &ib);
        return std::memcmp(&ra, &rb, sizeof(ra)) == 0 && std::memcmp(&ia, &ib, sizeof(ia)) == 0;
    }
    // Big ints, str and bytes: equality of one type is equality of value.
    return om_obj_equal(a, b);
}

size_t om_emit_common_use_const_obj(om_emit_common_t *ec, om_obj_t obj) {
    for (size_t i = 0; i < ec->const_obj_len; i++) {
        if (const_obj_strict_equal(ec->const_obj_list[i], obj)) {
            return i;
        }
    }
    if (ec->const_obj_len == ec->const_obj_alloc) {
        size_t alloc = ec->const_obj_alloc == 0 ? 8 : m_size_mul(ec->const_obj_alloc, 2);
        ec->const_obj_list = m_renew<om_obj_t>(ec->const_obj_list, alloc);
        ec->const_obj_alloc = alloc;
    }
    ec->const_obj_list[ec->const_obj_len] = obj;
    return ec->const_obj_len++;
}

void om_emit_common_build_tables(om_emit_common_t *ec, om_module_constants_t *out) {
    size_t n_qstr = ec->qstr_map.used;
    size_t qstr_bytes = m_size_mul(n_qstr, sizeof(qstr_short_t));
    qstr_bytes = m_size_add(qstr_bytes, sizeof(om_obj_t) - 1) & ~(sizeof(om_obj_t) - 1);
    size_t total = m_size_add(qstr_bytes, m_size_mul(ec->const_obj_len, sizeof(om_obj_t)));
    uint8_t *block = static_cast<uint8_t *>(m_malloc(total == 0 ? 1 : total));
    auto *qstr_table = reinterpret_cast<qstr_short_t *>(block);
    for (size_t i = 0; i < ec->qstr_map.alloc; i++) {
        if (om_map_slot_is_filled(&ec->qstr_map, i)) {
            const om_map_elem_t &e = ec->qstr_map.table[i];
            qstr_table[om_obj_small_int_value(e.value)] = static_cast<qstr_short_t>(om_obj_qstr_value(e.key));
        }
    }
    auto *obj_table = reinterpret_cast<om_obj_t *>(block + qstr_bytes);
    for (size_t i = 0; i < ec->const_obj_len; i++) {
        obj_table[i] = ec->const_obj_list[i];
    }
    out->qstr_table = qstr_table;
    out->obj_table = obj_table;
}
