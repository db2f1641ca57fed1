// extmod/vfs.cpp: the mount table, path normalisation and resolution, calls
// into mounted objects, the built-in open, the importer's stat and the
// unmounting of Python-made mounts after a run.
#include "extmod/vfs.h"

#include <cstring>

#include "extmod/vfs_fat.h"
#include "py/errno.h"
#include "py/gc.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "supervisor/filesystem.h"

namespace {

// Appends component [c, c + n) to the normalised path being built at out[0..*len).
void push_component(char *out, size_t *len, const char *c, size_t n) {
    // Empty components come from leading or doubled slashes, so "//a/./b" becomes "/a/b".
    if (n == 0 || (n == 1 && c[0] == '.')) {
        return;
    }
    if (n == 2 && c[0] == '.' && c[1] == '.') {
        // Drops the previous component; at the root there is none to drop.
        while (*len > 0 && out[*len - 1] != '/') {
            (*len)--;
        }
        // The loop stopped just after a slash, which goes too: "/a/b" shrinks to "/a/" and then to
        // "/a".
        if (*len > 0) {
            (*len)--;
        }
        return;
    }
    // Each component carries its slash in front, so an empty result stands for the root while the
    // path is being built.
    out[(*len)++] = '/';
    // Source and destination lie in the same buffer and may overlap, which memcpy does not allow.
    memmove(out + *len, c, n);
    *len += n;
}

}  // namespace

// Returns a new heap buffer with the path made absolute against the current directory and its "."
// and ".." components resolved. With "/lib" as the directory, "../x/" is joined to "/lib/../x/"
// and comes out as "/x/".
const char *om_vfs_abspath(const char *path) {
    const char *base = "";
    if (path[0] != '/') {
        base = OM_STATE_VM(cwd_path) != nullptr ? OM_STATE_VM(cwd_path) : "/";
    }
    size_t base_len = strlen(base);
    size_t path_len = strlen(path);
    // The joined text, then normalised in place: the result is never longer.
    char *buf = static_cast<char *>(m_malloc_without_collect(m_size_add(m_size_add(base_len, path_len), 3)));
    memcpy(buf, base, base_len);
    buf[base_len] = '/';
    memcpy(buf + base_len + 1, path, path_len);
    size_t joined = base_len + 1 + path_len;
    buf[joined] = '\0';
    size_t len = 0;
    const char *c = buf;
    while (c < buf + joined) {
        const char *end = static_cast<const char *>(memchr(c, '/', static_cast<size_t>(buf + joined - c)));
        if (end == nullptr) {
            end = buf + joined;
        }
        // The component is copied before anything after it is overwritten:
        // out never runs ahead of the text being read.
        push_component(buf, &len, c, static_cast<size_t>(end - c));
        c = end + 1;
    }
    // The root is handled first so that "/" does not gain a second slash below. Any other path
    // keeps the trailing slash it was given; an empty path yields the current directory without
    // one.
    if (len == 0) {
        buf[len++] = '/';
    } else if (path_len > 0 && path[path_len - 1] == '/') {
        buf[len++] = '/';
    }
    buf[len] = '\0';
    return buf;
}

// Finds the mount that covers `path` and sets `*path_out` to the path inside it, which points into
// `path` or at a literal "/". For the two special results, ROOT and NONE, `*path_out` is left
// unset, so callers must test for them first.
om_vfs_mount_t *om_vfs_lookup_path(const char *path, const char **path_out) {
    const char *rest = path;
    if (path[0] == '/') {
        rest = path + 1;
    } else if (OM_STATE_VM(vfs_cur) != nullptr) {
        *path_out = path;
        return OM_STATE_VM(vfs_cur);
    }
    // The bare root gets its own result, even when a filesystem is mounted at "/".
    if (*rest == '\0') {
        return OM_VFS_LOOKUP_ROOT;
    }
    for (om_vfs_mount_t *m = OM_STATE_VM(vfs_mount_table); m != nullptr; m = m->next) {
        // A mount at "/" matches everything. The table is searched in order, so such a mount hides
        // whatever follows it.
        if (m->len == 1) {
            *path_out = path;
            return m;
        }
        size_t n = m->len - 1;
        // The character after the prefix must end the path or be a slash: a mount at "/sd" takes
        // "/sd/a" as "/a" and "/sd" as "/", but not "/sdcard".
        if (strncmp(rest, m->str + 1, n) == 0 && (rest[n] == '/' || rest[n] == '\0')) {
            *path_out = rest[n] == '\0' ? "/" : rest + n;
            return m;
        }
    }
    return OM_VFS_LOOKUP_NONE;
}

static om_vfs_mount_t *lookup_obj(om_obj_t path, om_obj_t *path_out, bool strip_trailing) {
    if (!om_obj_is_str(path)) {
        om_raise_TypeError(OM_ERROR_TEXT("path must be a str"));
    }
    const char *rest;
    om_vfs_mount_t *m = om_vfs_lookup_path(om_vfs_abspath(om_obj_str_get_str(path)), &rest);
    if (m != OM_VFS_LOOKUP_NONE && m != OM_VFS_LOOKUP_ROOT) {
        size_t len = strlen(rest);
        // Stops at one character so that "/" itself survives, while "/lib/" becomes "/lib".
        while (strip_trailing && len > 1 && rest[len - 1] == '/') {
            len--;
        }
        *path_out = om_obj_new_str(rest, len);
    }
    return m;
}

om_vfs_mount_t *om_vfs_lookup_path_obj(om_obj_t path, om_obj_t *path_out) { return lookup_obj(path, path_out, false); }

om_vfs_mount_t *om_vfs_lookup_dir_path_obj(om_obj_t path, om_obj_t *path_out) {
    return lookup_obj(path, path_out, true);
}

// Calls method `meth` of the mounted object. The special lookup results become OSError before
// `args` is read, so callers can pass a lookup result on without testing it.
om_obj_t om_vfs_proxy_call(om_vfs_mount_t *vfs, qstr meth, size_t n_args, const om_obj_t *args) {
    if (vfs == OM_VFS_LOOKUP_NONE) {
        om_raise_OSError(OM_ENODEV);
    }
    if (vfs == OM_VFS_LOOKUP_ROOT) {
        om_raise_OSError(OM_EPERM);
    }
    // Two slots for the method and its self, then at most three arguments.
    om_obj_t call[2 + 3];
    om_assert(n_args <= 3);
    om_load_method(vfs->obj, meth, call);
    for (size_t i = 0; i < n_args; i++) {
        call[2 + i] = args[i];
    }
    return om_call_method_n_kw(n_args, 0, call);
}

om_vfs_mount_t *om_vfs_root_mount() {
    for (om_vfs_mount_t *m = OM_STATE_VM(vfs_mount_table); m != nullptr; m = m->next) {
        if (m->len == 1) {
            return m;
        }
    }
    return nullptr;
}

// Unlinks `target` from the table; the caller calls its umount().
static void unlink_mount(om_vfs_mount_t *target) {
    // Walks the links rather than the entries, so removing the head needs no special case.
    for (om_vfs_mount_t **link = &OM_STATE_VM(vfs_mount_table); *link != nullptr; link = &(*link)->next) {
        if (*link == target) {
            *link = target->next;
            break;
        }
    }
    // The current volume must not keep pointing at an entry that has left the table. With null
    // here, relative lookups search the table instead.
    if (OM_STATE_VM(vfs_cur) == target) {
        OM_STATE_VM(vfs_cur) = nullptr;
    }
}

// Takes either a mount path, compared after normalising, or the mounted object itself, compared by
// identity.
void om_vfs_umount(om_obj_t mount) {
    const char *path = om_obj_is_str(mount) ? om_vfs_abspath(om_obj_str_get_str(mount)) : nullptr;
    om_vfs_mount_t *found = nullptr;
    for (om_vfs_mount_t *m = OM_STATE_VM(vfs_mount_table); m != nullptr && found == nullptr; m = m->next) {
        if (path != nullptr ? strcmp(path, m->str) == 0 : m->obj == mount) {
            found = m;
        }
    }
    if (found == nullptr) {
        om_raise_OSError(OM_EINVAL);
    }
    // Unlinked before umount() runs, so the mount is gone from the table even if that call raises.
    unlink_mount(found);
    om_obj_t call[2];
    om_load_method(found->obj, OM_QSTR_umount, call);
    om_call_method_n_kw(0, 0, call);
}

// The run is over: nothing may raise out of here (a subclass's umount could),
// so errors are dropped.
static void umount_quietly(om_obj_t obj) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        om_obj_t call[2];
        // The lenient lookup lets an object without an umount method be passed over.
        om_load_method_maybe(obj, OM_QSTR_umount, call);
        if (call[0] != OM_NO_OBJ) {
            om_call_method_n_kw(0, 0, call);
        }
        nlr_pop();
    }
}

void om_vfs_unmount_heap_mounts() {
    om_vfs_mount_t *m = OM_STATE_VM(vfs_mount_table);
    while (m != nullptr) {
        // Entries outside the heap stay mounted; those on it are removed before the run's heap
        // goes away.
        if (!gc_ptr_on_heap(m)) {
            m = m->next;
            continue;
        }
        // Unlinking first guarantees progress: an entry whose umount() fails is not met again.
        unlink_mount(m);
        umount_quietly(m->obj);
        // Starts again from the head, because umount() may run Python code that changes the table,
        // and a saved next pointer could then be stale.
        m = OM_STATE_VM(vfs_mount_table);
    }
    // A run may have unmounted the drive itself: the next run has it again.
    filesystem_restore_root_mount();
    // The last entry becomes the current volume, or null if the table is empty. This must follow
    // the restore above, which can change the table.
    om_vfs_mount_t *last = OM_STATE_VM(vfs_mount_table);
    while (last != nullptr && last->next != nullptr) {
        last = last->next;
    }
    OM_STATE_VM(vfs_cur) = last;
}

static om_import_stat_t import_stat_raising(const char *path) {
    const char *rest;
    om_vfs_mount_t *m = om_vfs_lookup_path(om_vfs_abspath(path), &rest);
    if (m == OM_VFS_LOOKUP_NONE || m == OM_VFS_LOOKUP_ROOT) {
        return OM_IMPORT_STAT_NO_EXIST;
    }
    // A type with the native protocol answers directly; for any other object its Python-level
    // stat() is called and the result unpacked.
    const void *proto = om_proto_get(OM_QSTR_protocol_vfs, m->obj);
    if (proto != nullptr) {
        return static_cast<const om_vfs_proto_t *>(proto)->import_stat(m->obj, rest);
    }
    om_obj_t arg = om_obj_new_str(rest, strlen(rest));
    om_obj_t *items;
    om_obj_get_array_fixed_n(om_vfs_proxy_call(m, OM_QSTR_stat, 1, &arg), 10, &items);
    return om_obj_get_int(items[0]) & 0x4000 ? OM_IMPORT_STAT_DIR : OM_IMPORT_STAT_FILE;
}

// Any exception on the way, such as the one from stat() on a missing file, counts as "does not
// exist", so callers get an answer and never an exception.
om_import_stat_t om_vfs_import_stat(const char *path) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        om_import_stat_t result = import_stat_raising(path);
        // The handler must be popped before returning, or a later exception would jump into this
        // dead stack frame.
        nlr_pop();
        return result;
    }
    return OM_IMPORT_STAT_NO_EXIST;
}

// ---- The built-in open ------------------------------------------------------------

static om_obj_t builtin_open(size_t n_args, const om_obj_t *pos_args, om_map_t *kw_args) {
    // These index `args` and must keep the order of the `allowed` table.
    enum { ARG_file, ARG_mode, ARG_buffering, ARG_encoding };
    static const om_arg_t allowed[] = {
        {OM_QSTR_file, OM_ARG_OBJ | OM_ARG_REQUIRED, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_mode, OM_ARG_OBJ, {.u_rom_obj = om_rom_qstr(OM_QSTR_r)}},
        {OM_QSTR_buffering, OM_ARG_INT, {.u_int = -1}},
        {OM_QSTR_encoding, OM_ARG_OBJ, {.u_rom_obj = OM_ROM_NONE}},
    };
    om_arg_val_t args[4];
    om_arg_parse_all(n_args, pos_args, kw_args, 4, allowed, args);
    // Made absolute like every os function's path, so that a relative path
    // names the same file in open and in os.stat.
    om_obj_t rest;
    om_vfs_mount_t *m = om_vfs_lookup_path_obj(args[ARG_file].u_obj, &rest);
    om_obj_t call_args[2] = {rest, args[ARG_mode].u_obj};
    // Opening "/" raises EPERM here, and a path under no mount raises ENODEV.
    return om_vfs_proxy_call(m, OM_QSTR_open, 2, call_args);
}
constinit const om_obj_fun_builtin_var_t om_builtin_open_obj = om_fun_kw(1, builtin_open);
