// py/modwarnings.cpp: the warnings module: warn and simplefilter.
// One action applies to every warning; it lives in the thread state's
// warnings_action word (the run sequence clears it for every run):
//   OM_NO_OBJ or a dict  "default": a warning prints the first time its
//                        category and text occur in the run; the dict holds
//                        the (category, text) pairs already printed
//   qstr always          every warning prints
//   qstr ignore          nothing prints
//   qstr error           the warning is raised as an exception
// The core does not know where a warning was issued, so the "once per
// location" rule is "once per category and text", and "once" and "module"
// mean the same as "default". Setting an action forgets what was printed.
// A warning prints as "Category: text" and a line feed on the console.
#include <cstring>

#include "py/builtin.h"
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"

namespace {

// The action names simplefilter takes, and the word each one sets.
struct action_t {
    uint16_t name;
    uint16_t word;  // a qstr, or 0 for the default action
};
constexpr action_t actions[] = {
    {OM_QSTR_default, 0}, {OM_QSTR_once, 0},          {OM_QSTR_module, 0},
    {OM_QSTR_always, OM_QSTR_always}, {OM_QSTR_ignore, OM_QSTR_ignore}, {OM_QSTR_error, OM_QSTR_error},
};

bool is_warning_class(om_obj_t category) {
    return om_obj_is_exception_type(category) && om_obj_exception_match(category, &om_type_Warning);
}

// True the first time (category, text) is seen under the default action.
bool first_occurrence(om_obj_t category, om_obj_t text) {
    om_obj_t *word = &OM_STATE_THREAD(warnings_action);
    if (*word == OM_NO_OBJ) {
        *word = om_obj_new_dict(1);
    }
    om_obj_t key_items[2] = {category, text};
    om_map_elem_t *seen = om_map_lookup(om_obj_dict_get_map(*word), om_obj_new_tuple(2, key_items),
                                        OM_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    if (seen->value != OM_NO_OBJ) {
        return false;
    }
    seen->value = OM_TRUE;
    return true;
}

// warn(message, category=Warning, stacklevel=1): message may be a Warning
// instance, whose class is then the category. stacklevel is accepted and
// checked, and has nothing to choose here.
om_obj_t warnings_warn(size_t n_args, const om_obj_t *pos_args, om_map_t *kw_args) {
    enum { ARG_message, ARG_category, ARG_stacklevel };
    static const om_arg_t allowed[] = {
        {OM_QSTR_message, OM_ARG_REQUIRED | OM_ARG_OBJ, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_category, OM_ARG_OBJ, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_stacklevel, OM_ARG_INT, {.u_int = 1}},
    };
    om_arg_val_t args[3];
    om_arg_parse_all(n_args, pos_args, kw_args, 3, allowed, args);
    om_obj_t message = args[ARG_message].u_obj;
    om_obj_t category = args[ARG_category].u_obj;
    if (om_obj_is_exception_instance(message) && om_obj_exception_match(message, &om_type_Warning)) {
        category = om_obj_from_ptr(om_obj_get_type(message));
    } else if (category == OM_NONE) {
        category = om_obj_from_ptr(&om_type_Warning);
    } else if (!is_warning_class(category)) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("category must be a Warning subclass, not '%s'"),
                                om_obj_get_type_str(category));
    }
    om_obj_t action = OM_STATE_THREAD(warnings_action);
    if (action == om_obj_new_qstr(OM_QSTR_ignore)) {
        return OM_NONE;
    }
    if (action == om_obj_new_qstr(OM_QSTR_error)) {
        if (om_obj_is_exception_instance(message)) {
            nlr_raise(message);
        }
        nlr_raise(om_call_function_n_kw(category, 1, 0, &message));
    }
    om_obj_t text = om_obj_str_make_new(&om_type_str, 1, 0, &message);
    if (action != om_obj_new_qstr(OM_QSTR_always) && !first_occurrence(category, text)) {
        return OM_NONE;
    }
    om_printf(&om_plat_print, "%q: ", static_cast<qstr>(om_obj_to_ptr<om_obj_type_t>(category)->name));
    om_obj_print_helper(&om_plat_print, text, PRINT_STR);
    om_print_str(&om_plat_print, "\n");
    return OM_NONE;
}
constinit const om_obj_fun_builtin_var_t warnings_warn_obj = om_fun_kw(0, warnings_warn);

// simplefilter(action, category=Warning): the action for every warning, so
// the only category it takes is Warning itself.
om_obj_t warnings_simplefilter(size_t n_args, const om_obj_t *pos_args, om_map_t *kw_args) {
    enum { ARG_action, ARG_category };
    static const om_arg_t allowed[] = {
        {OM_QSTR_action, OM_ARG_REQUIRED | OM_ARG_OBJ, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_category, OM_ARG_OBJ, {.u_rom_obj = om_rom_ptr(&om_type_Warning)}},
    };
    om_arg_val_t args[2];
    om_arg_parse_all(n_args, pos_args, kw_args, 2, allowed, args);
    om_obj_t category = args[ARG_category].u_obj;
    if (category != om_obj_from_ptr(&om_type_Warning)) {
        if (!is_warning_class(category)) {
            om_raise_TypeError_varg(OM_ERROR_TEXT("category must be a Warning subclass, not '%s'"),
                                    om_obj_get_type_str(category));
        }
        om_raise_NotImplementedError(OM_ERROR_TEXT("filters apply to all warnings: category must be Warning"));
    }
    om_obj_t action = args[ARG_action].u_obj;
    if (!om_obj_is_str(action)) {
        om_raise_str_implicit_conversion(action, OM_QSTR_str);
    }
    size_t len;
    const char *name = om_obj_str_get_data(action, &len);
    for (const action_t &a : actions) {
        size_t action_len;
        const uint8_t *text = qstr_data(a.name, &action_len);
        if (len == action_len && memcmp(name, text, len) == 0) {
            OM_STATE_THREAD(warnings_action) = a.word == 0 ? OM_NO_OBJ : om_obj_new_qstr(a.word);
            return OM_NONE;
        }
    }
    om_raise_ValueError_varg(OM_ERROR_TEXT("invalid action: '%s'"), name);
}
constinit const om_obj_fun_builtin_var_t warnings_simplefilter_obj = om_fun_kw(0, warnings_simplefilter);

constinit const om_rom_map_elem_t warnings_globals_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_warnings)},
    {om_rom_qstr(OM_QSTR_simplefilter), om_rom_ptr(&warnings_simplefilter_obj)},
    {om_rom_qstr(OM_QSTR_warn), om_rom_ptr(&warnings_warn_obj)},
};
constinit const om_obj_dict_t warnings_globals = om_rom_dict(warnings_globals_table);

}  // namespace

extern const om_obj_module_t om_module_warnings;
constinit const om_obj_module_t om_module_warnings = om_rom_module(&warnings_globals);
