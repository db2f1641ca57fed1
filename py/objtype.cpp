// py/objtype.cpp: the type `type`: class creation (the class statement and
// type(name, bases, dict)), class attributes, calling a class, and the
// subclass tests behind isinstance and issubclass.
// A user class record is allocated once with exactly the slots it has (see
// py/objtype.h) and is never resized; only its flags and its dictionary
// change afterwards. OM_TYPE_FLAG_HAS_ACCESSORS is copied into subclasses
// when they are made, so a class that has subclasses may not gain its first
// property or descriptor later.
#include "py/builtin.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"

// ---- Subclass tests ---------------------------------------------------------------

bool om_obj_is_subclass_fast(om_const_obj_t object, om_const_obj_t classinfo) {
    for (;;) {
        if (object == classinfo) {
            return true;
        }
        if (!om_obj_is_type(object, &om_type_type)) {
            return false;
        }
        const void *parent = om_type_parent(om_obj_to_ptr<om_obj_type_t>(object));
        if (parent == nullptr) {
            return false;
        }
        if (om_obj_is_type(parent, &om_type_tuple)) {
            auto *bases = om_obj_to_ptr<om_obj_tuple_t>(parent);
            om_cstack_check();
            for (size_t i = 0; i + 1 < bases->len; i++) {
                if (om_obj_is_subclass_fast(bases->items[i], classinfo)) {
                    return true;
                }
            }
            // The last base continues the walk without recursion.
            object = bases->items[bases->len - 1];
        } else {
            object = parent;
        }
    }
}

static bool is_subclass_of_type(om_obj_t object, om_obj_t cls) {
    return cls == &om_type_object || om_obj_is_subclass_fast(object, cls);
}

OM_NORETURN static void bad_classinfo() {
    om_raise_TypeError(OM_ERROR_TEXT("issubclass() arg 2 must be a class or a tuple of classes"));
}

bool om_obj_is_subclass(om_obj_t object, om_obj_t classinfo) {
    if (om_obj_is_type(classinfo, &om_type_type)) {
        return is_subclass_of_type(object, classinfo);
    }
    if (!om_obj_is_type(classinfo, &om_type_tuple)) {
        bad_classinfo();
    }
    size_t len;
    om_obj_t *items;
    om_obj_tuple_get(classinfo, &len, &items);
    for (size_t i = 0; i < len; i++) {
        if (!om_obj_is_type(items[i], &om_type_type)) {
            bad_classinfo();
        }
        if (is_subclass_of_type(object, items[i])) {
            return true;
        }
    }
    return false;
}

static om_obj_t builtin_isinstance(om_obj_t obj, om_obj_t classinfo) {
    return om_obj_new_bool(om_obj_is_subclass(om_obj_from_ptr(om_obj_get_type(obj)), classinfo));
}
constinit const om_obj_fun_builtin_fixed_t om_builtin_isinstance_obj = om_fun_2(builtin_isinstance);

static om_obj_t builtin_issubclass(om_obj_t cls, om_obj_t classinfo) {
    if (!om_obj_is_type(cls, &om_type_type)) {
        om_raise_TypeError(OM_ERROR_TEXT("issubclass() arg 1 must be a class"));
    }
    return om_obj_new_bool(om_obj_is_subclass(cls, classinfo));
}
constinit const om_obj_fun_builtin_fixed_t om_builtin_issubclass_obj = om_fun_2(builtin_issubclass);

size_t om_type_count_native_bases(const om_obj_type_t *type, const om_obj_type_t **last) {
    for (;;) {
        if (type == &om_type_object) {
            return 0;
        }
        if (om_type_is_native(type)) {
            *last = type;
            return 1;
        }
        const void *parent = om_type_parent(type);
        if (parent == nullptr) {
            return 0;
        }
        if (!om_obj_is_type(parent, &om_type_tuple)) {
            type = static_cast<const om_obj_type_t *>(parent);
            continue;
        }
        auto *bases = static_cast<const om_obj_tuple_t *>(parent);
        om_cstack_check();
        size_t count = 0;
        for (size_t i = 0; i < bases->len; i++) {
            count += om_type_count_native_bases(om_obj_to_ptr<om_obj_type_t>(bases->items[i]), last);
        }
        return count;
    }
}

// ---- Class creation ---------------------------------------------------------------------

// Flags every user class has: instances compare by __eq__ only (never assumed
// equal to themselves), with any type, and __ne__ is asked first.
constexpr uint16_t USER_CLASS_FLAGS = OM_TYPE_FLAG_EQ_IRREFLEXIVE | OM_TYPE_FLAG_EQ_ANY_TYPE |
                                      OM_TYPE_FLAG_EQ_NE_FIRST | OM_TYPE_FLAG_USER_CLASS;
static_assert(USER_CLASS_FLAGS == 0x021C);

static void set_slot(om_obj_type_t *t, size_t *n, om_type_slot_kind_t kind, om_type_slot_t value) {
    t->slots[*n] = value;
    t->slot_index[kind] = static_cast<uint8_t>(++*n);
}

// Allocates the record with exactly its slots: the nine handlers and the
// dictionary, then parent and protocol when there are bases.
static om_obj_type_t *new_class_record(qstr name, uint16_t flags, om_obj_tuple_t *bases, om_obj_t dict) {
    const void *protocol = bases->len == 0 ? nullptr : om_type_protocol(om_obj_to_ptr<om_obj_type_t>(bases->items[0]));
    size_t n_slots = 10 + (bases->len > 0 ? 1 : 0) + (protocol != nullptr ? 1 : 0);
    auto *t = static_cast<om_obj_type_t *>(
        om_obj_malloc_helper(sizeof(om_obj_type_t) + n_slots * sizeof(om_type_slot_t), &om_type_type));
    t->flags = flags;
    t->name = static_cast<uint16_t>(name);
    size_t n = 0;
    set_slot(t, &n, OM_SLOT_MAKE_NEW, {.make_new = om_obj_instance_make_new});
    set_slot(t, &n, OM_SLOT_PRINT, {.print = om_obj_instance_print});
    set_slot(t, &n, OM_SLOT_CALL, {.call = om_obj_instance_call});
    set_slot(t, &n, OM_SLOT_UNARY_OP, {.unary_op = om_obj_instance_unary_op});
    set_slot(t, &n, OM_SLOT_BINARY_OP, {.binary_op = om_obj_instance_binary_op});
    set_slot(t, &n, OM_SLOT_ATTR, {.attr = om_obj_instance_attr});
    set_slot(t, &n, OM_SLOT_SUBSCR, {.subscr = om_obj_instance_subscr});
    set_slot(t, &n, OM_SLOT_ITER, {.getiter = om_obj_instance_getiter});
    set_slot(t, &n, OM_SLOT_BUFFER, {.buffer = om_obj_instance_get_buffer});
    set_slot(t, &n, OM_SLOT_LOCALS_DICT, {.locals_dict = dict});
    if (bases->len == 1) {
        set_slot(t, &n, OM_SLOT_PARENT, {.parent = bases->items[0]});
    } else if (bases->len > 1) {
        set_slot(t, &n, OM_SLOT_PARENT, {.parent = bases});
    }
    if (protocol != nullptr) {
        set_slot(t, &n, OM_SLOT_PROTOCOL, {.protocol = protocol});
    }
    om_assert(n == n_slots);
    return t;
}

bool om_obj_is_accessor(om_obj_t o) {
    if (om_obj_is_type(o, &om_type_property)) {
        return true;
    }
    static constexpr uint16_t names[] = {OM_QSTR___get__, OM_QSTR___set__, OM_QSTR___delete__};
    for (uint16_t q : names) {
        om_obj_t dest[2];
        om_obj_load_type_method(o, q, dest);
        if (dest[0] != OM_NO_OBJ) {
            return true;
        }
    }
    return false;
}

// A plain function stored as __new__ becomes a static method: it gets the
// class explicitly and must not bind to an instance.
static bool is_plain_function(om_obj_t o) {
    return om_obj_is_type(o, &om_type_closure) || om_obj_get_type_qstr(o) == OM_QSTR_function;
}

// Scans the new class's dictionary (table order): sets HAS_ACCESSORS for a
// property or descriptor, wraps __new__, and calls each __set_name__ after.
static void scan_class_dict(om_obj_type_t *t, om_map_t *map) {
    bool any_set_name = false;
    for (size_t i = 0; i < map->alloc; i++) {
        if (!om_map_slot_is_filled(map, i)) {
            continue;
        }
        om_obj_t value = map->table[i].value;
        if (!(t->flags & OM_TYPE_FLAG_HAS_ACCESSORS) && om_obj_is_accessor(value)) {
            t->flags |= OM_TYPE_FLAG_HAS_ACCESSORS;
        }
        om_obj_t dest[2];
        om_obj_load_type_method(value, OM_QSTR___set_name__, dest);
        any_set_name |= dest[0] != OM_NO_OBJ;
        if (map->table[i].key == om_obj_new_qstr(OM_QSTR___new__) && is_plain_function(value)) {
            om_obj_t wrapped = om_call_function_1(om_obj_from_ptr(&om_type_staticmethod), value);
            map->table[i].value = wrapped;
        }
    }
    om_class_cache_invalidate();
    // __set_name__ may run any code, the dictionary may change under it: the
    // table and its size are read afresh at every step.
    for (size_t i = 0; any_set_name && i < map->alloc; i++) {
        if (!om_map_slot_is_filled(map, i)) {
            continue;
        }
        om_obj_t dest[4];
        om_obj_load_type_method(map->table[i].value, OM_QSTR___set_name__, dest);
        if (dest[0] != OM_NO_OBJ) {
            dest[2] = t;
            dest[3] = map->table[i].key;
            om_call_method_n_kw(2, 0, dest);
        }
    }
}

om_obj_t om_obj_new_type(om_obj_t name_in, om_obj_t bases_in, om_obj_t dict_in) {
    if (!om_obj_is_str(name_in) || !om_obj_is_type(bases_in, &om_type_tuple) ||
        !om_obj_is_dict_or_ordereddict(dict_in)) {
        om_raise_TypeError(nullptr);
    }
    qstr name = om_obj_str_get_qstr(name_in);
    auto *bases = om_obj_to_ptr<om_obj_tuple_t>(bases_in);
    uint16_t flags = USER_CLASS_FLAGS;
    for (size_t i = 0; i < bases->len; i++) {
        om_obj_t base = bases->items[i];
        if (!om_obj_is_type(base, &om_type_type)) {
            om_raise_TypeError(nullptr);
        }
        auto *base_type = om_obj_to_ptr<om_obj_type_t>(base);
        if (om_type_make_new(base_type) == nullptr) {
            om_raise_TypeError_varg(OM_ERROR_TEXT("type '%q' isn't an acceptable base type"),
                                    static_cast<qstr>(base_type->name));
        }
        flags |= base_type->flags & OM_TYPE_FLAG_HAS_ACCESSORS;
    }
    // The class gets its own copy of the dictionary, so that nothing else
    // can change it behind the lookups that remember what they found.
    om_obj_t dict = om_obj_new_dict(om_obj_dict_get_map(dict_in)->used);
    om_map_t *from = om_obj_dict_get_map(dict_in);
    for (size_t i = 0; i < from->alloc; i++) {
        if (om_map_slot_is_filled(from, i)) {
            om_obj_dict_store(dict, from->table[i].key, from->table[i].value);
        }
    }
    om_obj_type_t *t = new_class_record(name, flags, bases, dict);
    om_class_cache_invalidate();
    const om_obj_type_t *native_base = nullptr;
    if (om_type_count_native_bases(t, &native_base) > 1) {
        om_raise_TypeError(OM_ERROR_TEXT("multiple bases have instance lay-out conflict"));
    }
    // Only now that the class exists are its bases told they have a subclass.
    for (size_t i = 0; i < bases->len; i++) {
        auto *base_type = om_obj_to_ptr<om_obj_type_t>(bases->items[i]);
        if (om_type_is_user_class(base_type)) {
            base_type->flags |= OM_TYPE_FLAG_HAS_SUBCLASS;
        }
    }
    scan_class_dict(t, om_obj_dict_get_map(dict));
    return t;
}

// ---- The class statement --------------------------------------------------------------

// Restores the caller's locals when the class body raises.
struct saved_locals_t {
    nlr_jump_callback_node_t node;
    om_obj_dict_t *locals;
};

static void restore_locals(void *ctx) { OM_STATE_THREAD(dict_locals) = static_cast<saved_locals_t *>(ctx)->locals; }

// __build_class__(body, name, *bases): runs the class body with a fresh
// dictionary as its locals, makes the class through the metaclass (the type
// of the first base) and fills the body's __class__ cell with it.
static om_obj_t builtin___build_class__(size_t n_args, const om_obj_t *args) {
    om_obj_t bases = om_obj_new_tuple(n_args - 2, args + 2);
    om_obj_t dict = om_obj_new_dict(0);
    saved_locals_t saved;
    saved.locals = OM_STATE_THREAD(dict_locals);
    nlr_push_jump_callback(&saved.node, restore_locals);
    OM_STATE_THREAD(dict_locals) = om_obj_to_ptr<om_obj_dict_t>(dict);
    // No arguments, but a valid array: a closure body copies from it.
    om_obj_t cell = om_call_function_n_kw(args[0], 0, 0, args);
    nlr_pop_jump_callback(true);  // restore_locals
    om_obj_t meta = n_args == 2 ? om_obj_from_ptr(&om_type_type) : om_obj_from_ptr(om_obj_get_type(args[2]));
    om_obj_t meta_args[3] = {args[1], bases, dict};
    om_obj_t cls = om_call_function_n_kw(meta, 3, 0, meta_args);
    if (om_obj_is_type(cell, &om_type_cell)) {
        om_obj_to_ptr<om_obj_cell_t>(cell)->obj = cls;
    }
    return cls;
}
constinit const om_obj_fun_builtin_var_t om_builtin___build_class___obj =
    om_fun_var(2, OM_OBJ_FUN_ARGS_MAX, builtin___build_class__);

// ---- The type `type` --------------------------------------------------------------------

static void type_print(const om_print_t *print, om_obj_t self_in, om_print_kind_t) {
    om_printf(print, "<class '%q'>", om_obj_to_ptr<om_obj_type_t>(self_in)->name);
}

static om_obj_t type_make_new(const om_obj_type_t *, size_t n_args, size_t n_kw, const om_obj_t *args) {
    om_arg_check_num(n_args, n_kw, 1, 3, false);
    if (n_args == 1) {
        return om_obj_from_ptr(om_obj_get_type(args[0]));
    }
    if (n_args == 2) {
        om_raise_TypeError(OM_ERROR_TEXT("type takes 1 or 3 arguments"));
    }
    return om_obj_new_type(args[0], args[1], args[2]);
}

static om_obj_t type_call(om_obj_t self_in, size_t n_args, size_t n_kw, const om_obj_t *args) {
    auto *self = om_obj_to_ptr<om_obj_type_t>(self_in);
    om_make_new_fun_t make_new = om_type_make_new(self);
    if (make_new == nullptr) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("can't create '%q' instances"), static_cast<qstr>(self->name));
    }
    return make_new(self, n_args, n_kw, args);
}

// A read-only copy of a map, as a dict.
static om_obj_t frozen_dict_copy(om_map_t *map) {
    om_obj_t copy = om_obj_new_dict(map->used);
    for (size_t i = 0; i < map->alloc; i++) {
        if (om_map_slot_is_filled(map, i)) {
            om_obj_dict_store(copy, map->table[i].key, map->table[i].value);
        }
    }
    om_obj_dict_get_map(copy)->is_fixed = 1;
    return copy;
}

static om_obj_t type_bases(const om_obj_type_t *self) {
    if (self == &om_type_object) {
        return OM_CONST_EMPTY_TUPLE;
    }
    const void *parent = om_type_parent(self);
    if (parent == nullptr) {
        om_obj_t object = om_obj_from_ptr(&om_type_object);
        return om_obj_new_tuple(1, &object);
    }
    if (om_obj_is_type(parent, &om_type_tuple)) {
        return om_obj_from_ptr(parent);
    }
    om_obj_t base = om_obj_from_ptr(parent);
    return om_obj_new_tuple(1, &base);
}

static void type_attr_load(om_obj_type_t *self, qstr attr, om_obj_t *dest) {
    if (attr == OM_QSTR___name__) {
        dest[0] = om_obj_new_qstr(self->name);
    } else if (attr == OM_QSTR___dict__) {
        om_obj_dict_t *locals = om_type_locals_dict(self);
        if (locals == nullptr) {
            dest[0] = om_obj_new_dict(0);
        } else {
            dest[0] = locals->map.is_fixed ? om_obj_from_ptr(locals) : frozen_dict_copy(&locals->map);
        }
    } else if (attr == OM_QSTR___bases__) {
        dest[0] = type_bases(self);
    } else {
        om_class_lookup_t lookup = {self, attr, OM_CLASS_LOOKUP_NO_SLOT, true, dest};
        om_obj_class_lookup(&lookup, self);
        // Base.__init__(self, ...) of a class over a native type makes the
        // native part, as super().__init__(...) does.
        const om_obj_type_t *native_base;
        if (dest[0] == OM_NO_OBJ && attr == OM_QSTR___init__ && om_type_count_native_bases(self, &native_base) == 1) {
            dest[0] = om_obj_from_ptr(&om_native_base_init_wrapper_obj);
        }
    }
}

// Store and delete: only into a writable dictionary. A failure leaves dest
// as it was, and the caller raises.
static void type_attr_store(om_obj_type_t *self, qstr attr, om_obj_t *dest) {
    om_obj_dict_t *locals = om_type_locals_dict(self);
    if (locals == nullptr || locals->map.is_fixed) {
        return;
    }
    om_obj_t key = om_obj_new_qstr(attr);
    om_class_cache_invalidate();
    if (dest[1] == OM_NO_OBJ) {
        if (om_map_lookup(&locals->map, key, OM_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr) {
            dest[0] = OM_NO_OBJ;
        }
        return;
    }
    if (!(self->flags & OM_TYPE_FLAG_HAS_ACCESSORS) && om_obj_is_accessor(dest[1])) {
        if (self->flags & OM_TYPE_FLAG_HAS_SUBCLASS) {
            om_raise_AttributeError(OM_ERROR_TEXT("can't add special method to already-subclassed class"));
        }
        self->flags |= OM_TYPE_FLAG_HAS_ACCESSORS;
    }
    om_map_lookup(&locals->map, key, OM_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = dest[1];
    dest[0] = OM_NO_OBJ;
}

static void type_attr(om_obj_t self_in, qstr attr, om_obj_t *dest) {
    auto *self = om_obj_to_ptr<om_obj_type_t>(self_in);
    if (dest[0] == OM_NO_OBJ) {
        type_attr_load(self, attr, dest);
    } else {
        type_attr_store(self, attr, dest);
    }
}

OM_DEFINE_TYPE(om_type_type, OM_QSTR_type, 0, om_slot_make_new(type_make_new), om_slot_print(type_print),
               om_slot_call(type_call), om_slot_attr(type_attr));
