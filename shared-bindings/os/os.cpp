// shared-bindings/os/os.cpp: the os module: argument checks and the module
// table over shared-module/os, plus urandom, uname (a fixed record that reads
// like a named tuple) and sep.
#include "shared-bindings/os/os.h"

#include "gen/version.h"
#include "ports/zephyr/common_hal_mcu.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"

namespace {

// Checks the arguments of the os functions and forwards them to common_hal_os, returning its
// result object, or None where there is none. Paths go through path_arg, which refuses anything
// but a str before a C string is taken from it. Two functions do more here: urandom fills a buffer
// and wraps it as bytes, and uname returns one constant record whose type has its own print,
// attribute, index and length handlers. The table near the end publishes the functions under their
// script names.
const char *path_arg(om_obj_t path) {
    if (!om_obj_is_str(path)) {
        om_raise_TypeError(OM_ERROR_TEXT("path must be a str"));
    }
    return om_obj_str_get_str(path);
}

om_obj_t os_chdir(om_obj_t path) {
    common_hal_os_chdir(path_arg(path));
    return OM_NONE;
}
constinit const om_obj_fun_builtin_fixed_t os_chdir_obj = om_fun_1(os_chdir);

om_obj_t os_getcwd() { return common_hal_os_getcwd(); }
constinit const om_obj_fun_builtin_fixed_t os_getcwd_obj = om_fun_0(os_getcwd);

// With no argument it lists the current directory. The getcwd result passes through path_arg like
// a script's own path, so it has to be a str as well.
om_obj_t os_listdir(size_t n_args, const om_obj_t *args) {
    om_obj_t path = n_args > 0 ? args[0] : common_hal_os_getcwd();
    return common_hal_os_listdir(path_arg(path));
}
constinit const om_obj_fun_builtin_var_t os_listdir_obj = om_fun_var(0, 1, os_listdir);

om_obj_t os_ilistdir(size_t n_args, const om_obj_t *args) {
    om_obj_t path = n_args > 0 ? args[0] : common_hal_os_getcwd();
    return common_hal_os_ilistdir(path_arg(path));
}
constinit const om_obj_fun_builtin_var_t os_ilistdir_obj = om_fun_var(0, 1, os_ilistdir);

om_obj_t os_mkdir(om_obj_t path) {
    common_hal_os_mkdir(path_arg(path));
    return OM_NONE;
}
constinit const om_obj_fun_builtin_fixed_t os_mkdir_obj = om_fun_1(os_mkdir);

om_obj_t os_remove(om_obj_t path) {
    common_hal_os_remove(path_arg(path));
    return OM_NONE;
}
constinit const om_obj_fun_builtin_fixed_t os_remove_obj = om_fun_1(os_remove);

// Both paths are checked before the filesystem is touched, so a wrong type in either one renames
// nothing.
om_obj_t os_rename(om_obj_t old_path, om_obj_t new_path) {
    common_hal_os_rename(path_arg(old_path), path_arg(new_path));
    return OM_NONE;
}
constinit const om_obj_fun_builtin_fixed_t os_rename_obj = om_fun_2(os_rename);

om_obj_t os_rmdir(om_obj_t path) {
    common_hal_os_rmdir(path_arg(path));
    return OM_NONE;
}
constinit const om_obj_fun_builtin_fixed_t os_rmdir_obj = om_fun_1(os_rmdir);

om_obj_t os_stat(om_obj_t path) { return common_hal_os_stat(path_arg(path)); }
constinit const om_obj_fun_builtin_fixed_t os_stat_obj = om_fun_1(os_stat);

om_obj_t os_statvfs(om_obj_t path) { return common_hal_os_statvfs(path_arg(path)); }
constinit const om_obj_fun_builtin_fixed_t os_statvfs_obj = om_fun_1(os_statvfs);

// Only the path is checked here; times is forwarded as it came, and common_hal_os_utime has to
// interpret it.
om_obj_t os_utime(om_obj_t path, om_obj_t times) {
    common_hal_os_utime(path_arg(path), times);
    return OM_NONE;
}
constinit const om_obj_fun_builtin_fixed_t os_utime_obj = om_fun_2(os_utime);

om_obj_t os_sync() {
    common_hal_os_sync();
    return OM_NONE;
}
constinit const om_obj_fun_builtin_fixed_t os_sync_obj = om_fun_0(os_sync);

om_obj_t os_urandom(om_obj_t size_in) {
    // Negative sizes must be refused before the cast to size_t, where -1 would become the largest
    // possible length.
    om_int_t size = om_arg_validate_int_min(om_obj_get_int(size_in), 0, OM_QSTR_size);
    vstr_t vstr;
    vstr_init_len(&vstr, static_cast<size_t>(size));
    // vstr_init_len has already set the length to size, so the generator writes straight into the
    // buffer that becomes the bytes object. On false the function raises, so a script does not
    // receive a buffer that was not filled.
    if (!common_hal_os_urandom(reinterpret_cast<uint8_t *>(vstr.buf), vstr.len)) {
        om_raise_NotImplementedError(OM_ERROR_TEXT("No hardware random available"));
    }
    return om_obj_new_str_type_from_vstr(&om_type_bytes, &vstr);
}
constinit const om_obj_fun_builtin_fixed_t os_urandom_obj = om_fun_1(os_urandom);

// default may be given by position or by keyword and is None when left out. It is not checked, so
// it can be an object of any type.
om_obj_t os_getenv(size_t n_args, const om_obj_t *args, om_map_t *kw_args) {
    enum { ARG_key, ARG_default };
    static const om_arg_t allowed[] = {
        {OM_QSTR_key, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_default, OM_ARG_OBJ, {.u_rom_obj = OM_ROM_NONE}},
    };
    om_arg_val_t args_out[2];
    om_arg_parse_all(n_args, args, kw_args, 2, allowed, args_out);
    // Checked separately from path_arg so that the error names the key and not a path.
    if (!om_obj_is_str(args_out[ARG_key].u_obj)) {
        om_raise_TypeError(OM_ERROR_TEXT("key must be a str"));
    }
    return common_hal_os_getenv(om_obj_str_get_str(args_out[ARG_key].u_obj), args_out[ARG_default].u_obj);
}
constinit const om_obj_fun_builtin_var_t os_getenv_obj = om_fun_kw(1, os_getenv);

// ---- uname -------------------------------------------------------------------------

constexpr size_t UNAME_FIELDS = 5;

// Makes a constant str object from a character array. N counts the terminating zero, so the length
// is N - 1: for "abc", N is 4 and the length 3.
template <size_t N> constexpr om_obj_str_t rom_str(const char (&text)[N]) {
    return om_rom_str(&om_type_str, text, N - 1, 0);
}

constexpr char UNAME_CHIP[] = "r7fa8d1bhecbd";
// Joined by the compiler as adjacent literals, so both macros must be string literals: "A" and "B"
// would give "A on B".
constexpr char UNAME_VERSION[] = TAVELO_VERSION " on " TAVELO_BUILD_DATE;
constexpr char UNAME_RELEASE[] = TAVELO_RELEASE;
constexpr char UNAME_MACHINE[] = "RA8D1 Evaluation Kit with r7fa8d1bhecbd";
constinit const om_obj_str_t uname_chip = rom_str(UNAME_CHIP);
constinit const om_obj_str_t uname_release = rom_str(UNAME_RELEASE);
constinit const om_obj_str_t uname_version = rom_str(UNAME_VERSION);
constinit const om_obj_str_t uname_machine = rom_str(UNAME_MACHINE);

// The position is the link between name and value: uname_names[i] labels values[i] of the record,
// and it is also the index a script uses, from 0 for sysname to 4 for machine. Since these are
// constants in braces, a qstr too large for uint16_t fails to compile.
constexpr uint16_t uname_names[UNAME_FIELDS] = {OM_QSTR_sysname, OM_QSTR_nodename, OM_QSTR_release,
                                                OM_QSTR_version, OM_QSTR_machine};

// base comes first so that a pointer to the record can be treated as a pointer to an object. The
// values are pointers to constant str objects, which lets the whole record be a compile-time
// constant.
struct uname_result_t {
    om_obj_base_t base;
    const om_obj_str_t *values[UNAME_FIELDS];
};

// Prints name=value pairs in parentheses, with values in their repr form, so the output starts
// (sysname='r7fa8d1bhecbd', nodename=. The separator belongs to the format of the second and later
// fields, which avoids a trailing comma.
void uname_print(const om_print_t *print, om_obj_t self_in, om_print_kind_t) {
    auto *self = om_obj_to_ptr<uname_result_t>(self_in);
    om_print_str(print, "(");
    for (size_t i = 0; i < UNAME_FIELDS; i++) {
        om_printf(print, i == 0 ? "%q=" : ", %q=", static_cast<qstr>(uname_names[i]));
        om_obj_print_helper(print, om_obj_from_ptr(self->values[i]), PRINT_REPR);
    }
    om_print_str(print, ")");
}

// Finds the field by a linear search through uname_names. An unknown name leaves dest[0] empty,
// which means not found.
void uname_attr(om_obj_t self_in, qstr attr, om_obj_t *dest) {
    auto *self = om_obj_to_ptr<uname_result_t>(self_in);
    if (dest[0] != OM_NO_OBJ) {
        return;  // read-only
    }
    for (size_t i = 0; i < UNAME_FIELDS; i++) {
        if (uname_names[i] == attr) {
            dest[0] = om_obj_from_ptr(self->values[i]);
            return;
        }
    }
}

om_obj_t uname_subscr(om_obj_t self_in, om_obj_t index, om_obj_t value) {
    // OM_MARKER_OBJ marks a read. Any other value means a store or a delete, which is declined
    // with OM_NO_OBJ because the record is constant.
    if (value != OM_MARKER_OBJ) {
        return OM_NO_OBJ;
    }
    auto *self = om_obj_to_ptr<uname_result_t>(self_in);
    // The returned index goes straight into values, so om_get_index is given the field count to
    // keep it within 0 to 4.
    return om_obj_from_ptr(self->values[om_get_index(om_obj_get_type(self_in), UNAME_FIELDS, index, false)]);
}

// Only the length is supported, and it is 5; OM_NO_OBJ declines the other operators.
om_obj_t uname_unary_op(om_unary_op_t op, om_obj_t) {
    return op == OM_UNARY_OP_LEN ? om_obj_new_small_int(UNAME_FIELDS) : OM_NO_OBJ;
}

}  // namespace

// Placed between the handlers it refers to and the record that takes its address. It sits outside
// the unnamed namespace, which is closed above and reopened below.
OM_DEFINE_TYPE(om_type_uname_result, OM_QSTR_uname_result, 0, om_slot_print(uname_print),
               om_slot_unary_op(uname_unary_op), om_slot_attr(uname_attr), om_slot_subscr(uname_subscr));
extern const om_obj_type_t om_type_uname_result;

namespace {

// The values must stay in the order of uname_names. The chip name appears twice because it serves
// as both sysname and nodename.
constinit const uname_result_t uname_result = {
    {&om_type_uname_result}, {&uname_chip, &uname_chip, &uname_release, &uname_version, &uname_machine}};

// Returns the same constant object on each call, so nothing is allocated.
om_obj_t os_uname() { return om_obj_from_ptr(&uname_result); }
constinit const om_obj_fun_builtin_fixed_t os_uname_obj = om_fun_0(os_uname);

// remove and unlink share one function object, so they behave identically. sep is a plain string,
// not a function.
constinit const om_rom_map_elem_t os_module_globals_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_os)},
    {om_rom_qstr(OM_QSTR_chdir), om_rom_ptr(&os_chdir_obj)},
    {om_rom_qstr(OM_QSTR_getcwd), om_rom_ptr(&os_getcwd_obj)},
    {om_rom_qstr(OM_QSTR_getenv), om_rom_ptr(&os_getenv_obj)},
    {om_rom_qstr(OM_QSTR_ilistdir), om_rom_ptr(&os_ilistdir_obj)},
    {om_rom_qstr(OM_QSTR_listdir), om_rom_ptr(&os_listdir_obj)},
    {om_rom_qstr(OM_QSTR_mkdir), om_rom_ptr(&os_mkdir_obj)},
    {om_rom_qstr(OM_QSTR_remove), om_rom_ptr(&os_remove_obj)},
    {om_rom_qstr(OM_QSTR_rename), om_rom_ptr(&os_rename_obj)},
    {om_rom_qstr(OM_QSTR_rmdir), om_rom_ptr(&os_rmdir_obj)},
    {om_rom_qstr(OM_QSTR_sep), om_rom_qstr(OM_QSTR__slash_)},
    {om_rom_qstr(OM_QSTR_stat), om_rom_ptr(&os_stat_obj)},
    {om_rom_qstr(OM_QSTR_statvfs), om_rom_ptr(&os_statvfs_obj)},
    {om_rom_qstr(OM_QSTR_sync), om_rom_ptr(&os_sync_obj)},
    {om_rom_qstr(OM_QSTR_uname), om_rom_ptr(&os_uname_obj)},
    {om_rom_qstr(OM_QSTR_unlink), om_rom_ptr(&os_remove_obj)},
    {om_rom_qstr(OM_QSTR_urandom), om_rom_ptr(&os_urandom_obj)},
    {om_rom_qstr(OM_QSTR_utime), om_rom_ptr(&os_utime_obj)},
};
constinit const om_obj_dict_t os_module_globals = om_rom_dict(os_module_globals_table);

}  // namespace

// Without this extern declaration the const definition below would be private to this source.
extern const om_obj_module_t om_module_os;
constinit const om_obj_module_t om_module_os = om_rom_module(&os_module_globals);
