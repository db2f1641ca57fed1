// shared-bindings/storage/storage.cpp: the storage module: argument checks
// and the module table over shared-module/storage, and the VfsFat type.
#include "shared-bindings/storage/storage.h"

#include "extmod/vfs_fat.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"

namespace {

// Turns Python calls on the storage module into calls on the common_hal_storage functions.
// Functions that take keywords parse them through a table of allowed arguments, and str_arg then
// converts a path object to a C string or raises a TypeError naming the argument. The function
// objects and the VfsFat type meet in one constant table, which backs the globals dict and the
// module object.
const char *str_arg(om_obj_t o, qstr name) {
    if (!om_obj_is_str(o)) {
        om_raise_TypeError_varg(OM_ERROR_TEXT("%q must be of type %q, not %q"), name, OM_QSTR_str,
                                om_obj_get_type_qstr(o));
    }
    return om_obj_str_get_str(o);
}

om_obj_t storage_mount(size_t n_args, const om_obj_t *args, om_map_t *kw_args) {
    // These indexes must keep the order of the allowed table, because vals is filled by position
    // there; moving a row without its index would check the path as the filesystem.
    enum { ARG_filesystem, ARG_mount_path, ARG_readonly };
    static const om_arg_t allowed[] = {
        {OM_QSTR_filesystem, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_mount_path, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_readonly, OM_ARG_BOOL | OM_ARG_KW_ONLY, {.u_bool = false}},
    };
    om_arg_val_t vals[3];
    om_arg_parse_all(n_args, args, kw_args, 3, allowed, vals);
    // The filesystem is checked in its own statement before the path, so a call with both
    // arguments wrong fails on the filesystem.
    om_obj_t vfs = om_arg_validate_type(vals[ARG_filesystem].u_obj, &om_type_vfs_fat, OM_QSTR_filesystem);
    common_hal_storage_mount(vfs, str_arg(vals[ARG_mount_path].u_obj, OM_QSTR_mount_path), vals[ARG_readonly].u_bool);
    return OM_NONE;
}
// The 2 matches the two required entries in the allowed table; keep them in step.
constinit const om_obj_fun_builtin_var_t storage_mount_obj = om_fun_kw(2, storage_mount);

// Takes a path or a mounted object: a str selects the lookup by path, and another value is taken
// as the object and passed on as it is.
om_obj_t storage_umount(om_obj_t mount) {
    if (om_obj_is_str(mount)) {
        common_hal_storage_umount_path(om_obj_str_get_str(mount));
    } else {
        common_hal_storage_umount_object(mount);
    }
    return OM_NONE;
}
constinit const om_obj_fun_builtin_fixed_t storage_umount_obj = om_fun_1(storage_umount);

om_obj_t storage_remount(size_t n_args, const om_obj_t *args, om_map_t *kw_args) {
    // Here readonly has no keyword-only flag, so it may be given as the second positional
    // argument, unlike in mount; disable_concurrent_write_protection must be named.
    enum { ARG_mount_path, ARG_readonly, ARG_disable_concurrent_write_protection };
    static const om_arg_t allowed[] = {
        {OM_QSTR_mount_path, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_readonly, OM_ARG_BOOL, {.u_bool = false}},
        {OM_QSTR_disable_concurrent_write_protection, OM_ARG_BOOL | OM_ARG_KW_ONLY, {.u_bool = false}},
    };
    om_arg_val_t vals[3];
    om_arg_parse_all(n_args, args, kw_args, 3, allowed, vals);
    common_hal_storage_remount(str_arg(vals[ARG_mount_path].u_obj, OM_QSTR_mount_path), vals[ARG_readonly].u_bool,
                               vals[ARG_disable_concurrent_write_protection].u_bool);
    return OM_NONE;
}
constinit const om_obj_fun_builtin_var_t storage_remount_obj = om_fun_kw(1, storage_remount);

om_obj_t storage_getmount(om_obj_t mount_path) {
    return common_hal_storage_getmount(str_arg(mount_path, OM_QSTR_mount_path));
}
constinit const om_obj_fun_builtin_fixed_t storage_getmount_obj = om_fun_1(storage_getmount);

om_obj_t storage_erase_filesystem(size_t n_args, const om_obj_t *args, om_map_t *kw_args) {
    // The argument is taken as an object and later tested for truth, so the default None means
    // false and a value such as 1 means true.
    static const om_arg_t allowed[] = {
        {OM_QSTR_extended, OM_ARG_OBJ | OM_ARG_KW_ONLY, {.u_rom_obj = OM_ROM_NONE}},
    };
    om_arg_val_t vals[1];
    om_arg_parse_all(n_args, args, kw_args, 1, allowed, vals);
    // There is no return statement because this call is declared OM_NORETURN.
    common_hal_storage_erase_filesystem(om_obj_is_true(vals[0].u_obj));
}
constinit const om_obj_fun_builtin_var_t storage_erase_filesystem_obj = om_fun_kw(0, storage_erase_filesystem);

// This board decides its USB functions at start-up only.
om_obj_t storage_change_usb_drive() { om_raise_RuntimeError(OM_ERROR_TEXT("Cannot change USB devices now")); }
// One function object serves both disable_usb_drive and enable_usb_drive in the table below, since
// both raise the same error.
constinit const om_obj_fun_builtin_fixed_t storage_change_usb_drive_obj = om_fun_0(storage_change_usb_drive);

constinit const om_rom_map_elem_t storage_module_globals_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_storage)},
    {om_rom_qstr(OM_QSTR_mount), om_rom_ptr(&storage_mount_obj)},
    {om_rom_qstr(OM_QSTR_umount), om_rom_ptr(&storage_umount_obj)},
    {om_rom_qstr(OM_QSTR_remount), om_rom_ptr(&storage_remount_obj)},
    {om_rom_qstr(OM_QSTR_getmount), om_rom_ptr(&storage_getmount_obj)},
    {om_rom_qstr(OM_QSTR_erase_filesystem), om_rom_ptr(&storage_erase_filesystem_obj)},
    {om_rom_qstr(OM_QSTR_disable_usb_drive), om_rom_ptr(&storage_change_usb_drive_obj)},
    {om_rom_qstr(OM_QSTR_enable_usb_drive), om_rom_ptr(&storage_change_usb_drive_obj)},
    {om_rom_qstr(OM_QSTR_VfsFat), om_rom_ptr(&om_type_vfs_fat)},
};
constinit const om_obj_dict_t storage_module_globals = om_rom_dict(storage_module_globals_table);

}  // namespace

// Declared extern first because a namespace-scope const would otherwise be private to this source
// file.
extern const om_obj_module_t om_module_storage;
constinit const om_obj_module_t om_module_storage = om_rom_module(&storage_module_globals);
