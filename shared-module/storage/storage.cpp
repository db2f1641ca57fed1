// shared-module/storage/storage.cpp: mounting FAT volumes, looking them up,
// changing who may write them, and reformatting the internal drive.
// Mount records made here live on the collected heap, at the head of the
// table, and are removed again when the interpreter ends. A volume is in the
// table at most once: mounting it twice would let two records flip the one
// volume's permission bits.
#include "shared-bindings/storage/storage.h"

#include <cstring>

#include "extmod/vfs_fat.h"
#include "ports/zephyr/common_hal_mcu.h"
#include "py/errno.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "supervisor/filesystem.h"
#include "supervisor/tick.h"

namespace {

// An absolute mount path without trailing slashes (the root stays "/").
const char *mount_path(const char *path) {
    char *p = const_cast<char *>(om_vfs_abspath(path));
    size_t len = strlen(p);
    while (len > 1 && p[len - 1] == '/') {
        p[--len] = '\0';
    }
    return p;
}

om_vfs_mount_t *find_exact(const char *absolute) {
    for (om_vfs_mount_t *m = OM_STATE_VM(vfs_mount_table); m != nullptr; m = m->next) {
        if (strcmp(m->str, absolute) == 0) {
            return m;
        }
    }
    return nullptr;
}

}  // namespace

void common_hal_storage_mount(om_obj_t vfs_obj, const char *path, bool readonly) {
    const char *absolute = mount_path(path);
    bool at_root = strcmp(absolute, "/") == 0;
    // Any error counts as no directory.
    if (!at_root && om_vfs_import_stat(absolute) != OM_IMPORT_STAT_DIR) {
        om_raise_RuntimeError(OM_ERROR_TEXT("Mount point directory missing"));
    }
    const char *rest;
    om_vfs_mount_t *holder = om_vfs_lookup_path(absolute, &rest);
    bool inside_other = holder != OM_VFS_LOOKUP_ROOT && holder != OM_VFS_LOOKUP_NONE && holder->len != 1;
    bool already_mounted = false;
    for (om_vfs_mount_t *m = OM_STATE_VM(vfs_mount_table); m != nullptr; m = m->next) {
        already_mounted = already_mounted || m->obj == vfs_obj;
    }
    if (inside_other || (at_root && om_vfs_root_mount() != nullptr) || already_mounted) {
        om_raise_OSError(OM_EPERM);
    }
    om_obj_t call[4];
    om_load_method(vfs_obj, OM_QSTR_mount, call);
    call[2] = om_obj_new_bool(readonly);
    call[3] = OM_FALSE;
    om_call_method_n_kw(2, 0, call);
    auto *vfs = om_obj_to_ptr<fs_user_mount_t>(vfs_obj);
    filesystem_set_writable_by_usb(vfs, readonly);
    filesystem_set_concurrent_write_protection(vfs, true);
    auto *record = m_new<om_vfs_mount_t>(1);
    record->str = absolute;
    record->len = strlen(absolute);
    record->obj = vfs_obj;
    record->next = OM_STATE_VM(vfs_mount_table);
    OM_STATE_VM(vfs_mount_table) = record;
}

void common_hal_storage_umount_path(const char *path) { om_vfs_umount(om_obj_new_str(path, strlen(path))); }

void common_hal_storage_umount_object(om_obj_t vfs) { om_vfs_umount(vfs); }

om_obj_t common_hal_storage_getmount(const char *path) {
    om_vfs_mount_t *m = find_exact(mount_path(path));
    if (m == nullptr) {
        om_raise_OSError(OM_EINVAL);
    }
    return m->obj;
}

void common_hal_storage_remount(const char *path, bool readonly, bool disable_concurrent_write_protection) {
    const char *absolute = mount_path(path);
    om_vfs_mount_t *m = strcmp(absolute, "/") == 0 ? om_vfs_root_mount() : find_exact(absolute);
    // Only a mount point itself: a path below one, or a root with nothing
    // mounted, names no volume whose bits could change.
    if (m == nullptr || !om_obj_is_type(m->obj, &om_type_vfs_fat)) {
        om_raise_OSError(OM_EINVAL);
    }
    auto *vfs = om_obj_to_ptr<fs_user_mount_t>(m->obj);
    filesystem_set_writable_by_usb(vfs, readonly);
    filesystem_set_concurrent_write_protection(vfs, !disable_concurrent_write_protection);
    blockdev_unlock(vfs);
}

void common_hal_storage_erase_filesystem(bool extended) {
    if (extended) {
        om_raise_NotImplementedError_varg(OM_ERROR_TEXT("%q=%q"), OM_QSTR_extended, OM_QSTR_True);
    }
    om_hal_delay_ms(1000);
    filesystem_init(false, true);
    common_hal_mcu_on_next_reset(RUNMODE_NORMAL);
    common_hal_mcu_reset();
}
