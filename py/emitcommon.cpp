// py/emitcommon.cpp: the string and constant tables shared by all scopes of a
// module while it is compiled, and the final constant tables they become.
// Invariants: every qstr used so far has one slot naming its index; indexes
// are dense from 0 and 0 is the source file name; const_obj_list holds no two
// strictly equal objects and each of its entries has one slot; both slot
// arrays are at most half full, so every probe ends at an empty slot.
#include "py/emit.h"
#include "py/objstr.h"
#include "py/objtuple.h"

constexpr size_t FIRST_SLOTS = 32;

// Fibonacci hashing into a power-of-two table.
static size_t slot_of(uint32_t hash, size_t alloc) { return (hash * 2654435761u) & (alloc - 1); }

// Slot arrays hold no object words: unscanned blocks.
template <typename T> static T *slots_new(size_t n) {
    return static_cast<T *>(m_malloc_helper(m_size_mul(n, sizeof(T)), M_MALLOC_RAISE_ERROR));
}

void om_emit_common_init(om_emit_common_t *ec, qstr source_file) {
    ec->pass = OM_PASS_SCOPE;
    ec->ct_cur_child = 0;
    ec->children = nullptr;
    ec->qstr_len = 0;
    ec->qstr_slots_alloc = FIRST_SLOTS;
    ec->qstr_slots = slots_new<om_emit_qstr_slot_t>(FIRST_SLOTS);
    ec->const_obj_alloc = 0;
    ec->const_obj_len = 0;
    ec->const_obj_list = nullptr;
    ec->const_slots_alloc = FIRST_SLOTS;
    ec->const_slots = slots_new<uint32_t>(FIRST_SLOTS);
    om_emit_common_use_qstr(ec, source_file);
}

// ---- Strings ------------------------------------------------------------------------------

static om_emit_qstr_slot_t *qstr_slot(om_emit_qstr_slot_t *slots, size_t alloc, qstr qst) {
    for (size_t i = slot_of(static_cast<uint32_t>(qst), alloc);; i = (i + 1) & (alloc - 1)) {
        if (slots[i].qst == qst || slots[i].qst == 0) {
            return &slots[i];
        }
    }
}

size_t om_emit_common_use_qstr(om_emit_common_t *ec, qstr qst) {
    om_assert(qst != OM_QSTRnull);
    om_emit_qstr_slot_t *slot = qstr_slot(ec->qstr_slots, ec->qstr_slots_alloc, qst);
    if (slot->qst == qst) {
        return slot->index;
    }
    if (2 * (ec->qstr_len + 1) > ec->qstr_slots_alloc) {
        size_t alloc = m_size_mul(ec->qstr_slots_alloc, 2);
        om_emit_qstr_slot_t *slots = slots_new<om_emit_qstr_slot_t>(alloc);
        for (size_t i = 0; i < ec->qstr_slots_alloc; i++) {
            if (ec->qstr_slots[i].qst != 0) {
                *qstr_slot(slots, alloc, ec->qstr_slots[i].qst) = ec->qstr_slots[i];
            }
        }
        m_free(ec->qstr_slots);
        ec->qstr_slots = slots;
        ec->qstr_slots_alloc = alloc;
        slot = qstr_slot(slots, alloc, qst);
    }
    slot->qst = static_cast<uint32_t>(qst);
    slot->index = static_cast<uint32_t>(ec->qstr_len++);
    return slot->index;
}

// ---- Constants ----------------------------------------------------------------------------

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
        // Complex constants are rare: each keeps its own entry, so that 0j
        // and -0j never merge.
        return false;
    }
    // Big ints, str and bytes: equality of one type is equality of value.
    return om_obj_equal(a, b);
}

// A hash that strictly equal constants share.
static uint32_t const_obj_hash(om_obj_t o) {
    if (!om_obj_is_obj(o)) {
        return static_cast<uint32_t>(om_obj_word(o));
    }
    const om_obj_type_t *type = om_obj_get_type(o);
    if (type == &om_type_tuple) {
        const auto *t = om_obj_to_ptr<om_obj_tuple_t>(o);
        uint32_t h = static_cast<uint32_t>(t->len);
        for (size_t i = 0; i < t->len; i++) {
            h = h * 31 + const_obj_hash(t->items[i]);
        }
        return h;
    }
    if (type == &om_type_str || type == &om_type_bytes) {
        const auto *s = om_obj_to_ptr<om_obj_str_t>(o);
        uint32_t h = 2166136261u;
        for (size_t i = 0; i < s->len; i++) {
            h = (h ^ s->data[i]) * 16777619u;
        }
        return h;
    }
    if (type == &om_type_int) {
        return 0x9e3779b9u;  // big-int constants are rare: they share one chain
    }
    return static_cast<uint32_t>(om_obj_word(o));  // compared by identity
}

// The slot holding a constant strictly equal to obj, or the empty slot where it goes.
static uint32_t *const_slot(om_emit_common_t *ec, uint32_t *slots, size_t alloc, om_obj_t obj, uint32_t hash) {
    for (size_t i = slot_of(hash, alloc);; i = (i + 1) & (alloc - 1)) {
        if (slots[i] == 0 || const_obj_strict_equal(ec->const_obj_list[slots[i] - 1], obj)) {
            return &slots[i];
        }
    }
}

size_t om_emit_common_use_const_obj(om_emit_common_t *ec, om_obj_t obj) {
    uint32_t hash = const_obj_hash(obj);
    uint32_t *slot = const_slot(ec, ec->const_slots, ec->const_slots_alloc, obj, hash);
    if (*slot != 0) {
        return *slot - 1;
    }
    if (ec->const_obj_len == ec->const_obj_alloc) {
        size_t alloc = ec->const_obj_alloc == 0 ? 8 : m_size_mul(ec->const_obj_alloc, 2);
        ec->const_obj_list = m_renew<om_obj_t>(ec->const_obj_list, alloc);
        ec->const_obj_alloc = alloc;
    }
    if (2 * (ec->const_obj_len + 1) > ec->const_slots_alloc) {
        size_t alloc = m_size_mul(ec->const_slots_alloc, 2);
        uint32_t *slots = slots_new<uint32_t>(alloc);
        for (size_t i = 0; i < ec->const_obj_len; i++) {
            om_obj_t o = ec->const_obj_list[i];
            *const_slot(ec, slots, alloc, o, const_obj_hash(o)) = static_cast<uint32_t>(i + 1);
        }
        m_free(ec->const_slots);
        ec->const_slots = slots;
        ec->const_slots_alloc = alloc;
        slot = const_slot(ec, slots, alloc, obj, hash);
    }
    ec->const_obj_list[ec->const_obj_len] = obj;
    *slot = static_cast<uint32_t>(++ec->const_obj_len);
    return ec->const_obj_len - 1;
}

// ---- Final tables -----------------------------------------------------------------------------

void om_emit_common_build_tables(om_emit_common_t *ec, om_module_constants_t *out) {
    size_t qstr_bytes = m_size_mul(ec->qstr_len, sizeof(qstr_short_t));
    qstr_bytes = m_size_add(qstr_bytes, sizeof(om_obj_t) - 1) & ~(sizeof(om_obj_t) - 1);
    size_t total = m_size_add(qstr_bytes, m_size_mul(ec->const_obj_len, sizeof(om_obj_t)));
    uint8_t *block = static_cast<uint8_t *>(m_malloc(total == 0 ? 1 : total));
    auto *qstr_table = reinterpret_cast<qstr_short_t *>(block);
    for (size_t i = 0; i < ec->qstr_slots_alloc; i++) {
        const om_emit_qstr_slot_t &s = ec->qstr_slots[i];
        if (s.qst != 0) {
            qstr_table[s.index] = static_cast<qstr_short_t>(s.qst);
        }
    }
    auto *obj_table = reinterpret_cast<om_obj_t *>(block + qstr_bytes);
    for (size_t i = 0; i < ec->const_obj_len; i++) {
        obj_table[i] = ec->const_obj_list[i];
    }
    out->qstr_table = qstr_table;
    out->obj_table = obj_table;
}
