// py/objnamedtuple.cpp: named tuple types and attribute tuples.
//
// A named tuple type is a heap type record (header plus eight slots: its own
// constructor, printer and attribute handler, the tuple's operators,
// subscripts and iterator, and `tuple` as parent) followed by its field names.
// Its instances are tuple records whose type is that record. An attribute
// tuple is a tuple with one hidden word after its items: the address of its
// field-name table.
#include <cstring>

#include "py/misc.h"
#include "py/objdict.h"
#include "py/objlist.h"
#include "py/objnamedtuple.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"

// Named tuples and attribute tuples share one printer and one attribute handler, and differ in
// where the field names come from: the type record for the first, a word hidden behind the items
// for the second. A field's position in the name table is also its element's index.
// collections_namedtuple turns its argument into a list of interned names, copies them to a
// temporary array and builds a type record from that. Calling the resulting type then runs
// om_obj_namedtuple_make_new, which matches positional and keyword values to the fields.
static inline om_obj_tuple_t *as_tuple(om_obj_t o) { return om_obj_to_ptr<om_obj_tuple_t>(o); }

// Valid only for objects whose type is a named tuple record. The type header is the record's first
// member, so both have the same address and the cast reaches the field names behind it.
static const om_obj_namedtuple_type_t *namedtuple_type_of(om_obj_t o) {
    return reinterpret_cast<const om_obj_namedtuple_type_t *>(om_obj_get_type(o));
}

// `name(` or `(`, then field=value pairs, then `)`.
static void print_fields(const om_print_t *print, qstr name, const qstr *fields, om_obj_t self_in) {
    om_obj_tuple_t *self = as_tuple(self_in);
    // Named tuples pass their type's name and attribute tuples OM_QSTRnull. With fields x and y
    // holding 1 and 2, the results are `Point(x=1, y=2)` and `(x=1, y=2)`.
    if (name != OM_QSTRnull) {
        om_printf(print, "%q", name);
    }
    om_print_str(print, "(");
    for (size_t i = 0; i < self->len; i++) {
        if (i > 0) {
            om_print_str(print, ", ");
        }
        om_printf(print, "%q=", fields[i]);
        // Elements are printed in repr form whatever kind the caller asked for, since neither
        // caller passes its kind on.
        om_obj_print_helper(print, self->items[i], PRINT_REPR);
    }
    om_print_str(print, ")");
}

// Field attributes read the elements and cannot be set; other names are the
// tuple's methods.
static void fields_attr(om_obj_t self_in, const qstr *fields, size_t n_fields, qstr attr, om_obj_t *dest) {
    // Fields are tried before methods, so a field with the name of a tuple method hides it. If a
    // name is listed twice, the first position wins.
    for (size_t i = 0; i < n_fields; i++) {
        if (fields[i] == attr) {
            if (dest[0] == OM_NO_OBJ) {
                dest[0] = as_tuple(self_in)->items[i];
                return;
            }
            // Both stores and deletes arrive with dest[0] set, so both raise here.
            om_raise_AttributeError(OM_ERROR_TEXT("can't set attribute"));
        }
    }
    // A store to a name that is no field is left unhandled, with dest unchanged for the caller to
    // report.
    if (dest[0] != OM_NO_OBJ) {
        return;
    }
    om_map_elem_t *elem = om_map_lookup(const_cast<om_map_t *>(&om_tuple_locals_dict.map), om_obj_new_qstr(attr),
                                        OM_MAP_LOOKUP);
    if (elem != nullptr) {
        // Binds the tuple method to this object. The type passed is om_type_tuple because the
        // entry was found in that type's dict, not in the instance's own type.
        om_convert_member_lookup(self_in, &om_type_tuple, elem->value, dest);
    }
}

// ---- Named tuples -------------------------------------------------------------------

om_obj_t om_obj_namedtuple_make_new(const om_obj_type_t *type_in, size_t n_args, size_t n_kw, const om_obj_t *args) {
    auto *type = reinterpret_cast<const om_obj_namedtuple_type_t *>(type_in);
    size_t n = type->n_fields;
    // The total must match exactly. This also bounds the memcpy below, as n_args cannot exceed n,
    // and it means that once each keyword has filled a different empty slot, no slot is left
    // unset.
    if (n_args + n_kw != n) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                                static_cast<int>(n), static_cast<int>(n_args + n_kw));
    }
    // Its own block even when empty: the shared empty tuple has the wrong type.
    auto *tuple = static_cast<om_obj_tuple_t *>(
        om_obj_malloc_helper(m_size_add(sizeof(om_obj_tuple_t), m_size_mul(n, sizeof(om_obj_t))), type_in));
    tuple->len = n;
    memcpy(tuple->items, args, n_args * sizeof(om_obj_t));
    // Keywords follow the positional values as name, value pairs: pair k is at kw[2k] and kw[2k +
    // 1].
    const om_obj_t *kw = args + n_args;
    for (size_t k = 0; k < n_kw; k++) {
        qstr name = om_obj_str_get_qstr(kw[2 * k]);
        size_t i = 0;
        while (i < n && type->fields[i] != name) {
            i++;
        }
        if (i == n) {
            om_raise_TypeError_varg(OM_ERROR_TEXT("unexpected keyword argument '%q'"), name);
        }
        // Relies on slots without a value yet holding OM_NO_OBJ. For fields x and y, a call with
        // (1, x=2) passes the count check with 1 + 1 = 2, but x already holds 1, so it raises here
        // instead of leaving y empty. A keyword given twice is caught the same way.
        if (tuple->items[i] != OM_NO_OBJ) {
            om_raise_TypeError_varg(OM_ERROR_TEXT("function got multiple values for argument '%q'"), name);
        }
        tuple->items[i] = kw[2 * k + 1];
    }
    return tuple;
}

void om_obj_namedtuple_print(const om_print_t *print, om_obj_t self_in, om_print_kind_t) {
    const om_obj_namedtuple_type_t *type = namedtuple_type_of(self_in);
    print_fields(print, type->type.name, type->fields, self_in);
}

void om_obj_namedtuple_attr(om_obj_t self_in, qstr attr, om_obj_t *dest) {
    const om_obj_namedtuple_type_t *type = namedtuple_type_of(self_in);
    fields_attr(self_in, type->fields, type->n_fields, attr, dest);
}

om_obj_t om_obj_new_namedtuple_type(qstr name, size_t n_fields, const qstr *fields) {
    size_t size = m_size_add(sizeof(om_obj_namedtuple_type_t), m_size_mul(n_fields, sizeof(qstr)));
    auto *t = static_cast<om_obj_namedtuple_type_t *>(m_malloc(size));
    // These eight slots fill the room in om_obj_type_def_t<8>. om_namedtuple_type_def in the
    // header lists the same ones for constant types, so change both together.
    t->type = om_type_def(name, OM_TYPE_FLAG_EQ_ANY_TYPE, om_slot_make_new(om_obj_namedtuple_make_new),
                          om_slot_print(om_obj_namedtuple_print), om_slot_unary_op(om_obj_tuple_unary_op),
                          om_slot_binary_op(om_obj_tuple_binary_op), om_slot_attr(om_obj_namedtuple_attr),
                          om_slot_subscr(om_obj_tuple_subscr), om_slot_getiter(om_obj_tuple_getiter),
                          om_slot_parent(&om_type_tuple));
    t->n_fields = n_fields;
    // The names are copied into the record, so the caller keeps its array and may free it.
    memcpy(t->fields, fields, n_fields * sizeof(qstr));
    return om_obj_from_ptr(&t->type);
}

// The range from tab to carriage return also takes in line feed, vertical tab and form feed.
static bool is_field_separator(char c) { return c == ' ' || c == ',' || (c >= '\t' && c <= '\r'); }

// The field names as a list of qstr words.
static om_obj_t field_names(om_obj_t fields_in) {
    om_obj_t names = om_obj_new_list(0, nullptr);
    if (om_obj_is_str(fields_in)) {
        size_t len;
        const char *s = om_obj_str_get_data(fields_in, &len);
        size_t i = 0;
        // For "x, y" the first name spans offsets 0 to 1, the comma and the space are skipped, and
        // the second spans 3 to 4. Runs of separators make no empty names, and a string of
        // separators alone gives no fields.
        while (i < len) {
            if (is_field_separator(s[i])) {
                i++;
                continue;
            }
            // Kept as an offset, not a pointer, so it does not depend on where the string's data
            // lies.
            size_t start = i;
            while (i < len && !is_field_separator(s[i])) {
                i++;
            }
            // Interning may move a heap string's data: read s again afterwards.
            om_obj_list_append(names, om_obj_new_qstr(qstr_from_strn(s + start, i - start)));
            s = om_obj_str_get_data(fields_in, &len);
        }
        return names;
    }
    om_obj_iter_buf_t iter_buf;
    om_obj_t iter = om_getiter(fields_in, &iter_buf);
    om_obj_t item;
    while ((item = om_iternext(iter)) != OM_NO_OBJ) {
        // Each item is one whole name and is not split: ["x y"] gives a single field called `x y`.
        om_obj_list_append(names, om_obj_new_qstr(om_obj_str_get_qstr(item)));
    }
    return names;
}

static om_obj_t collections_namedtuple(om_obj_t name_in, om_obj_t fields_in) {
    qstr name = om_obj_str_get_qstr(name_in);
    om_obj_t names = field_names(fields_in);
    size_t n;
    om_obj_t *items;
    om_obj_list_get(names, &n, &items);
    // A type without fields is allowed; the size is raised to 1 so that no zero-length block is
    // requested.
    qstr *fields = m_new<qstr>(n == 0 ? 1 : n);
    for (size_t i = 0; i < n; i++) {
        // field_names puts nothing but interned names in the list, so the words can be unpacked
        // without a check.
        fields[i] = om_obj_qstr_value(items[i]);
    }
    om_obj_t type = om_obj_new_namedtuple_type(name, n, fields);
    m_free(fields);
    return type;
}
constinit const om_obj_fun_builtin_fixed_t om_collections_namedtuple_obj = om_fun_2(collections_namedtuple);

// ---- Attribute tuples -------------------------------------------------------------------

static const qstr *attrtuple_fields(om_obj_t self_in) {
    om_obj_tuple_t *self = as_tuple(self_in);
    // len counts only the visible items, so items[len] is the hidden word, out of reach of code
    // that stops at len. Only tuples from om_obj_new_attrtuple have it.
    return static_cast<const qstr *>(self->items[self->len]);
}

static void attrtuple_print(const om_print_t *print, om_obj_t self_in, om_print_kind_t) {
    print_fields(print, OM_QSTRnull, attrtuple_fields(self_in), self_in);
}

static void attrtuple_attr(om_obj_t self_in, qstr attr, om_obj_t *dest) {
    // The name table stores no length of its own; the tuple's len bounds the search.
    fields_attr(self_in, attrtuple_fields(self_in), as_tuple(self_in)->len, attr, dest);
}

om_obj_t om_obj_new_attrtuple(const qstr *fields, size_t n, const om_obj_t *items) {
    // One word more than the items need: with n = 2 the values take items[0] and items[1], and the
    // table's address goes in items[2].
    size_t size = m_size_add(sizeof(om_obj_tuple_t), m_size_mul(m_size_add(n, 1), sizeof(om_obj_t)));
    auto *tuple = static_cast<om_obj_tuple_t *>(om_obj_malloc_helper(size, &om_type_attrtuple));
    tuple->len = n;
    memcpy(tuple->items, items, n * sizeof(om_obj_t));
    tuple->items[n] = om_obj_from_ptr(fields);
    return tuple;
}

// It has no constructor slot, as an instance is usable only with the hidden word in place. Its
// name is that of the plain tuple.
OM_DEFINE_TYPE(om_type_attrtuple, OM_QSTR_tuple, OM_TYPE_FLAG_EQ_ANY_TYPE, om_slot_print(attrtuple_print),
               om_slot_unary_op(om_obj_tuple_unary_op), om_slot_binary_op(om_obj_tuple_binary_op),
               om_slot_attr(attrtuple_attr), om_slot_subscr(om_obj_tuple_subscr),
               om_slot_getiter(om_obj_tuple_getiter), om_slot_parent(&om_type_tuple));
