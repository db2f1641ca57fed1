// py/builtinhelp.cpp: help(): the welcome text, the list of built-in modules
// in four columns, or what an object is and the names its dictionary holds.
#include "gen/version.h"
#include "py/builtin.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"

namespace {

constexpr size_t COLUMNS = 4;
constexpr size_t COLUMN_WIDTH = 18;

void print_modules() {
    const om_print_t *print = &om_sys_stdout_print;
    om_obj_t list = om_obj_new_list(0, nullptr);
    om_module_builtin_names(list);
    om_obj_list_sort(1, &list, nullptr);
    size_t n;
    om_obj_t *names;
    om_obj_list_get(list, &n, &names);
    // Filled top to bottom: row i holds names i, i + rows, i + 2 rows, ...
    size_t rows = (n + COLUMNS - 1) / COLUMNS;
    for (size_t i = 0; i < rows; i++) {
        size_t at = 0;  // the row's printed width so far
        for (size_t c = 0; c < COLUMNS; c++) {
            size_t k = i + c * rows;
            if (k >= n) {
                break;
            }
            size_t len;
            const char *name = reinterpret_cast<const char *>(qstr_data(om_obj_qstr_value(names[k]), &len));
            om_print_strn(print, name, len, 0, 0, 0);
            at += len;
            bool last_of_row = c + 1 == COLUMNS || k + rows >= n;
            if (!last_of_row) {
                // Up to the next multiple of the column width: a name as wide
                // as a column or wider pushes the rest of its row along.
                size_t pad = COLUMN_WIDTH - at % COLUMN_WIDTH;
                om_print_strn(print, "", 0, 0, ' ', static_cast<int>(pad));
                at += pad;
            }
        }
        om_print_str(print, "\n");
    }
    om_cprintf(print, OM_ERROR_TEXT("Plus any modules on the filesystem\r\n"));
}

void print_dict_entries(const om_obj_dict_t *dict) {
    const om_print_t *print = &om_sys_stdout_print;
    const om_map_t *map = &dict->map;
    for (size_t i = 0; i < map->alloc; i++) {
        if (om_map_slot_is_filled(map, i)) {
            om_print_str(print, "  ");
            om_obj_print_helper(print, map->table[i].key, PRINT_STR);
            om_print_str(print, " -- ");
            om_obj_print_helper(print, map->table[i].value, PRINT_STR);
            om_print_str(print, "\n");
        }
    }
}

om_obj_t builtin_help(size_t n_args, const om_obj_t *args) {
    const om_print_t *print = &om_sys_stdout_print;
    if (n_args == 0) {
        om_cprintf(print,
                   OM_ERROR_TEXT("Welcome to Lumarc Tavelo %s!\r\n\r\nVisit https://tavelo.lumarc.org for more "
                                 "information.\r\n\r\nTo list built-in modules type `help(\"modules\")`.\r\n"),
                   TAVELO_VERSION);
        return OM_NONE;
    }
    om_obj_t obj = args[0];
    if (om_obj_is_str(obj) && om_obj_str_get_qstr(obj) == OM_QSTR_modules) {
        print_modules();
        return OM_NONE;
    }
    om_print_str(print, "object ");
    om_obj_print_helper(print, obj, PRINT_STR);
    om_printf(print, " is of type %q\r\n", om_obj_get_type_qstr(obj));
    const om_obj_dict_t *dict = nullptr;
    if (om_obj_is_type(obj, &om_type_module)) {
        dict = om_obj_to_ptr<om_obj_module_t>(obj)->globals;
    } else if (om_obj_is_type(obj, &om_type_type)) {
        dict = om_type_locals_dict(om_obj_to_ptr<om_obj_type_t>(obj));
    } else {
        dict = om_type_locals_dict(om_obj_get_type(obj));
    }
    if (dict != nullptr) {
        print_dict_entries(dict);
    }
    return OM_NONE;
}

}  // namespace

constinit const om_obj_fun_builtin_var_t om_builtin_help_obj = om_fun_var(0, 1, builtin_help);
