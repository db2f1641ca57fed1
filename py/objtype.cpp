// py/objtype.cpp: the type `type` and the subclass walk (class creation,
// instances and special methods come with the classes).
#include "py/builtin.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"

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

static void type_print(const om_print_t *print, om_obj_t self_in, om_print_kind_t) {
    om_printf(print, "<class '%q'>", om_obj_to_ptr<om_obj_type_t>(self_in)->name);
}

static om_obj_t type_make_new(const om_obj_type_t *, size_t n_args, size_t n_kw, const om_obj_t *args) {
    om_arg_check_num(n_args, n_kw, 1, 3, false);
    if (n_args == 1) {
        return om_obj_from_ptr(om_obj_get_type(args[0]));
    }
    om_raise_TypeError(OM_ERROR_TEXT("type takes 1 or 3 arguments"));
}

static om_obj_t type_call(om_obj_t self_in, size_t n_args, size_t n_kw, const om_obj_t *args) {
    auto *self = om_obj_to_ptr<om_obj_type_t>(self_in);
    om_make_new_fun_t make_new = om_type_make_new(self);
    if (make_new == nullptr) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("cannot create '%q' instances"), static_cast<qstr>(self->name));
    }
    return make_new(self, n_args, n_kw, args);
}

static void type_attr(om_obj_t self_in, qstr attr, om_obj_t *dest) {
    auto *self = om_obj_to_ptr<om_obj_type_t>(self_in);
    if (dest[0] != OM_NO_OBJ) {
        return;
    }
    if (attr == OM_QSTR___name__) {
        dest[0] = om_obj_new_qstr(self->name);
        return;
    }
    om_obj_dict_t *locals = om_type_locals_dict(self);
    if (locals != nullptr) {
        om_map_elem_t *elem = om_map_lookup(&locals->map, om_obj_new_qstr(attr), OM_MAP_LOOKUP);
        if (elem != nullptr) {
            om_convert_member_lookup(OM_NO_OBJ, self, elem->value, dest);
        }
    }
}

OM_DEFINE_TYPE(om_type_type, OM_QSTR_type, 0, om_slot_make_new(type_make_new), om_slot_print(type_print),
               om_slot_call(type_call), om_slot_attr(type_attr));

// ---- Interim: user classes ----------------------------------------------------------
// Class creation and super() are not part of this build yet.

static om_obj_t builtin___build_class__(size_t, const om_obj_t *) {
    om_raise_NotImplementedError(OM_ERROR_TEXT("class statements are not supported by this build"));
}
constinit const om_obj_fun_builtin_var_t om_builtin___build_class___obj =
    om_fun_var(2, OM_OBJ_FUN_ARGS_MAX, builtin___build_class__);

void om_load_super_method(qstr, om_obj_t *) {
    om_raise_NotImplementedError(OM_ERROR_TEXT("super() is not supported by this build"));
}
