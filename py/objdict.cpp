// py/objdict.cpp: dict and OrderedDict: construction, subscripts, the
// methods, equality, `|`, printing, and the items/keys/values views with the
// iterator that dicts and views share.
//
// Iteration walks the table from index 0 upward and yields every slot whose
// key is neither empty nor deleted: table order for a dict, insertion order
// for an OrderedDict (whose map is a packed array). The iterator reads the
// dict's map afresh at each step, so a dict changed while it is iterated is
// walked as it now is and never read out of bounds.
//
// Python code run by a key comparison or a value's __eq__ can change a dict,
// so loops over a table re-read the map after each such call.
#include <cstring>

#include "py/misc.h"
#include "py/objdict.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"

// Implements the two mapping types over the om_map_t hash table. Subscripts arrive in dict_subscr
// and go on to the native get, store and delete, which find their slot with om_map_lookup. The
// constructor, update and the | operators gather entries through update_from, which ends in
// om_obj_dict_store. Both types run the same functions and share one method table; what sets an
// OrderedDict apart is its type pointer and the map's is_ordered flag. Views hold a reference to
// the dict and a kind, and read entries through an iterator. A method that changes a map calls
// refuse_fixed before it touches the table.
static inline om_obj_dict_t *as_dict(om_obj_t o) { return om_obj_to_ptr<om_obj_dict_t>(o); }

// A read-only dict (a module's globals, a type's locals, an instance's
// __dict__ snapshot) refuses every change.
static void refuse_fixed(const om_map_t *map) {
    if (map->is_fixed) {
        om_raise_msg_varg(&om_type_TypeError, OM_ERROR_TEXT("'%s' object doesn't support item assignment"), "dict");
    }
}

// The index of the next used slot at or after `i`, or map->alloc.
static size_t next_used(const om_map_t *map, size_t i) {
    // The bound is tested before the slot is read. A start beyond alloc comes back unchanged, so
    // callers compare the answer with >= and not with ==.
    while (i < map->alloc && !om_map_slot_is_filled(map, i)) {
        i++;
    }
    return i;
}

// ---- Native interface -----------------------------------------------------------------

void om_obj_dict_init(om_obj_dict_t *dict, size_t n_args) {
    // The type is set here as well, so that a record not obtained from om_obj_malloc, such as one
    // embedded in another, becomes a complete dict.
    dict->base.type = &om_type_dict;
    om_map_init(&dict->map, n_args);
}

// The argument is room to reserve for entries, not a number of entries present: the new dict is
// empty.
om_obj_t om_obj_new_dict(size_t n_args) {
    om_obj_dict_t *o = om_obj_malloc<om_obj_dict_t>(&om_type_dict);
    om_obj_dict_init(o, n_args);
    return o;
}

// A new empty dict or OrderedDict, by the type asked for.
static om_obj_t new_dict_of_type(const om_obj_type_t *type, size_t n) {
    om_obj_t dict = om_obj_new_dict(n);
    if (om_obj_is_subclass_fast(type, &om_type_ordereddict)) {
        // The dict is built plain and then turned into an ordered one. This has to happen while it
        // is empty, because the flag decides how entries are placed in the table.
        as_dict(dict)->base.type = &om_type_ordereddict;
        as_dict(dict)->map.is_ordered = 1;
    }
    return dict;
}

om_map_t *om_obj_dict_get_map(om_obj_t self_in) { return &as_dict(self_in)->map; }

size_t om_obj_dict_len(om_obj_t self_in) { return as_dict(self_in)->map.used; }

om_obj_t om_obj_dict_store(om_obj_t self_in, om_obj_t key, om_obj_t value) {
    om_map_t *map = om_obj_dict_get_map(self_in);
    refuse_fixed(map);
    // The lookup returns the slot of the key, old or newly added, so one assignment covers both
    // replacing and inserting. The slot is used at once, before another call could move the table.
    om_map_lookup(map, key, OM_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return self_in;
}

om_obj_t om_obj_dict_get(om_obj_t self_in, om_obj_t key) {
    om_map_elem_t *elem = om_map_lookup(om_obj_dict_get_map(self_in), key, OM_MAP_LOOKUP);
    if (elem == nullptr) {
        // The exception carries the key itself, not a text about it.
        om_raise_type_arg(&om_type_KeyError, key);
    }
    return elem->value;
}

om_obj_t om_obj_dict_delete(om_obj_t self_in, om_obj_t key) {
    om_map_t *map = om_obj_dict_get_map(self_in);
    refuse_fixed(map);
    // The removed entry's slot is returned with its value still in place, which is why the value
    // is cleared below. dict_get_helper relies on the same behaviour for pop.
    om_map_elem_t *elem = om_map_lookup(map, key, OM_MAP_LOOKUP_REMOVE_IF_FOUND);
    if (elem == nullptr) {
        om_raise_type_arg(&om_type_KeyError, key);
    }
    elem->value = OM_NO_OBJ;  // let the collector have the removed value
    return self_in;
}

om_obj_t om_obj_dict_copy(om_obj_t self_in) {
    om_obj_dict_t *self = as_dict(self_in);
    // Taking the type from the source makes the copy of an OrderedDict an OrderedDict.
    om_obj_dict_t *other = om_obj_malloc<om_obj_dict_t>(self->base.type);
    // A fixed table is copied as its slots; any other as its whole block.
    size_t bytes = self->map.is_fixed ? self->map.alloc * sizeof(om_map_elem_t) : om_map_table_bytes(&self->map);
    // A map without a table gives 0 bytes; the copy then has a null table as well and the memcpy
    // is skipped.
    om_map_elem_t *table = bytes == 0 ? nullptr : static_cast<om_map_elem_t *>(m_malloc(bytes));
    // Copying may have collected; the source is read only now.
    other->map = self->map;
    // The struct assignment brought over the source's flag and table pointer. Both must be
    // replaced, or the copy would refuse changes or share its slots with the source.
    other->map.is_fixed = 0;
    other->map.table = table;
    if (table != nullptr) {
        memcpy(table, self->map.table, bytes);
    }
    return other;
}

// Declared early because the test below identifies dicts by this function's address.
static om_obj_t dict_make_new(const om_obj_type_t *type, size_t n_args, size_t n_kw, const om_obj_t *args);

bool om_obj_is_dict_or_ordereddict(om_obj_t o) {
    // Both types have the same constructor in their slot, so one comparison accepts either. A
    // further type given this constructor would pass too and must have the same record layout.
    return om_obj_is_obj(o) && om_type_make_new(om_obj_get_type(o)) == dict_make_new;
}

// ---- update and construction --------------------------------------------------------------

// Stores each (key, value) pair that iterating `pairs` gives.
static void update_from_pairs(om_obj_t self_in, om_obj_t pairs) {
    om_obj_iter_buf_t iter_buf;
    om_obj_t iter = om_getiter(pairs, &iter_buf);
    om_obj_t pair;
    while ((pair = om_iternext(iter)) != OM_NO_OBJ) {
        // The pair needs a buffer of its own, since the outer iterator still lives in iter_buf.
        om_obj_iter_buf_t pair_buf;
        om_obj_t pair_iter = om_getiter(pair, &pair_buf);
        om_obj_t key = om_iternext(pair_iter);
        // An empty pair is not asked for a second item after its iterator has ended.
        om_obj_t value = key == OM_NO_OBJ ? OM_NO_OBJ : om_iternext(pair_iter);
        // A pair must give exactly two items: [1] and [1, 2, 3] fail, while the string "ab" stores
        // 'b' under 'a'. Pairs stored before a bad one remain in the dict.
        if (value == OM_NO_OBJ || om_iternext(pair_iter) != OM_NO_OBJ) {
            om_raise_ValueError(OM_ERROR_TEXT("dict update sequence has wrong length"));
        }
        om_obj_dict_store(self_in, key, value);
    }
}

static void update_from(om_obj_t self_in, om_obj_t other) {
    if (other == self_in) {
        return;  // every entry is already there
    }
    // Something that is not a dict is taken to be an iterable of pairs, so dict([(1, 2)]) comes
    // this way.
    if (!om_obj_is_dict_or_ordereddict(other)) {
        update_from_pairs(self_in, other);
        return;
    }
    // Each entry is read afresh: storing may run a key's __eq__, which may change `other`.
    for (size_t i = 0; i < as_dict(other)->map.alloc; i++) {
        om_map_t *map = &as_dict(other)->map;
        if (om_map_slot_is_filled(map, i)) {
            om_obj_dict_store(self_in, map->table[i].key, map->table[i].value);
        }
    }
}

// The entries go in through om_obj_dict_store one by one, so a keyword replaces an equal key that
// is already present.
static void update_from_keywords(om_obj_t self_in, const om_map_t *kw) {
    for (size_t i = 0; i < kw->alloc; i++) {
        if (om_map_slot_is_filled(kw, i)) {
            om_obj_dict_store(self_in, kw->table[i].key, kw->table[i].value);
        }
    }
}

static om_obj_t dict_make_new(const om_obj_type_t *type, size_t n_args, size_t n_kw, const om_obj_t *args) {
    om_arg_check_num(n_args, n_kw, 0, 1, true);
    om_obj_t dict = new_dict_of_type(type, 0);
    if (n_args == 1) {
        update_from(dict, args[0]);
    }
    om_map_t kw;
    // The keyword arguments follow the positional ones as key, value, key, value. The map is laid
    // over them in place, so they can be read like a table without copying.
    om_map_init_fixed_table(&kw, n_kw, args + n_args);
    // Done after the positional argument so that keywords win: dict({'a': 1}, a=2) holds 2 under
    // 'a'.
    update_from_keywords(dict, &kw);
    return dict;
}

// ---- Methods ------------------------------------------------------------------------------

static om_obj_t dict_clear(om_obj_t self_in) {
    om_map_t *map = om_obj_dict_get_map(self_in);
    refuse_fixed(map);
    om_map_clear(map);
    return OM_NONE;
}

// fromkeys(iterable[, value]), a class method: args[0] is the class.
static om_obj_t dict_fromkeys(size_t n_args, const om_obj_t *args) {
    om_obj_t iterable = args[1];
    // The count includes the class, so a given value makes it 3.
    om_obj_t value = n_args == 3 ? args[2] : OM_NONE;
    om_obj_t len = om_obj_len_maybe(iterable);
    // The length is just a size to reserve. An iterable without one, such as a generator, starts
    // at 0 and the table grows as keys arrive.
    size_t n = len == OM_NO_OBJ ? 0 : static_cast<size_t>(om_obj_small_int_value(len));
    om_obj_t dict = new_dict_of_type(om_obj_to_ptr<om_obj_type_t>(args[0]), n);
    om_obj_iter_buf_t iter_buf;
    om_obj_t iter = om_getiter(iterable, &iter_buf);
    om_obj_t key;
    while ((key = om_iternext(iter)) != OM_NO_OBJ) {
        // The keys share this one value object, so changing a list given here shows under each of
        // them. A repeated key is stored again, not added twice.
        om_obj_dict_store(dict, key, value);
    }
    return dict;
}

// get, setdefault and pop: key[, default], by the lookup kind.
static om_obj_t dict_get_helper(size_t n_args, const om_obj_t *args, om_map_lookup_kind_t kind) {
    om_map_t *map = om_obj_dict_get_map(args[0]);
    // Plain get changes nothing and so works on a read-only dict. setdefault and pop are refused
    // even where they would end up changing nothing.
    if (kind != OM_MAP_LOOKUP) {
        refuse_fixed(map);
    }
    om_map_elem_t *elem = om_map_lookup(map, args[1], kind);
    // A new entry (setdefault) has no value yet.
    if (elem != nullptr && elem->value != OM_NO_OBJ) {
        // The key was present: get and setdefault return its value as it is, and pop takes it out
        // of the slot that the lookup has already removed.
        om_obj_t value = elem->value;
        if (kind == OM_MAP_LOOKUP_REMOVE_IF_FOUND) {
            elem->value = OM_NO_OBJ;
        }
        return value;
    }
    // Just pop without a default raises for a missing key. get and setdefault fall back to None.
    if (n_args < 3 && kind == OM_MAP_LOOKUP_REMOVE_IF_FOUND) {
        om_raise_type_arg(&om_type_KeyError, args[1]);
    }
    om_obj_t value = n_args == 3 ? args[2] : OM_NONE;
    if (kind == OM_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
        // Fills the entry that the lookup has just added. Left empty, it would be a key whose
        // value is OM_NO_OBJ.
        elem->value = value;
    }
    return value;
}

static om_obj_t dict_get(size_t n_args, const om_obj_t *args) {
    return dict_get_helper(n_args, args, OM_MAP_LOOKUP);
}
static om_obj_t dict_setdefault(size_t n_args, const om_obj_t *args) {
    return dict_get_helper(n_args, args, OM_MAP_LOOKUP_ADD_IF_NOT_FOUND);
}
static om_obj_t dict_pop(size_t n_args, const om_obj_t *args) {
    return dict_get_helper(n_args, args, OM_MAP_LOOKUP_REMOVE_IF_FOUND);
}

// The newest entry of an OrderedDict; the first used table slot of a dict.
static om_obj_t dict_popitem(om_obj_t self_in) {
    om_map_t *map = om_obj_dict_get_map(self_in);
    refuse_fixed(map);
    if (map->used == 0) {
        om_raise_msg_varg(&om_type_KeyError, OM_ERROR_TEXT("pop from empty %q"), OM_QSTR_dict);
    }
    // An ordered table is packed, so with 3 entries the search starts at slot 2, the last one. A
    // plain dict is searched from slot 0, so the entry it gives up depends on the table and not on
    // age.
    size_t i = next_used(map, map->is_ordered ? map->used - 1 : 0);
    om_assert(i < map->alloc);
    // Key and value are copied out before the slot is marked deleted, because the tuple is built
    // after that.
    om_obj_t items[2] = {map->table[i].key, map->table[i].value};
    om_map_remove_slot_as_deleted(map, i);
    return om_obj_new_tuple(2, items);
}

static om_obj_t dict_update(size_t n_args, const om_obj_t *args, om_map_t *kw) {
    // args[0] is the dict itself, so both the limit and the reported count include it: d.update(a,
    // b) is reported as 3.
    if (n_args > 2) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("function expected at most %d arguments, got %d"), 2,
                                static_cast<int>(n_args));
    }
    // Checked up front, so that a read-only dict raises even when there is nothing to add.
    refuse_fixed(om_obj_dict_get_map(args[0]));
    if (n_args == 2) {
        update_from(args[0], args[1]);
    }
    update_from_keywords(args[0], kw);
    return OM_NONE;
}

static om_obj_t dict_move_to_end(size_t n_args, const om_obj_t *args, om_map_t *kw) {
    enum { ARG_key, ARG_last };
    static const om_arg_t allowed[] = {
        {OM_QSTR_key, OM_ARG_REQUIRED | OM_ARG_OBJ, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_last, OM_ARG_BOOL, {.u_bool = true}},
    };
    om_obj_t self_in = args[0];
    // A plain dict reaches this method too, as both types share the method table. Its slots are
    // placed by hash, so moving them would lose keys.
    if (!om_obj_is_type(self_in, &om_type_ordereddict)) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("%q must be of type %q, not %q"), OM_QSTR_self, OM_QSTR_OrderedDict,
                                om_obj_get_type_qstr(self_in));
    }
    om_arg_val_t vals[2];
    // Self is skipped here, so the parsed arguments begin with the key.
    om_arg_parse_all(n_args - 1, args + 1, kw, 2, allowed, vals);
    om_map_t *map = om_obj_dict_get_map(self_in);
    om_map_elem_t *elem = om_map_lookup(map, vals[ARG_key].u_obj, OM_MAP_LOOKUP);
    if (elem == nullptr) {
        om_raise_type_arg(&om_type_KeyError, vals[ARG_key].u_obj);
    }
    // The ordered table is packed: entries 0 .. used-1.
    size_t i = static_cast<size_t>(elem - map->table);
    // The entry is saved first, because the memmove below overwrites its slot or the one it has to
    // go to.
    om_map_elem_t moved = *elem;
    if (vals[ARG_last].u_bool) {
        // With 4 entries and i = 1, the 4-1-1 = 2 entries in slots 2 and 3 move down to 1 and 2,
        // and the saved one goes to slot 3. For the last entry the count is 0 and nothing moves.
        memmove(map->table + i, map->table + i + 1, (map->used - 1 - i) * sizeof(om_map_elem_t));
        map->table[map->used - 1] = moved;
    } else {
        // With i = 2 the entries in slots 0 and 1 move up to 1 and 2, which frees slot 0. The
        // ranges overlap, so this has to be memmove.
        memmove(map->table + 1, map->table, i * sizeof(om_map_elem_t));
        map->table[0] = moved;
    }
    return OM_NONE;
}

static om_obj_t dict_new_view(om_obj_t self_in, om_dict_view_kind_t kind) {
    auto *view = om_obj_malloc<om_obj_dict_view_t>(&om_type_dict_view);
    // The view refers to the dict and takes no copy, so later changes to the dict show in it, and
    // the dict stays alive as long as the view.
    view->dict = self_in;
    view->kind = kind;
    return view;
}
static om_obj_t dict_items(om_obj_t self_in) { return dict_new_view(self_in, OM_DICT_VIEW_ITEMS); }
static om_obj_t dict_keys(om_obj_t self_in) { return dict_new_view(self_in, OM_DICT_VIEW_KEYS); }
static om_obj_t dict_values(om_obj_t self_in) { return dict_new_view(self_in, OM_DICT_VIEW_VALUES); }

// The subscript methods, for calling them by name.
static om_obj_t dict_getitem(om_obj_t self_in, om_obj_t key) { return om_obj_subscr(self_in, key, OM_MARKER_OBJ); }
static om_obj_t dict_setitem(om_obj_t self_in, om_obj_t key, om_obj_t value) {
    return om_obj_subscr(self_in, key, value);
}
// A value of OM_NO_OBJ asks for deletion, just as OM_MARKER_OBJ in dict_getitem asks for a read.
static om_obj_t dict_delitem(om_obj_t self_in, om_obj_t key) { return om_obj_subscr(self_in, key, OM_NO_OBJ); }

// ---- Slots --------------------------------------------------------------------------------

static void print_key(const om_print_t *print, om_obj_t key, om_print_kind_t kind) {
    // JSON keys are strings: any other key is printed in JSON form within quotes.
    bool quote = kind == PRINT_JSON && !om_obj_is_str(key) && !om_obj_is_type(key, &om_type_bytes);
    if (quote) {
        om_print_str(print, "\"");
    }
    // In JSON form the dict {1: 2} comes out as {"1": 2}: a string key already brings its own
    // quotes, so adding more would double them.
    om_obj_print_helper(print, key, kind);
    if (quote) {
        om_print_str(print, "\"");
    }
}

static void dict_print(const om_print_t *print, om_obj_t self_in, om_print_kind_t kind) {
    // An OrderedDict is shown as OrderedDict({...}), but in JSON the type name would not be valid
    // and is left out.
    bool wrapped = !om_obj_is_type(self_in, &om_type_dict) && kind != PRINT_JSON;
    if (kind == PRINT_STR) {
        // Elements are shown by repr even under str(), so that the key 'a' keeps its quotes.
        kind = PRINT_REPR;
    }
    if (wrapped) {
        om_printf(print, "%q(", om_obj_get_type_qstr(self_in));
    }
    om_print_str(print, "{");
    bool first = true;
    // Printing a key or value can run Python code: the map is read afresh each time.
    for (size_t i = 0; i < as_dict(self_in)->map.alloc; i++) {
        om_map_t *map = &as_dict(self_in)->map;
        if (!om_map_slot_is_filled(map, i)) {
            continue;
        }
        if (!first) {
            om_print_str(print, ", ");
        }
        first = false;
        // The value is taken before the key is printed, because that may run Python code that
        // replaces the table this map points to.
        om_obj_t value = map->table[i].value;
        print_key(print, map->table[i].key, kind);
        om_print_str(print, ": ");
        om_obj_print_helper(print, value, kind);
    }
    om_print_str(print, "}");
    if (wrapped) {
        om_print_str(print, ")");
    }
}

static om_obj_t dict_unary_op(om_unary_op_t op, om_obj_t self_in) {
    om_map_t *map = om_obj_dict_get_map(self_in);
    switch (op) {
        case OM_UNARY_OP_BOOL:
            return om_obj_new_bool(map->used != 0);
        case OM_UNARY_OP_LEN:
            return om_obj_new_small_int(static_cast<om_int_t>(map->used));
        default:
            return OM_NO_OBJ;  // dicts are unhashable
    }
}

// Two OrderedDicts: the same pairs in the same order.
static bool ordered_equal(om_obj_t lhs_in, om_obj_t rhs_in) {
    // Each side has its own index, since deleted slots can lie at different places in the two
    // tables.
    size_t i = 0;
    size_t j = 0;
    for (;;) {
        om_map_t *lhs = &as_dict(lhs_in)->map;
        om_map_t *rhs = &as_dict(rhs_in)->map;
        i = next_used(lhs, i);
        j = next_used(rhs, j);
        if (i >= lhs->alloc || j >= rhs->alloc) {
            // Equal only if both sides run out together. This also settles unequal lengths: with
            // one entry against two, the longer side still has a slot left.
            return i >= lhs->alloc && j >= rhs->alloc;
        }
        // Both values are read before the keys are compared, as a key's __eq__ may change either
        // dict.
        om_obj_t lhs_value = lhs->table[i].value;
        om_obj_t rhs_value = rhs->table[j].value;
        if (!om_obj_equal(lhs->table[i].key, rhs->table[j].key) || !om_obj_equal(lhs_value, rhs_value)) {
            return false;
        }
        i++;
        j++;
    }
}

// Every key of lhs is in rhs with an equal value (the sizes are equal).
static bool unordered_equal(om_obj_t lhs_in, om_obj_t rhs_in) {
    for (size_t i = 0; i < as_dict(lhs_in)->map.alloc; i++) {
        om_map_t *lhs = &as_dict(lhs_in)->map;
        if (!om_map_slot_is_filled(lhs, i)) {
            continue;
        }
        // Read before the lookup, which may run a key's __eq__ and change lhs.
        om_obj_t value = lhs->table[i].value;
        om_map_elem_t *elem = om_map_lookup(om_obj_dict_get_map(rhs_in), lhs->table[i].key, OM_MAP_LOOKUP);
        if (elem == nullptr || !om_obj_equal(value, elem->value)) {
            return false;
        }
    }
    // With equal sizes, finding the keys of lhs in rhs leaves no room for an extra key there, so
    // the reverse check is not needed.
    return true;
}

static om_obj_t dict_equal(om_obj_t lhs_in, om_obj_t rhs_in) {
    // Order counts only when both sides are OrderedDicts. An OrderedDict against a plain dict goes
    // on to the unordered comparison.
    if (om_obj_is_type(lhs_in, &om_type_ordereddict) && om_obj_is_type(rhs_in, &om_type_ordereddict)) {
        return om_obj_new_bool(ordered_equal(lhs_in, rhs_in));
    }
    // The sizes are compared first, both as a quick way out and because unordered_equal depends on
    // it. Without it {1: 2} would equal {1: 2, 3: 4}.
    if (!om_obj_is_type(rhs_in, &om_type_dict) ||
        om_obj_dict_get_map(lhs_in)->used != om_obj_dict_get_map(rhs_in)->used) {
        return OM_FALSE;
    }
    return om_obj_new_bool(unordered_equal(lhs_in, rhs_in));
}

static om_obj_t dict_binary_op(om_binary_op_t op, om_obj_t lhs_in, om_obj_t rhs_in) {
    switch (op) {
        case OM_BINARY_OP_CONTAINS:
            // For `in` the dict is the left operand and the key the right one. Just the presence
            // of a slot counts, so a key whose value is None is found.
            return om_obj_new_bool(om_map_lookup(om_obj_dict_get_map(lhs_in), rhs_in, OM_MAP_LOOKUP) != nullptr);
        case OM_BINARY_OP_EQUAL:
            return dict_equal(lhs_in, rhs_in);
        case OM_BINARY_OP_OR: {
            // Working on a copy leaves the left operand alone and gives the result its type. The
            // copy is writable even if the left dict is read-only, and the right side wins for
            // shared keys.
            om_obj_t result = om_obj_dict_copy(lhs_in);
            update_from(result, rhs_in);
            return result;
        }
        case OM_BINARY_OP_INPLACE_OR:
            refuse_fixed(om_obj_dict_get_map(lhs_in));
            update_from(lhs_in, rhs_in);
            // The same object is returned, so other references to the dict see the new entries.
            return lhs_in;
        default:
            return OM_NO_OBJ;
    }
}

static om_obj_t dict_subscr(om_obj_t self_in, om_obj_t index, om_obj_t value) {
    // The value selects the action: OM_MARKER_OBJ reads, OM_NO_OBJ deletes, and anything else is
    // stored.
    if (value == OM_MARKER_OBJ) {
        return om_obj_dict_get(self_in, index);
    }
    if (value == OM_NO_OBJ) {
        om_obj_dict_delete(self_in, index);
    } else {
        om_obj_dict_store(self_in, index, value);
    }
    // None reports success. OM_NO_OBJ would say that the operation is not supported.
    return OM_NONE;
}

// ---- The iterator ----------------------------------------------------------------------

static om_obj_t dict_view_it_iternext(om_obj_t self_in) {
    auto *self = om_obj_to_ptr<om_obj_dict_view_it_t>(self_in);
    om_map_t *map = om_obj_dict_get_map(self->dict);
    size_t i = next_used(map, self->cur);
    // If the table has shrunk since the last step, cur may already lie beyond alloc; the walk then
    // ends here before a slot is read.
    if (i >= map->alloc) {
        self->cur = i;
        return OM_NO_OBJ;
    }
    // Moved past the slot before returning, so that the next call starts its search behind it.
    self->cur = i + 1;
    om_map_elem_t *elem = &map->table[i];
    switch (self->kind) {
        case OM_DICT_VIEW_KEYS:
            return elem->key;
        case OM_DICT_VIEW_VALUES:
            return elem->value;
        default: {
            // Each items step allocates a new tuple. The key and value are copied to the stack
            // first, so elem is not used after that allocation.
            om_obj_t pair[2] = {elem->key, elem->value};
            return om_obj_new_tuple(2, pair);
        }
    }
}

OM_DEFINE_TYPE(om_type_dict_view_it, OM_QSTR_iterator, OM_TYPE_ITER_NEXT, om_slot_iternext(dict_view_it_iternext));

static om_obj_t new_view_iter(om_obj_t dict, om_dict_view_kind_t kind, om_obj_iter_buf_t *iter_buf) {
    static_assert(sizeof(om_obj_dict_view_it_t) <= sizeof(om_obj_iter_buf_t));
    // The iterator lives in the caller's buffer and takes no heap memory. The assert above stops
    // the build if the record outgrows it.
    auto *it = reinterpret_cast<om_obj_dict_view_it_t *>(iter_buf);
    it->base.type = &om_type_dict_view_it;
    it->kind = kind;
    it->dict = dict;
    it->cur = 0;
    return it;
}

static om_obj_t dict_getiter(om_obj_t self_in, om_obj_iter_buf_t *iter_buf) {
    // Iterating a dict itself gives its keys, through the same iterator as the keys view.
    return new_view_iter(self_in, OM_DICT_VIEW_KEYS, iter_buf);
}

// ---- The types ------------------------------------------------------------------------------

static constinit const om_obj_fun_builtin_fixed_t dict_clear_obj = om_fun_1(dict_clear);
// The native copy already has the shape of a one-argument method, so it is exposed directly.
static constinit const om_obj_fun_builtin_fixed_t dict_copy_obj = om_fun_1(om_obj_dict_copy);
// The limits count the class as the first argument, so a caller gives one or two.
static constinit const om_obj_fun_builtin_var_t dict_fromkeys_fun_obj = om_fun_var(2, 3, dict_fromkeys);
// A class method object in read-only memory: the header and the function, as
// classmethod() would build it.
static constinit const struct {
    om_obj_base_t base;
    const void *fun;
} dict_fromkeys_obj = {{&om_type_classmethod}, &dict_fromkeys_fun_obj};
// The limits count the dict itself: a key is required and a default is optional. pop and
// setdefault have the same limits.
static constinit const om_obj_fun_builtin_var_t dict_get_obj = om_fun_var(2, 3, dict_get);
static constinit const om_obj_fun_builtin_fixed_t dict_items_obj = om_fun_1(dict_items);
static constinit const om_obj_fun_builtin_fixed_t dict_keys_obj = om_fun_1(dict_keys);
// At least self must be given by position; dict_move_to_end parses the rest, so the key and `last`
// can also be passed by name.
static constinit const om_obj_fun_builtin_var_t dict_move_to_end_obj = om_fun_kw(1, dict_move_to_end);
static constinit const om_obj_fun_builtin_var_t dict_pop_obj = om_fun_var(2, 3, dict_pop);
static constinit const om_obj_fun_builtin_fixed_t dict_popitem_obj = om_fun_1(dict_popitem);
static constinit const om_obj_fun_builtin_var_t dict_setdefault_obj = om_fun_var(2, 3, dict_setdefault);
static constinit const om_obj_fun_builtin_var_t dict_update_obj = om_fun_kw(1, dict_update);
static constinit const om_obj_fun_builtin_fixed_t dict_values_obj = om_fun_1(dict_values);
static constinit const om_obj_fun_builtin_fixed_t dict_getitem_obj = om_fun_2(dict_getitem);
static constinit const om_obj_fun_builtin_fixed_t dict_setitem_obj = om_fun_3(dict_setitem);
static constinit const om_obj_fun_builtin_fixed_t dict_delitem_obj = om_fun_2(dict_delitem);

// Both dict types use this table, so a method meant for one of them has to test its receiver, as
// dict_move_to_end does.
static constinit const om_rom_map_elem_t dict_locals_table[] = {
    {om_rom_qstr(OM_QSTR_clear), om_rom_ptr(&dict_clear_obj)},
    {om_rom_qstr(OM_QSTR_copy), om_rom_ptr(&dict_copy_obj)},
    {om_rom_qstr(OM_QSTR_fromkeys), om_rom_ptr(&dict_fromkeys_obj)},
    {om_rom_qstr(OM_QSTR_get), om_rom_ptr(&dict_get_obj)},
    {om_rom_qstr(OM_QSTR_items), om_rom_ptr(&dict_items_obj)},
    {om_rom_qstr(OM_QSTR_keys), om_rom_ptr(&dict_keys_obj)},
    {om_rom_qstr(OM_QSTR_pop), om_rom_ptr(&dict_pop_obj)},
    {om_rom_qstr(OM_QSTR_popitem), om_rom_ptr(&dict_popitem_obj)},
    {om_rom_qstr(OM_QSTR_setdefault), om_rom_ptr(&dict_setdefault_obj)},
    {om_rom_qstr(OM_QSTR_update), om_rom_ptr(&dict_update_obj)},
    {om_rom_qstr(OM_QSTR_values), om_rom_ptr(&dict_values_obj)},
    {om_rom_qstr(OM_QSTR_move_to_end), om_rom_ptr(&dict_move_to_end_obj)},
    {om_rom_qstr(OM_QSTR___getitem__), om_rom_ptr(&dict_getitem_obj)},
    {om_rom_qstr(OM_QSTR___setitem__), om_rom_ptr(&dict_setitem_obj)},
    {om_rom_qstr(OM_QSTR___delitem__), om_rom_ptr(&dict_delitem_obj)},
};
static constinit const om_obj_dict_t dict_locals = om_rom_dict(dict_locals_table);

// Has no flag for equality with other types, unlike the ordered type below, because dict_equal
// answers false when a plain dict meets an OrderedDict on the right.
OM_DEFINE_TYPE(om_type_dict, OM_QSTR_dict, OM_TYPE_FLAG_JSON, om_slot_make_new(dict_make_new),
               om_slot_print(dict_print), om_slot_unary_op(dict_unary_op), om_slot_binary_op(dict_binary_op),
               om_slot_subscr(dict_subscr), om_slot_getiter(dict_getiter), om_slot_locals_dict(&dict_locals));

// OrderedDict answers equality with a plain dict too (as an unordered
// comparison), from either side, so that == stays symmetric.
OM_DEFINE_TYPE(om_type_ordereddict, OM_QSTR_OrderedDict, OM_TYPE_FLAG_JSON | OM_TYPE_FLAG_EQ_ANY_TYPE,
               om_slot_make_new(dict_make_new), om_slot_print(dict_print), om_slot_unary_op(dict_unary_op),
               om_slot_binary_op(dict_binary_op), om_slot_subscr(dict_subscr), om_slot_getiter(dict_getiter),
               om_slot_parent(&om_type_dict), om_slot_locals_dict(&dict_locals));

// Value initialisation leaves the table null and the counts at zero, so lookups find nothing.
// is_fixed makes refuse_fixed reject changes, which a constant object needs.
static constexpr om_map_t empty_fixed_map() {
    om_map_t m{};
    m.all_keys_are_qstrs = 1;
    m.is_fixed = 1;
    m.is_ordered = 1;
    return m;
}
// One empty dict for shared use. Code that wants to add entries must make its own dict or a copy,
// as om_obj_dict_copy drops the fixed flag.
constinit const om_obj_dict_t om_const_empty_dict_obj = {{&om_type_dict}, empty_fixed_map()};

// ---- Views ------------------------------------------------------------------------------

static constexpr qstr view_names[] = {OM_QSTR_dict_items, OM_QSTR_dict_keys, OM_QSTR_dict_values};
// The names are indexed by view kind. The assert checks just their number, so a change to the
// kinds must also keep the two orders in step.
static_assert(om_array_len(view_names) == OM_DICT_VIEW_VALUES + 1);

static void dict_view_print(const om_print_t *print, om_obj_t self_in, om_print_kind_t) {
    auto *self = om_obj_to_ptr<om_obj_dict_view_t>(self_in);
    om_printf(print, "%q([", view_names[self->kind]);
    om_obj_iter_buf_t iter_buf;
    // A fresh iterator in a local buffer starts at the first entry and does not disturb other
    // walks over the view. Since it reads the map at each step, printing an item may change the
    // dict.
    om_obj_t iter = new_view_iter(self->dict, self->kind, &iter_buf);
    om_obj_t item;
    bool first = true;
    while ((item = dict_view_it_iternext(iter)) != OM_NO_OBJ) {
        if (!first) {
            om_print_str(print, ", ");
        }
        first = false;
        om_obj_print_helper(print, item, PRINT_REPR);
    }
    om_print_str(print, "])");
}

static om_obj_t dict_view_unary_op(om_unary_op_t op, om_obj_t self_in) {
    auto *self = om_obj_to_ptr<om_obj_dict_view_t>(self_in);
    switch (op) {
        case OM_UNARY_OP_BOOL:
        case OM_UNARY_OP_LEN:
            // A view has no count of its own, so length and truth are asked of the dict and follow
            // its changes.
            return dict_unary_op(op, self->dict);
        case OM_UNARY_OP_HASH:
            // Only a values view is hashable, by identity.
            if (self->kind == OM_DICT_VIEW_VALUES) {
                // The hash is the object's own word, shifted up with the low bit set: 0x20001000
                // becomes 0x40002001. The odd result cannot be taken for an aligned object
                // pointer.
                return om_obj_from_word((om_obj_word(self_in) << 1) | 1);
            }
            return OM_NO_OBJ;
        default:
            return OM_NO_OBJ;
    }
}

static om_obj_t dict_view_binary_op(om_binary_op_t op, om_obj_t lhs_in, om_obj_t rhs_in) {
    auto *self = om_obj_to_ptr<om_obj_dict_view_t>(lhs_in);
    if (op == OM_BINARY_OP_CONTAINS && self->kind == OM_DICT_VIEW_KEYS) {
        // A key test on the keys view becomes a single table lookup in the dict, instead of a walk
        // over its entries.
        return dict_binary_op(op, self->dict, rhs_in);
    }
    return OM_NO_OBJ;  // the runtime iterates for `in` on the other views
}

static om_obj_t dict_view_getiter(om_obj_t self_in, om_obj_iter_buf_t *iter_buf) {
    auto *self = om_obj_to_ptr<om_obj_dict_view_t>(self_in);
    // Each call starts a new walk from slot 0, so one view can be iterated several times, also in
    // nested loops with separate buffers.
    return new_view_iter(self->dict, self->kind, iter_buf);
}

OM_DEFINE_TYPE(om_type_dict_view, OM_QSTR_dict_view, 0, om_slot_print(dict_view_print),
               om_slot_unary_op(dict_view_unary_op), om_slot_binary_op(dict_view_binary_op),
               om_slot_getiter(dict_view_getiter));
