// py/objinstance.cpp: instances of user classes: the lookup through a class
// and its bases, construction (__new__, __init__, the native sub-object),
// attribute load, store and delete, and printing.
//
// Lookup order: depth first, left to right through the bases; `object` is
// never searched from a subclass, and a base reachable by two paths is
// searched on each. A member found in a native base is bound to the native
// sub-object, which is what that base's own code expects.
// Invariant: an instance has a sub-object exactly when its class has one
// native base; until the native part is made the sub-object is the
// placeholder om_native_base_init_wrapper_obj (for exception bases, an empty
// exception marked by its args tuple, so that raising it early stays safe).
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"

// ---- The walk through the bases -------------------------------------------------------

// Calls visit(t) for each type in lookup order until it answers true.
template <typename Visit> static bool walk_bases(const om_obj_type_t *type, Visit &visit) {
    for (;;) {
        if (visit(type)) {
            return true;
        }
        const void *parent = om_type_parent(type);
        if (parent == nullptr) {
            return false;
        }
        if (om_obj_is_type(parent, &om_type_tuple)) {
            auto *bases = static_cast<const om_obj_tuple_t *>(parent);
            om_cstack_check();
            for (size_t i = 0; i + 1 < bases->len; i++) {
                const om_obj_type_t *base = om_obj_to_ptr<om_obj_type_t>(bases->items[i]);
                if (base != &om_type_object && walk_bases(base, visit)) {
                    return true;
                }
            }
            parent = bases->items[bases->len - 1];
        }
        if (parent == &om_type_object) {
            return false;
        }
        type = static_cast<const om_obj_type_t *>(parent);
    }
}

static bool is_user_instance(om_obj_t o) { return om_type_is_user_class(om_obj_get_type(o)); }

static om_obj_instance_t *as_instance(om_obj_t o) { return om_obj_to_ptr<om_obj_instance_t>(o); }

// Whether a native type answers the slot a lookup asks about.
static bool native_has_slot(const om_obj_type_t *t, uint8_t slot) {
    if (slot == OM_SLOT_ITER && om_type_iter_kind(t) != OM_TYPE_ITER_GETITER) {
        return true;
    }
    return om_type_has_slot(t, static_cast<om_type_slot_kind_t>(slot));
}

// Turns a member found in type t into what the lookup yields.
static void convert_found(const om_class_lookup_t *lookup, const om_obj_type_t *t, om_obj_t member) {
    om_obj_t *dest = lookup->dest;
    om_obj_t obj = lookup->obj;
    if (om_obj_is_type(member, &om_type_classmethod)) {
        // The class passed is the one looked up, not the one it was found in.
        dest[0] = om_obj_to_ptr<om_obj_static_class_method_t>(member)->fun;
        if (lookup->is_type || om_obj_is_type(obj, &om_type_type)) {
            dest[1] = obj;
        } else {
            dest[1] = obj == OM_NO_OBJ ? om_obj_from_ptr(t) : om_obj_from_ptr(om_obj_get_type(obj));
        }
        return;
    }
    if (lookup->is_type) {
        const om_obj_type_t *cls = om_obj_to_ptr<om_obj_type_t>(obj);
        om_convert_member_lookup(OM_NO_OBJ, om_type_is_native(t) ? t : cls, member, dest);
        return;
    }
    if (om_type_is_user_class(t) && om_obj_is_type(member, &om_type_property)) {
        dest[0] = member;  // read by the caller, which knows the instance
        return;
    }
    if (om_type_is_native(t) && t != &om_type_object && obj != OM_NO_OBJ && is_user_instance(obj)) {
        obj = as_instance(obj)->subobj[0];
        om_obj_assert_native_inited(obj);
    }
    om_convert_member_lookup(obj, t, member, dest);
}

namespace {

struct class_lookup_visit {
    om_class_lookup_t *lookup;

    bool operator()(const om_obj_type_t *t) const {
        om_obj_t *dest = lookup->dest;
        if (lookup->slot != OM_CLASS_LOOKUP_NO_SLOT && om_type_is_native(t) && native_has_slot(t, lookup->slot)) {
            dest[0] = OM_MARKER_OBJ;
            return true;
        }
        om_obj_dict_t *locals = om_type_locals_dict(t);
        if (locals != nullptr) {
            om_map_elem_t *elem = om_map_lookup(&locals->map, om_obj_new_qstr(lookup->attr), OM_MAP_LOOKUP);
            if (elem != nullptr) {
                convert_found(lookup, t, elem->value);
                return true;
            }
        }
        // Attributes a native base answers through its attr slot.
        if (!lookup->is_type && om_type_is_native(t) && t != &om_type_object && lookup->obj != OM_NO_OBJ &&
            is_user_instance(lookup->obj)) {
            om_obj_t sub = as_instance(lookup->obj)->subobj[0];
            if (!om_obj_is_native_placeholder(sub)) {
                om_load_method_maybe(sub, lookup->attr, dest);
                return dest[0] != OM_NO_OBJ;
            }
        }
        return false;
    }
};

// Steps 1 and 2 of the search (the slot asked about, the dictionaries), which
// depend on the classes alone; notes whether a native base was searched, as
// its sub-object may answer in between for an instance.
struct static_find_visit {
    om_obj_t key;
    uint8_t slot;
    om_class_cache_entry_t *result;

    bool operator()(const om_obj_type_t *t) {
        if (om_type_is_native(t)) {
            result->saw_native |= t != &om_type_object;
            if (slot != OM_CLASS_LOOKUP_NO_SLOT && native_has_slot(t, slot)) {
                result->member = OM_MARKER_OBJ;
                result->found_in = t;
                return true;
            }
        }
        om_obj_dict_t *locals = om_type_locals_dict(t);
        if (locals == nullptr) {
            return false;
        }
        om_map_elem_t *elem = om_map_lookup(&locals->map, key, OM_MAP_LOOKUP);
        if (elem == nullptr) {
            return false;
        }
        result->member = elem->value;
        result->found_in = t;
        return true;
    }
};

}  // namespace

// Dictionaries of classes change seldom, so the static part of each search
// is remembered, found again by (type, name, slot).
static const om_class_cache_entry_t *static_find(const om_obj_type_t *type, qstr attr, uint8_t slot) {
    uintptr_t h = (reinterpret_cast<uintptr_t>(type) >> 3) ^ (attr * 5u) ^ slot;
    om_class_cache_entry_t *e = &OM_STATE_VM(class_cache)[h & (OM_CLASS_CACHE_SIZE - 1)];
    uint32_t epoch = OM_STATE_VM(class_cache_epoch);
    if (e->epoch == epoch && e->type == type && e->attr == attr && e->slot == slot) {
        return e;
    }
    om_class_cache_entry_t found = {type, static_cast<uint16_t>(attr), slot, false, epoch, OM_NO_OBJ, nullptr};
    static_find_visit visit = {om_obj_new_qstr(attr), slot, &found};
    walk_bases(type, visit);
    // Comparing keys can run code that changes a class: the epoch from
    // before the search then leaves the entry stale, as it must be.
    *e = found;
    return e;
}

void om_class_cache_invalidate() {
    if (++OM_STATE_VM(class_cache_epoch) == 0) {
        // After a wrap no old entry may look current.
        for (om_class_cache_entry_t &e : OM_STATE_VM(class_cache)) {
            e.type = nullptr;
        }
    }
}

void om_obj_class_lookup(om_class_lookup_t *lookup, const om_obj_type_t *type) {
    lookup->dest[0] = OM_NO_OBJ;
    lookup->dest[1] = OM_NO_OBJ;
    const om_class_cache_entry_t *found = static_find(type, lookup->attr, lookup->slot);
    // A native sub-object can only take part for an instance lookup.
    if (found->saw_native && !lookup->is_type && lookup->obj != OM_NO_OBJ && is_user_instance(lookup->obj)) {
        class_lookup_visit visit = {lookup};
        walk_bases(type, visit);
        return;
    }
    if (found->member == OM_MARKER_OBJ) {
        lookup->dest[0] = OM_MARKER_OBJ;
    } else if (found->member != OM_NO_OBJ) {
        convert_found(lookup, found->found_in, found->member);
    }
}

om_obj_t om_obj_class_find(const om_obj_type_t *type, qstr attr, const om_obj_type_t **found_in) {
    const om_class_cache_entry_t *found = static_find(type, attr, OM_CLASS_LOOKUP_NO_SLOT);
    *found_in = found->found_in;
    return found->member;
}

void om_obj_load_type_method(om_obj_t obj, qstr attr, om_obj_t *dest) {
    if (om_obj_is_type(obj, &om_type_type)) {
        dest[0] = OM_NO_OBJ;
        dest[1] = OM_NO_OBJ;
        return;
    }
    if (!is_user_instance(obj)) {
        om_load_method_maybe(obj, attr, dest);
        return;
    }
    om_class_lookup_t lookup = {obj, attr, OM_CLASS_LOOKUP_NO_SLOT, false, dest};
    om_obj_class_lookup(&lookup, om_obj_get_type(obj));
}

// ---- Native sub-objects ------------------------------------------------------------------

// The args tuple of a sub-object that is an exception made ahead of its
// constructor arguments; identity tells it from a constructed ().
static constinit const om_obj_tuple_t premade_args = {{&om_type_tuple}, 0};

static bool is_native_exception_type(const om_obj_type_t *t) {
    return om_type_make_new(t) == om_obj_exception_make_new;
}

// Whether the native part is still waiting for its constructor.
static bool native_part_pending(om_obj_t sub) {
    if (om_obj_is_native_placeholder(sub)) {
        return true;
    }
    return om_obj_is_native_exception_instance(sub) && om_obj_to_ptr<om_obj_exception_t>(sub)->args == &premade_args;
}

om_obj_t om_obj_cast_to_native_base(om_obj_t obj, const om_obj_type_t *native_type) {
    const om_obj_type_t *type = om_obj_get_type(obj);
    if (type == native_type) {
        return obj;
    }
    if (om_type_is_user_class(type) && om_obj_is_subclass_fast(type, native_type)) {
        return as_instance(obj)->subobj[0];
    }
    return nullptr;
}

void om_obj_assert_native_inited(om_obj_t native_obj) {
    if (om_obj_is_native_placeholder(native_obj)) {
        om_raise_NotImplementedError(OM_ERROR_TEXT("Call super().__init__() before accessing native object."));
    }
}

// super().__init__(...) of a native base: makes the sub-object from the
// arguments. The keyword pairs lie right after the positional ones.
static om_obj_t native_base_init_wrapper(size_t n_args, const om_obj_t *args, om_map_t *kw_args) {
    const om_obj_type_t *native_base = nullptr;
    if (!is_user_instance(args[0]) || om_type_count_native_bases(om_obj_get_type(args[0]), &native_base) != 1) {
        om_raise_TypeError(nullptr);
    }
    om_obj_t sub = om_type_make_new(native_base)(native_base, n_args - 1, kw_args->used, args + 1);
    as_instance(args[0])->subobj[0] = sub;
    return OM_NONE;
}
constinit const om_obj_fun_builtin_var_t om_native_base_init_wrapper_obj = om_fun_kw(1, native_base_init_wrapper);

// ---- Construction ------------------------------------------------------------------------

om_obj_instance_t *om_obj_new_instance(const om_obj_type_t *cls, const om_obj_type_t **native_base) {
    *native_base = nullptr;
    size_t n_native = om_type_count_native_bases(cls, native_base);
    om_assert(n_native <= 1);
    auto *o = static_cast<om_obj_instance_t *>(
        om_obj_malloc_helper(sizeof(om_obj_instance_t) + n_native * sizeof(om_obj_t), cls));
    om_map_init(&o->members, 0);
    if (n_native == 1) {
        if (is_native_exception_type(*native_base)) {
            auto *exc = om_obj_to_ptr<om_obj_exception_t>(om_obj_new_exception(*native_base));
            exc->args = const_cast<om_obj_tuple_t *>(&premade_args);
            o->subobj[0] = exc;
        } else {
            o->subobj[0] = om_obj_from_ptr(&om_native_base_init_wrapper_obj);
        }
    }
    return o;
}

// Calls dest (a lookup result) with the instance's constructor arguments.
static om_obj_t call_found(om_obj_t *found, size_t n_args, size_t n_kw, const om_obj_t *args) {
    if (found[1] == OM_NO_OBJ) {
        return om_call_function_n_kw(found[0], n_args, n_kw, args);
    }
    return om_call_method_self_n_kw(found[0], found[1], n_args, n_kw, args);
}

om_obj_t om_obj_instance_make_new(const om_obj_type_t *cls, size_t n_args, size_t n_kw, const om_obj_t *args) {
    om_obj_t found[2];
    om_class_lookup_t lookup = {OM_NO_OBJ, OM_QSTR___new__, OM_SLOT_MAKE_NEW, false, found};
    om_obj_class_lookup(&lookup, cls);
    const om_obj_type_t *native_base = nullptr;
    om_obj_t self;
    if (found[0] == OM_NO_OBJ || found[0] == OM_MARKER_OBJ) {
        self = om_obj_new_instance(cls, &native_base);
    } else {
        // __new__ is static: the class comes first.
        self = om_call_method_self_n_kw(found[0], om_obj_from_ptr(cls), n_args, n_kw, args);
        if (om_obj_get_type(self) != cls) {
            return self;
        }
        om_type_count_native_bases(cls, &native_base);
    }
    lookup = {self, OM_QSTR___init__, OM_CLASS_LOOKUP_NO_SLOT, false, found};
    om_obj_class_lookup(&lookup, cls);
    if (found[0] != OM_NO_OBJ) {
        om_obj_t result = call_found(found, n_args, n_kw, args);
        if (result != OM_NONE) {
            om_raise_TypeError_varg(OM_ERROR_TEXT("__init__() should return None, not '%s'"),
                                    om_obj_get_type_str(result));
        }
    }
    // Without super().__init__ the native part is made from the same arguments.
    if (native_base != nullptr && native_part_pending(as_instance(self)->subobj[0])) {
        as_instance(self)->subobj[0] = om_type_make_new(native_base)(native_base, n_args, n_kw, args);
    }
    return self;
}

// ---- Attributes --------------------------------------------------------------------------

// Names never passed to __getattr__: asking for them must not run user code
// that pretends they exist.
static bool skips_getattr(qstr attr) {
    return attr == OM_QSTR___getattr__ || attr == OM_QSTR___delete__ || attr == OM_QSTR___get__ ||
           attr == OM_QSTR___set__ || attr == OM_QSTR___set_name__;
}

static om_obj_t frozen_members_copy(om_map_t *members) {
    om_obj_t copy = om_obj_new_dict(members->used);
    for (size_t i = 0; i < members->alloc; i++) {
        if (om_map_slot_is_filled(members, i)) {
            om_obj_dict_store(copy, members->table[i].key, members->table[i].value);
        }
    }
    om_obj_dict_get_map(copy)->is_fixed = 1;
    return copy;
}

// Applies a property or a descriptor found in the class to the instance.
static void read_accessor(om_obj_t self_in, om_obj_t *dest) {
    om_obj_t member = dest[0];
    if (om_obj_is_type(member, &om_type_property)) {
        om_obj_t getter = om_obj_to_ptr<om_obj_property_t>(member)->proxy[0];
        if (getter == OM_NONE) {
            om_raise_AttributeError(OM_ERROR_TEXT("unreadable attribute"));
        }
        dest[0] = om_call_function_1(getter, self_in);
        return;
    }
    om_obj_t get[4];
    om_obj_load_type_method(member, OM_QSTR___get__, get);
    if (get[0] != OM_NO_OBJ) {
        get[2] = self_in;
        get[3] = om_obj_from_ptr(om_obj_get_type(self_in));
        dest[0] = om_call_method_n_kw(2, 0, get);
    }
}

static void instance_attr_load(om_obj_t self_in, qstr attr, om_obj_t *dest) {
    om_obj_instance_t *self = as_instance(self_in);
    om_map_elem_t *elem = om_map_lookup(&self->members, om_obj_new_qstr(attr), OM_MAP_LOOKUP);
    if (elem != nullptr) {
        dest[0] = elem->value;
        return;
    }
    if (attr == OM_QSTR___dict__) {
        dest[0] = frozen_members_copy(&self->members);
        return;
    }
    const om_obj_type_t *cls = self->base.type;
    om_class_lookup_t lookup = {self_in, attr, OM_CLASS_LOOKUP_NO_SLOT, false, dest};
    om_obj_class_lookup(&lookup, cls);
    if (dest[0] != OM_NO_OBJ) {
        if ((cls->flags & OM_TYPE_FLAG_HAS_ACCESSORS) && dest[1] == OM_NO_OBJ) {
            read_accessor(self_in, dest);
        }
        return;
    }
    if (skips_getattr(attr)) {
        return;
    }
    om_obj_t getattr[3];
    lookup = {self_in, OM_QSTR___getattr__, OM_CLASS_LOOKUP_NO_SLOT, false, getattr};
    om_obj_class_lookup(&lookup, cls);
    if (getattr[0] != OM_NO_OBJ) {
        getattr[2] = om_obj_new_qstr(attr);
        dest[0] = om_call_method_n_kw(1, 0, getattr);
    }
}

enum class accessor_write_t { NONE, DONE, REFUSED };

// A store (value set) or delete (OM_NO_OBJ) through a property or a
// descriptor of the class. A property without the accessor asked for
// refuses the operation.
static accessor_write_t write_accessor(om_obj_t self_in, qstr attr, om_obj_t value) {
    const om_obj_type_t *found_in;
    om_obj_t member = om_obj_class_find(om_obj_get_type(self_in), attr, &found_in);
    if (member == OM_NO_OBJ) {
        return accessor_write_t::NONE;
    }
    if (om_obj_is_type(member, &om_type_property)) {
        om_obj_t accessor = om_obj_to_ptr<om_obj_property_t>(member)->proxy[value == OM_NO_OBJ ? 2 : 1];
        if (accessor == OM_NONE) {
            return accessor_write_t::REFUSED;
        }
        om_obj_t target = self_in;
        if (om_type_is_native(found_in)) {
            target = as_instance(self_in)->subobj[0];
            om_obj_assert_native_inited(target);
        }
        if (value == OM_NO_OBJ) {
            om_call_function_1(accessor, target);
        } else {
            om_call_function_2(accessor, target, value);
        }
        return accessor_write_t::DONE;
    }
    om_obj_t method[4];
    om_obj_load_type_method(member, value == OM_NO_OBJ ? OM_QSTR___delete__ : OM_QSTR___set__, method);
    if (method[0] == OM_NO_OBJ) {
        return accessor_write_t::NONE;
    }
    method[2] = self_in;
    method[3] = value;
    om_call_method_n_kw(value == OM_NO_OBJ ? 1 : 2, 0, method);
    return accessor_write_t::DONE;
}

// Success is reported by dest[0] = OM_NO_OBJ; a failure leaves dest alone
// and the caller raises.
static void instance_attr_store(om_obj_t self_in, qstr attr, om_obj_t *dest) {
    om_obj_instance_t *self = as_instance(self_in);
    om_obj_t value = dest[1];
    if (self->base.type->flags & OM_TYPE_FLAG_HAS_ACCESSORS) {
        accessor_write_t done = write_accessor(self_in, attr, value);
        if (done == accessor_write_t::DONE) {
            dest[0] = OM_NO_OBJ;
        }
        if (done != accessor_write_t::NONE) {
            return;
        }
    }
    om_obj_t key = om_obj_new_qstr(attr);
    if (value == OM_NO_OBJ) {
        if (om_map_lookup(&self->members, key, OM_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr) {
            dest[0] = OM_NO_OBJ;
        }
        return;
    }
    om_map_lookup(&self->members, key, OM_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    dest[0] = OM_NO_OBJ;
}

void om_obj_instance_attr(om_obj_t self_in, qstr attr, om_obj_t *dest) {
    if (dest[0] == OM_NO_OBJ) {
        instance_attr_load(self_in, attr, dest);
    } else {
        instance_attr_store(self_in, attr, dest);
    }
}

// ---- Printing ----------------------------------------------------------------------------

void om_obj_instance_print(const om_print_t *print, om_obj_t self_in, om_print_kind_t kind) {
    om_obj_instance_t *self = as_instance(self_in);
    om_obj_t method[2];
    om_class_lookup_t lookup = {self_in, (kind & ~PRINT_EXC_SUBCLASS) == PRINT_STR ? OM_QSTR___str__ : OM_QSTR___repr__,
                                OM_SLOT_PRINT, false, method};
    om_obj_class_lookup(&lookup, self->base.type);
    if (method[0] == OM_NO_OBJ && lookup.attr == OM_QSTR___str__) {
        lookup.attr = OM_QSTR___repr__;
        om_obj_class_lookup(&lookup, self->base.type);
    }
    if (method[0] == OM_MARKER_OBJ) {
        om_obj_t sub = self->subobj[0];
        om_obj_assert_native_inited(sub);
        if (om_obj_is_native_exception_instance(sub) && (kind & ~PRINT_EXC_SUBCLASS) != PRINT_STR) {
            om_printf(print, "%q", static_cast<qstr>(self->base.type->name));
            kind = static_cast<om_print_kind_t>(kind | PRINT_EXC_SUBCLASS);
        }
        om_obj_print_helper(print, sub, kind);
        return;
    }
    if (method[0] != OM_NO_OBJ) {
        om_obj_print_helper(print, om_call_method_n_kw(0, 0, method), PRINT_STR);
        return;
    }
    om_printf(print, "<%q object at %p>", static_cast<qstr>(self->base.type->name), self_in);
}
