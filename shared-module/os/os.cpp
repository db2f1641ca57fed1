// shared-module/os/os.cpp: the os module's path operations over the mount
// table, and os.getenv over the settings file. Paths are made absolute and
// normalised before they are looked up, so "x", "./x" and "//x" name the
// same file, and the mount that holds a path is found however it is spelled.
// The current directory is an absolute path on the collected heap (null
// means "/"); it changes only when the mount accepted the change.
#include <cstring>

#include "extmod/vfs_fat.h"
#include "lib/fatfs/diskio.h"
#include "py/errno.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-bindings/os/os.h"
#include "supervisor/background_callback.h"
#include "supervisor/settings.h"

namespace {

om_obj_t str_of(const char *s) { return om_obj_new_str(s, strlen(s)); }

struct resolved_t {
    om_vfs_mount_t *mount;
    om_obj_t rest;  // the path below the mount; unset for the root and for no mount
};

resolved_t resolve(const char *path, bool dir_path) {
    om_obj_t p = str_of(path);
    resolved_t r = {nullptr, OM_NONE};
    r.mount = dir_path ? om_vfs_lookup_dir_path_obj(p, &r.rest) : om_vfs_lookup_path_obj(p, &r.rest);
    return r;
}

bool is_real_mount(const om_vfs_mount_t *m) { return m != OM_VFS_LOOKUP_ROOT && m != OM_VFS_LOOKUP_NONE; }

om_obj_t call(const resolved_t &r, qstr method) { return om_vfs_proxy_call(r.mount, method, 1, &r.rest); }

// What the root of the virtual filesystem lists without a root mount: the mount points.
om_obj_t list_mount_points() {
    om_obj_t names = om_obj_new_list(0, nullptr);
    for (om_vfs_mount_t *m = OM_STATE_VM(vfs_mount_table); m != nullptr; m = m->next) {
        om_obj_list_append(names, str_of(m->str + 1));
    }
    return names;
}

}  // namespace

void common_hal_os_chdir(const char *path) {
    const char *absolute = om_vfs_abspath(path);
    size_t len = strlen(absolute);
    resolved_t r = resolve(absolute, true);
    if (r.mount == OM_VFS_LOOKUP_ROOT) {
        om_vfs_mount_t *root = om_vfs_root_mount();
        if (root != nullptr) {
            om_obj_t slash = om_obj_new_qstr(OM_QSTR__slash_);
            om_vfs_proxy_call(root, OM_QSTR_chdir, 1, &slash);
        }
    } else {
        call(r, OM_QSTR_chdir);
    }
    while (len > 1 && absolute[len - 1] == '/') {
        len--;
    }
    char *cwd = static_cast<char *>(m_malloc_without_collect(len + 1));
    memcpy(cwd, absolute, len);
    cwd[len] = '\0';
    OM_STATE_VM(cwd_path) = cwd;
    OM_STATE_VM(vfs_cur) = r.mount == OM_VFS_LOOKUP_ROOT ? nullptr : r.mount;
}

om_obj_t common_hal_os_getcwd() {
    return str_of(OM_STATE_VM(cwd_path) != nullptr ? OM_STATE_VM(cwd_path) : "/");
}

om_obj_t common_hal_os_ilistdir(const char *path) {
    resolved_t r = resolve(path, true);
    if (r.mount == OM_VFS_LOOKUP_ROOT) {
        om_vfs_mount_t *root = om_vfs_root_mount();
        if (root == nullptr) {
            return om_getiter(list_mount_points(), nullptr);
        }
        r.mount = root;
        r.rest = om_obj_new_qstr(OM_QSTR__slash_);
    }
    return call(r, OM_QSTR_ilistdir);
}

om_obj_t common_hal_os_listdir(const char *path) {
    om_obj_t it = common_hal_os_ilistdir(path);
    om_obj_t names = om_obj_new_list(0, nullptr);
    om_obj_t entry;
    while ((entry = om_iternext(it)) != OM_NO_OBJ) {
        if (om_obj_is_str(entry)) {
            om_obj_list_append(names, entry);  // the mount points listed above
        } else {
            om_obj_t *items;
            size_t n;
            om_obj_get_array(entry, &n, &items);
            om_obj_list_append(names, items[0]);
        }
        background_callback_run_all();
    }
    return names;
}

void common_hal_os_mkdir(const char *path) {
    resolved_t r = resolve(path, true);
    // The root and every mount point already exist.
    if (r.mount == OM_VFS_LOOKUP_ROOT ||
        (is_real_mount(r.mount) && r.mount->len > 1 && strcmp(om_obj_str_get_str(r.rest), "/") == 0)) {
        om_raise_OSError(OM_EEXIST);
    }
    call(r, OM_QSTR_mkdir);
}

void common_hal_os_remove(const char *path) { call(resolve(path, false), OM_QSTR_remove); }

void common_hal_os_rmdir(const char *path) { call(resolve(path, true), OM_QSTR_rmdir); }

void common_hal_os_rename(const char *old_path, const char *new_path) {
    resolved_t old_r = resolve(old_path, false);
    resolved_t new_r = resolve(new_path, false);
    if (old_r.mount != new_r.mount) {
        om_raise_OSError(OM_EPERM);  // a rename never crosses mounts
    }
    om_obj_t args[2] = {old_r.rest, new_r.rest};
    om_vfs_proxy_call(old_r.mount, OM_QSTR_rename, 2, args);
}

om_obj_t common_hal_os_stat(const char *path) {
    resolved_t r = resolve(path, false);
    if (r.mount == OM_VFS_LOOKUP_ROOT) {
        om_obj_t items[10];
        items[0] = om_obj_new_small_int(0x4000);
        for (size_t i = 1; i < 10; i++) {
            items[i] = om_obj_new_small_int(0);
        }
        return om_obj_new_tuple(10, items);
    }
    return call(r, OM_QSTR_stat);
}

om_obj_t common_hal_os_statvfs(const char *path) {
    resolved_t r = resolve(path, false);
    if (r.mount == OM_VFS_LOOKUP_ROOT) {
        om_vfs_mount_t *root = om_vfs_root_mount();
        if (root == nullptr) {
            om_obj_t items[10];
            for (size_t i = 0; i < 9; i++) {
                items[i] = om_obj_new_small_int(0);
            }
            items[9] = om_obj_new_small_int(96);
            return om_obj_new_tuple(10, items);
        }
        r.mount = root;
        r.rest = om_obj_new_qstr(OM_QSTR__slash_);
    }
    return call(r, OM_QSTR_statvfs);
}

void common_hal_os_utime(const char *path, om_obj_t times) {
    resolved_t r = resolve(path, false);
    om_obj_t args[2] = {r.rest, times};
    om_vfs_proxy_call(r.mount, OM_QSTR_utime, 2, args);
}

void common_hal_os_sync() {
    for (om_vfs_mount_t *m = OM_STATE_VM(vfs_mount_table); m != nullptr; m = m->next) {
        if (om_obj_is_type(m->obj, &om_type_vfs_fat)) {
            disk_ioctl(om_obj_to_ptr<fs_user_mount_t>(m->obj), CTRL_SYNC, nullptr);
        }
    }
}

om_obj_t common_hal_os_getenv(const char *key, om_obj_t default_value) {
    vstr_t value;
    vstr_init(&value, 16);
    if (settings_get_raw_vstr(key, &value) != SETTINGS_OK) {
        return default_value;
    }
    return om_obj_new_str(value.buf, value.len);
}
