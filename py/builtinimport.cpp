// py/builtinimport.cpp: the import machinery: __import__ with its search of
// sys.path, packages, relative imports and the module cache sys.modules, and
// loading a module from source or from a compiled-module file.
#include <cstring>

#include "extmod/vfs.h"
#include "py/builtin.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/parse.h"
#include "py/persistentcode.h"
#include "py/runtime.h"

namespace {

// Paths are built in a fixed buffer; a longer path raises RuntimeError.
constexpr size_t PATH_MAX_LEN = 96;

// The vstr writes into data of the same object, so a path_buf_t must be initialised where it lives
// and not copied or moved afterwards.
struct path_buf_t {
    char data[PATH_MAX_LEN];
    vstr_t vstr;
    void init() { vstr_init_fixed_buf(&vstr, sizeof(data), data); }
    const char *c_str() { return vstr_null_terminated_str(&vstr); }
};

bool has_suffix(const vstr_t *v, const char *suffix) {
    size_t n = strlen(suffix);
    return v->len >= n && memcmp(v->buf + v->len - n, suffix, n) == 0;
}

// path ends in ".py": the source wins over a compiled file of the same name.
om_import_stat_t stat_file_py_or_omb(vstr_t *path) {
    if (om_vfs_import_stat(vstr_null_terminated_str(path)) == OM_IMPORT_STAT_FILE) {
        return OM_IMPORT_STAT_FILE;
    }
    // Three bytes are the length of ".py", so "lib/foo.py" becomes "lib/foo.omb". The path keeps
    // the name tried last: on success do_load picks the loader from it, on failure a caller that
    // still needs the old path must cut it back itself.
    vstr_cut_tail_bytes(path, 3);
    vstr_add_str(path, ".omb");
    if (om_vfs_import_stat(vstr_null_terminated_str(path)) == OM_IMPORT_STAT_FILE) {
        return OM_IMPORT_STAT_FILE;
    }
    return OM_IMPORT_STAT_NO_EXIST;
}

// path comes in without a suffix. On a FILE result it names the file to load; on a DIR result it
// is the bare directory again, which load_found stores as __path__.
om_import_stat_t stat_module(vstr_t *path) {
    om_import_stat_t stat = om_vfs_import_stat(vstr_null_terminated_str(path));
    if (stat == OM_IMPORT_STAT_DIR) {
        size_t dir_len = path->len;
        vstr_add_str(path, "/__init__.py");
        bool has_init = stat_file_py_or_omb(path) == OM_IMPORT_STAT_FILE;
        path->len = dir_len;
        if (has_init) {
            return OM_IMPORT_STAT_DIR;
        }
        // A same-named source file wins over a directory without __init__.py.
        vstr_add_str(path, ".py");
        if (stat_file_py_or_omb(path) == OM_IMPORT_STAT_FILE) {
            return OM_IMPORT_STAT_FILE;
        }
        // A directory with neither an __init__ file nor a same-named module file still counts as a
        // package, one whose loading runs no code.
        path->len = dir_len;
        return OM_IMPORT_STAT_DIR;
    }
    vstr_add_str(path, ".py");
    return stat_file_py_or_omb(path);
}

void do_load(om_obj_t module, vstr_t *path) {
    om_obj_module_t *mod = om_obj_to_ptr<om_obj_module_t>(module);
    const char *file = vstr_null_terminated_str(path);
    // The suffix left by stat_file_py_or_omb decides the loader. In both branches __file__ is
    // stored before the module's code runs, so that code can read it.
    if (has_suffix(path, ".omb")) {
        om_obj_dict_store(mod->globals, om_obj_new_qstr(OM_QSTR___file__), om_obj_new_qstr(qstr_from_str(file)));
        om_persistent_code_run_file(module, file);
        return;
    }
    om_lexer_t *lex = om_lexer_new_from_file(qstr_from_str(file));
    om_obj_dict_store(mod->globals, om_obj_new_qstr(OM_QSTR___file__), om_obj_new_qstr(lex->source_name));
    om_parse_compile_execute(lex, OM_PARSE_FILE_INPUT, mod->globals, mod->globals);
}

// Removes a half-loaded module from sys.modules when its loading fails.
struct failed_load_t {
    // forget_failed_module casts the pointer it is given to the whole struct, while only the node
    // is registered, so node must stay the first member.
    nlr_jump_callback_node_t node;
    om_obj_t name;
};

void forget_failed_module(void *ctx) {
    auto *f = static_cast<failed_load_t *>(ctx);
    om_map_lookup(&OM_STATE_VM(om_loaded_modules_dict).map, f->name, OM_MAP_LOOKUP_REMOVE_IF_FOUND);
}

om_obj_t load_found(om_obj_t full_name, om_import_stat_t stat, vstr_t *path, om_obj_t outer, qstr level_name) {
    // This puts the module into sys.modules before its code runs, so a circular import finds the
    // partly filled module instead of loading it a second time.
    om_obj_t module = om_obj_new_module(om_obj_qstr_value(full_name));
    failed_load_t guard;
    guard.name = full_name;
    nlr_push_jump_callback(&guard.node, forget_failed_module);
    om_obj_module_t *mod = om_obj_to_ptr<om_obj_module_t>(module);
    if (stat == OM_IMPORT_STAT_DIR) {
        // __path__ must be there before __init__ runs, since __init__ may import its own
        // submodules and import_level takes their directory from it.
        om_obj_dict_store(mod->globals, om_obj_new_qstr(OM_QSTR___path__),
                          om_obj_new_qstr(qstr_from_strn(path->buf, path->len)));
        size_t dir_len = path->len;
        vstr_add_str(path, "/__init__.py");
        if (stat_file_py_or_omb(path) == OM_IMPORT_STAT_FILE) {
            do_load(module, path);
        }
        path->len = dir_len;
    } else {
        do_load(module, path);
    }
    gc_collect();
    if (outer != OM_NO_OBJ) {
        // The parent gets its attribute once the submodule has loaded: `import a.b` sets b on a.
        // The guard is still active, so an exception here also takes a.b out of sys.modules.
        om_store_attr(outer, level_name, module);
    }
    // false unlinks the guard without running it, so the loaded module stays in sys.modules. The
    // guard lives in this stack frame and has to be unlinked before the return.
    nlr_pop_jump_callback(false);
    return module;
}

OM_NORETURN void no_module(om_obj_t name) {
    om_raise_msg_varg(&om_type_ImportError, OM_ERROR_TEXT("no module named '%q'"), om_obj_qstr_value(name));
}

// Obtains one level of a dotted import.
om_obj_t import_level(om_obj_t full_name, qstr level_name, om_obj_t outer) {
    // sys.path as it is now: a program may have replaced the list (a tuple
    // serves as well). Only stat_module runs while the items are walked, so
    // no Python code can change them under the loop.
    size_t n_paths;
    om_obj_t *paths;
    om_obj_get_array(OM_STATE_VM(sys_mutable)[OM_SYS_MUTABLE_PATH], &n_paths, &paths);
    // With an empty sys.path the cache is bypassed, and a top-level name is then looked for among
    // the built-in modules alone.
    if (n_paths > 0) {
        om_map_elem_t *loaded = om_map_lookup(&OM_STATE_VM(om_loaded_modules_dict).map, full_name, OM_MAP_LOOKUP);
        if (loaded != nullptr) {
            return loaded->value;
        }
    }
    path_buf_t path;
    path.init();
    // A top-level name tries the first built-in lookup, then sys.path, then the second built-in
    // lookup. A file can therefore stand in for a module that the second lookup would return, but
    // not for one that the first returns.
    if (outer == OM_NO_OBJ) {
        om_obj_t builtin = om_module_get_builtin(om_obj_qstr_value(full_name), false);
        if (builtin != OM_NO_OBJ) {
            return builtin;
        }
        for (size_t i = 0; i < n_paths; i++) {
            path.vstr.len = 0;
            size_t len;
            const char *entry = om_obj_str_get_data(paths[i], &len);
            if (len > 0) {
                vstr_add_strn(&path.vstr, entry, len);
                vstr_add_byte(&path.vstr, '/');
            }
            vstr_add_str(&path.vstr, qstr_str(level_name));
            om_import_stat_t stat = stat_module(&path.vstr);
            // The first hit ends the search, even if it is a directory without __init__ and a
            // later entry holds a module file.
            if (stat != OM_IMPORT_STAT_NO_EXIST) {
                return load_found(full_name, stat, &path.vstr, OM_NO_OBJ, level_name);
            }
        }
        om_obj_t extensible = om_module_get_builtin(om_obj_qstr_value(full_name), true);
        if (extensible != OM_NO_OBJ) {
            return extensible;
        }
        no_module(full_name);
    }
    om_map_t *outer_globals = &om_obj_to_ptr<om_obj_module_t>(outer)->globals->map;
    // A module whose dictionary is fixed may carry its submodules as plain entries. An entry that
    // is not a module is passed over, and the lookup goes on to __path__.
    if (outer_globals->is_fixed) {
        om_map_elem_t *sub = om_map_lookup(outer_globals, om_obj_new_qstr(level_name), OM_MAP_LOOKUP);
        if (sub != nullptr && om_obj_is_type(sub->value, &om_type_module)) {
            return sub->value;
        }
    }
    om_map_elem_t *outer_path = om_map_lookup(outer_globals, om_obj_new_qstr(OM_QSTR___path__), OM_MAP_LOOKUP);
    // Without __path__ the outer module is not a package: `import a.b` with a plain a.py ends
    // here.
    if (outer_path == nullptr) {
        no_module(full_name);
    }
    size_t len;
    const char *dir = om_obj_str_get_data(outer_path->value, &len);
    vstr_add_strn(&path.vstr, dir, len);
    vstr_add_byte(&path.vstr, '/');
    vstr_add_str(&path.vstr, qstr_str(level_name));
    om_import_stat_t stat = stat_module(&path.vstr);
    if (stat == OM_IMPORT_STAT_NO_EXIST) {
        no_module(full_name);
    }
    return load_found(full_name, stat, &path.vstr, outer, level_name);
}

// The absolute name of a relative import.
qstr resolve_relative(om_obj_t globals_in, const char *name, size_t name_len, om_int_t level) {
    om_obj_t globals = globals_in == OM_NONE ? om_obj_from_ptr(OM_STATE_THREAD(dict_globals)) : globals_in;
    if (!om_obj_is_type(globals, &om_type_dict)) {
        om_raise_TypeError(nullptr);
    }
    om_map_t *map = om_obj_dict_get_map(globals);
    om_map_elem_t *this_name = om_map_lookup(map, om_obj_new_qstr(OM_QSTR___name__), OM_MAP_LOOKUP);
    if (this_name == nullptr) {
        om_raise_msg(&om_type_ImportError, OM_ERROR_TEXT("can't perform relative import"));
    }
    size_t this_len;
    const char *this_str = om_obj_str_get_data(this_name->value, &this_len);
    if (om_map_lookup(map, om_obj_new_qstr(OM_QSTR___path__), OM_MAP_LOOKUP) != nullptr) {
        level--;  // a package's own name is its first level
    }
    // keep is the length of the prefix of __name__ that survives. In plain module "a.b.c", level 1
    // cuts "c" and its dot, keep goes 5, 4, 3, and name "x" gives "a.b.x". In a package "a.b.c"
    // the level has dropped to 0 and the result is "a.b.c.x".
    size_t keep = this_len;
    for (; level > 0; level--) {
        while (keep > 0 && this_str[keep - 1] != '.') {
            keep--;
        }
        if (keep == 0) {
            om_raise_msg(&om_type_ImportError, OM_ERROR_TEXT("can't perform relative import"));
        }
        keep--;
    }
    if (keep == 0) {
        om_raise_msg(&om_type_ImportError, OM_ERROR_TEXT("can't perform relative import"));
    }
    // `from . import x` passes an empty name: the result is then the package's name alone, without
    // a trailing dot.
    size_t total = keep + (name_len > 0 ? 1 + name_len : 0);
    char *buf = static_cast<char *>(om_pystack_alloc(total));
    memcpy(buf, this_str, keep);
    if (name_len > 0) {
        buf[keep] = '.';
        memcpy(buf + keep + 1, name, name_len);
    }
    qstr q = qstr_from_strn(buf, total);
    om_pystack_free(buf);
    return q;
}

}  // namespace

om_obj_t om_obj_new_module(qstr name) {
    om_map_elem_t *elem =
        om_map_lookup(&OM_STATE_VM(om_loaded_modules_dict).map, om_obj_new_qstr(name), OM_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    // A slot just added holds OM_NO_OBJ. Any other value is a module registered earlier, which is
    // returned unchanged, so one name keeps one module object.
    if (elem->value != OM_NO_OBJ) {
        return elem->value;
    }
    om_obj_module_t *module = om_obj_malloc<om_obj_module_t>(&om_type_module);
    module->globals = om_obj_to_ptr<om_obj_dict_t>(om_obj_new_dict(1));
    om_obj_dict_store(module->globals, om_obj_new_qstr(OM_QSTR___name__), om_obj_new_qstr(name));
    // The lookup above may have been moved by the allocations.
    om_map_lookup(&OM_STATE_VM(om_loaded_modules_dict).map, om_obj_new_qstr(name), OM_MAP_LOOKUP_ADD_IF_NOT_FOUND)
        ->value = module;
    return module;
}

static om_obj_t builtin___import___default(size_t n_args, const om_obj_t *args) {
    om_obj_t fromlist = n_args > 3 ? args[3] : OM_NONE;
    om_int_t level = n_args > 4 ? om_obj_get_int(args[4]) : 0;
    if (level < 0) {
        om_raise_ValueError(nullptr);
    }
    size_t name_len;
    const char *name = om_obj_str_get_data(args[0], &name_len);
    qstr full = level > 0 ? resolve_relative(n_args > 1 ? args[1] : OM_NONE, name, name_len, level)
                          : qstr_from_strn(name, name_len);
    size_t full_len;
    const char *full_str = reinterpret_cast<const char *>(qstr_data(full, &full_len));
    if (full_len == 0) {
        om_raise_ValueError(nullptr);
    }
    om_obj_t top = OM_NO_OBJ;
    om_obj_t outer = OM_NO_OBJ;
    size_t start = 0;
    // i runs up to full_len itself, so the end of the text closes the last component as a dot
    // would. "a.b.c" imports "a", "a.b" and "a.b.c" in turn, each with the previous module as
    // outer.
    for (size_t i = 0; i <= full_len; i++) {
        if (i < full_len && full_str[i] != '.') {
            continue;
        }
        qstr level_name = qstr_from_strn(full_str + start, i - start);
        om_obj_t prefix = om_obj_new_qstr(qstr_from_strn(full_str, i));
        om_obj_t module = import_level(prefix, level_name, outer);
        if (top == OM_NO_OBJ) {
            top = module;
        }
        outer = module;
        start = i + 1;
        // qstr_data's pointer stays valid: interned texts never move.
    }
    // `import a.b` binds the name a and so needs the first module; `from a.b import c` takes c
    // from the last one.
    return fromlist != OM_NONE ? outer : top;
}

constinit const om_obj_fun_builtin_var_t om_builtin___import___obj = om_fun_var(1, 5, builtin___import___default);
