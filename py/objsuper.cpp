// py/objsuper.cpp: super(type, obj) and the LOAD_SUPER_METHOD lookup.
// A super object searches the bases of `type` (not type itself) in the
// usual order and binds what it finds to `obj`; a name found nowhere is
// looked up in object. The zero-argument form is compiled into
// super(__class__, first parameter); the interpreter's method-call form
// builds the super object on the native stack and never keeps it.
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"

// obj must be an instance of type, or a subclass of it.
static void check_super_args(om_obj_t type, om_obj_t obj) {
    if (!om_obj_is_type(type, &om_type_type)) {
        om_raise_TypeError(OM_ERROR_TEXT("first argument to super() must be type"));
    }
    om_obj_t obj_type = om_obj_is_type(obj, &om_type_type) ? obj : om_obj_from_ptr(om_obj_get_type(obj));
    if (!om_obj_is_subclass(obj_type, type)) {
        om_raise_TypeError(nullptr);
    }
}

static om_obj_t super_make_new(const om_obj_type_t *type, size_t n_args, size_t n_kw, const om_obj_t *args) {
    om_arg_check_num(n_args, n_kw, 2, 2, false);
    check_super_args(args[0], args[1]);
    auto *o = om_obj_malloc<om_obj_super_t>(type);
    o->type = om_obj_to_ptr<om_obj_type_t>(args[0]);
    o->obj = args[1];
    return o;
}

static void super_print(const om_print_t *print, om_obj_t self_in, om_print_kind_t kind) {
    auto *self = om_obj_to_ptr<om_obj_super_t>(self_in);
    om_print_str(print, "<super: ");
    om_obj_print_helper(print, om_obj_from_ptr(self->type), kind);
    om_print_str(print, ", ");
    om_obj_print_helper(print, self->obj, kind);
    om_print_str(print, ">");
}

// Searches the bases of the super object's type, each in order.
static void lookup_in_bases(om_class_lookup_t *lookup, const om_obj_type_t *type) {
    const void *parent = om_type_parent(type);
    if (parent == nullptr) {
        return;
    }
    if (!om_obj_is_type(parent, &om_type_tuple)) {
        if (parent != &om_type_object) {
            om_obj_class_lookup(lookup, static_cast<const om_obj_type_t *>(parent));
        }
        return;
    }
    auto *bases = static_cast<const om_obj_tuple_t *>(parent);
    for (size_t i = 0; i < bases->len; i++) {
        if (bases->items[i] != &om_type_object) {
            om_obj_class_lookup(lookup, om_obj_to_ptr<om_obj_type_t>(bases->items[i]));
            if (lookup->dest[0] != OM_NO_OBJ) {
                return;
            }
        }
    }
}

static void super_attr(om_obj_t self_in, qstr attr, om_obj_t *dest) {
    if (dest[0] != OM_NO_OBJ) {
        return;  // super objects take no stores
    }
    auto *self = om_obj_to_ptr<om_obj_super_t>(self_in);
    // For __init__ a native base's constructor counts as found.
    uint8_t slot = attr == OM_QSTR___init__ ? uint8_t{OM_SLOT_MAKE_NEW} : OM_CLASS_LOOKUP_NO_SLOT;
    om_class_lookup_t lookup = {self->obj, attr, slot, false, dest};
    lookup_in_bases(&lookup, self->type);
    if (dest[0] == OM_MARKER_OBJ) {
        dest[0] = om_obj_from_ptr(&om_native_base_init_wrapper_obj);
        dest[1] = self->obj;
        return;
    }
    if (dest[0] == OM_NO_OBJ) {
        lookup.slot = OM_CLASS_LOOKUP_NO_SLOT;
        om_obj_class_lookup(&lookup, &om_type_object);
    }
    if (dest[0] == OM_NO_OBJ || dest[1] != OM_NO_OBJ) {
        return;
    }
    om_obj_t member = dest[0];
    if (om_obj_is_type(member, &om_type_property)) {
        om_obj_t getter = om_obj_to_ptr<om_obj_property_t>(member)->proxy[0];
        if (getter == OM_NONE) {
            om_raise_AttributeError(OM_ERROR_TEXT("unreadable attribute"));
        }
        dest[0] = om_call_function_1(getter, self->obj);
        return;
    }
    om_obj_t get[4];
    om_obj_load_type_method(member, OM_QSTR___get__, get);
    if (get[0] != OM_NO_OBJ) {
        get[2] = self->obj;
        get[3] = om_obj_from_ptr(om_obj_get_type(self->obj));
        dest[0] = om_call_method_n_kw(2, 0, get);
    }
}

OM_DEFINE_TYPE(om_type_super, OM_QSTR_super, 0, om_slot_make_new(super_make_new), om_slot_print(super_print),
               om_slot_attr(super_attr));

void om_load_super_method(qstr attr, om_obj_t *dest) {
    om_obj_t type = dest[1];
    om_obj_t obj = dest[2];
    check_super_args(type, obj);
    om_obj_super_t super = {{&om_type_super}, om_obj_to_ptr<om_obj_type_t>(type), obj};
    om_load_method(&super, attr, dest);
}
