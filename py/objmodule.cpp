// py/objmodule.cpp: module objects: attribute access goes to the globals.
#include "py/builtin.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"

// Module objects keep no attributes of their own: loads, stores and deletes all work on the
// globals dict the record points to, and the printer reads `__name__` from the same dict. Fixed
// globals take no stores, so sys has its own handler, builtins an override dict, and the rest
// refuse. The tables further down map names to constant module records, split by whether a file
// may shadow them. om_module_get_builtin fetches from one table and runs the module's `__init__`;
// the listing and the existence test read the same tables without running anything.
static void module_print(const om_print_t *print, om_obj_t self_in, om_print_kind_t) {
    auto *self = om_obj_to_ptr<om_obj_module_t>(self_in);
    om_map_elem_t *name = om_map_lookup(&self->globals->map, om_obj_new_qstr(OM_QSTR___name__), OM_MAP_LOOKUP);
    om_printf(print, "<module '%s'>", name != nullptr ? om_obj_str_get_str(name->value) : "?");
}

// dest carries both the request and the answer. On entry a null dest[0] means load; otherwise
// dest[1] is the value to store, or null to delete. On a load the result goes to dest[0], which
// stays null when the name is unknown. On a store or delete, clearing dest[0] reports success, and
// leaving it set reports that nothing was done.
static void module_attr(om_obj_t self_in, qstr attr, om_obj_t *dest) {
    auto *self = om_obj_to_ptr<om_obj_module_t>(self_in);
    om_map_t *globals = &self->globals->map;
    if (dest[0] == OM_NO_OBJ) {
        // The globals are searched first, so the special cases below are reached only by names the
        // dict does not hold. A module that defines its own `__dict__` entry therefore gets that
        // entry back.
        om_map_elem_t *elem = om_map_lookup(globals, om_obj_new_qstr(attr), OM_MAP_LOOKUP);
        if (elem != nullptr) {
            dest[0] = elem->value;
        } else if (attr == OM_QSTR___dict__) {
            // This is the live dict, not a copy: a change made through it is a change to the
            // module's attributes.
            dest[0] = self->globals;
        } else if (self == &om_module_sys) {
            // The sys handler fills dest[0] itself, or leaves it null for a name it does not know.
            om_module_sys_attr(attr, dest);
        }
        return;
    }
    // A fixed map is a constant table and must not reach the adding or removing lookups below.
    // Modules with an ordinary dict skip this block and are changed in place.
    if (globals->is_fixed) {
        if (self == &om_module_sys) {
            // The handler reports its own outcome through dest[0], so the return must come before
            // the line at the end that clears it.
            om_module_sys_attr(attr, dest);
            return;
        }
        // Leaving here with dest[0] still set is what tells the caller that the store was refused.
        if (self != &om_module_builtins) {
            return;  // other built-in modules cannot be changed
        }
        // Stores to builtins go to its override dict, made on the first one.
        if (OM_STATE_VM(om_module_builtins_override_dict) == nullptr) {
            // A delete comes this way too, so the dict may be made by one and stay empty.
            OM_STATE_VM(om_module_builtins_override_dict) = om_obj_to_ptr<om_obj_dict_t>(om_obj_new_dict(1));
        }
        // From here on the override map stands in for the fixed one, and the code below needs no
        // separate case for builtins.
        globals = &OM_STATE_VM(om_module_builtins_override_dict)->map;
    }
    if (dest[1] == OM_NO_OBJ) {
        om_map_lookup(globals, om_obj_new_qstr(attr), OM_MAP_LOOKUP_REMOVE_IF_FOUND);
    } else {
        // This lookup mode answers the existing entry or a newly added one, so a single assignment
        // serves both rebinding and first definition.
        om_map_lookup(globals, om_obj_new_qstr(attr), OM_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = dest[1];
    }
    // Reached only after a change to a writable map.
    dest[0] = OM_NO_OBJ;
}

// There is no constructor slot: module records come from om_rom_module for constant ones and
// om_obj_new_module for those made at run time.
OM_DEFINE_TYPE(om_type_module, OM_QSTR_module, 0, om_slot_print(module_print), om_slot_attr(module_attr));

// ---- Built-in module tables ---------------------------------------------------------

static constinit const om_rom_map_elem_t future_globals_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR___future__)},
    {om_rom_qstr(OM_QSTR_annotations), OM_ROM_TRUE},
};
static constinit const om_obj_dict_t future_globals = om_rom_dict(future_globals_table);
// Importing `annotations` from this module just finds a true value.
static constinit const om_obj_module_t module_future = om_rom_module(&future_globals);

// __main__ is the module over the interpreter's main dict.
static constinit const om_obj_module_t module_main = om_rom_module(&om_state_ctx.vm.dict_main);

// Built-in modules defined with their parts of the firmware.
extern const om_obj_module_t om_module_aesio;
extern const om_obj_module_t om_module_array;
extern const om_obj_module_t om_module_board;
extern const om_obj_module_t om_module_busio;
extern const om_obj_module_t om_module_digitalio;
extern const om_obj_module_t om_module_getpass;
extern const om_obj_module_t om_module_hashlib;
extern const om_obj_module_t om_module_io;
extern const om_obj_module_t om_module_json;
extern const om_obj_module_t om_module_lumarc_bus_device;
extern const om_obj_module_t om_module_lumarc_bus_device_i2c_device;
extern const om_obj_module_t om_module_lumarc_bus_device_spi_device;
extern const om_obj_module_t om_module_microcontroller;
extern const om_obj_module_t om_module_msgpack;
extern const om_obj_module_t om_module_ombrel;
extern const om_obj_module_t om_module_os;
extern const om_obj_module_t om_module_rainbowio;
extern const om_obj_module_t om_module_random;
extern const om_obj_module_t om_module_rotaryio;
extern const om_obj_module_t om_module_storage;
extern const om_obj_module_t om_module_struct;
extern const om_obj_module_t om_module_supervisor;
extern const om_obj_module_t om_module_sys;
extern const om_obj_module_t om_module_time;
extern const om_obj_module_t om_module_traceback;
extern const om_obj_module_t om_module_usb_cdc;
extern const om_obj_module_t om_module_warnings;
extern const om_obj_module_t om_module_zlib;

extern const om_obj_module_t displayio_module;
extern const om_obj_module_t fontio_module;
extern const om_obj_module_t framebufferio_module;
extern const om_obj_module_t terminalio_module;
extern const om_obj_module_t zephyr_display_module;
extern const om_obj_module_t vectorio_module;
extern const om_obj_module_t bitmaptools_module;
extern const om_obj_module_t bitmapfilter_module;
extern const om_obj_module_t tilepalettemapper_module;

// Modules that no file can shadow, in table order.
static constinit const om_rom_map_elem_t builtin_module_table[] = {
    {om_rom_qstr(OM_QSTR_lumarc_bus_device), om_rom_ptr(&om_module_lumarc_bus_device)},
    {om_rom_qstr(OM_QSTR_lumarc_bus_device_dot_i2c_device), om_rom_ptr(&om_module_lumarc_bus_device_i2c_device)},
    {om_rom_qstr(OM_QSTR_lumarc_bus_device_dot_spi_device), om_rom_ptr(&om_module_lumarc_bus_device_spi_device)},
    {om_rom_qstr(OM_QSTR_aesio), om_rom_ptr(&om_module_aesio)},
    {om_rom_qstr(OM_QSTR_bitmapfilter), om_rom_ptr(&bitmapfilter_module)},
    {om_rom_qstr(OM_QSTR_bitmaptools), om_rom_ptr(&bitmaptools_module)},
    {om_rom_qstr(OM_QSTR_board), om_rom_ptr(&om_module_board)},
    {om_rom_qstr(OM_QSTR_builtins), om_rom_ptr(&om_module_builtins)},
    {om_rom_qstr(OM_QSTR_busio), om_rom_ptr(&om_module_busio)},
    {om_rom_qstr(OM_QSTR_digitalio), om_rom_ptr(&om_module_digitalio)},
    {om_rom_qstr(OM_QSTR_displayio), om_rom_ptr(&displayio_module)},
    {om_rom_qstr(OM_QSTR_fontio), om_rom_ptr(&fontio_module)},
    {om_rom_qstr(OM_QSTR_framebufferio), om_rom_ptr(&framebufferio_module)},
    {om_rom_qstr(OM_QSTR_gc), om_rom_ptr(&om_module_gc)},
    {om_rom_qstr(OM_QSTR_getpass), om_rom_ptr(&om_module_getpass)},
    {om_rom_qstr(OM_QSTR_hashlib), om_rom_ptr(&om_module_hashlib)},
    {om_rom_qstr(OM_QSTR_math), om_rom_ptr(&om_module_math)},
    {om_rom_qstr(OM_QSTR_microcontroller), om_rom_ptr(&om_module_microcontroller)},
    {om_rom_qstr(OM_QSTR_msgpack), om_rom_ptr(&om_module_msgpack)},
    {om_rom_qstr(OM_QSTR_ombrel), om_rom_ptr(&om_module_ombrel)},
    {om_rom_qstr(OM_QSTR_os), om_rom_ptr(&om_module_os)},
    {om_rom_qstr(OM_QSTR_rainbowio), om_rom_ptr(&om_module_rainbowio)},
    {om_rom_qstr(OM_QSTR_random), om_rom_ptr(&om_module_random)},
    {om_rom_qstr(OM_QSTR_rotaryio), om_rom_ptr(&om_module_rotaryio)},
    {om_rom_qstr(OM_QSTR_storage), om_rom_ptr(&om_module_storage)},
    {om_rom_qstr(OM_QSTR_struct), om_rom_ptr(&om_module_struct)},
    {om_rom_qstr(OM_QSTR_supervisor), om_rom_ptr(&om_module_supervisor)},
    {om_rom_qstr(OM_QSTR_sys), om_rom_ptr(&om_module_sys)},
    {om_rom_qstr(OM_QSTR_terminalio), om_rom_ptr(&terminalio_module)},
    {om_rom_qstr(OM_QSTR_tilepalettemapper), om_rom_ptr(&tilepalettemapper_module)},
    {om_rom_qstr(OM_QSTR_time), om_rom_ptr(&om_module_time)},
    {om_rom_qstr(OM_QSTR_traceback), om_rom_ptr(&om_module_traceback)},
    {om_rom_qstr(OM_QSTR_usb_cdc), om_rom_ptr(&om_module_usb_cdc)},
    {om_rom_qstr(OM_QSTR_vectorio), om_rom_ptr(&vectorio_module)},
    {om_rom_qstr(OM_QSTR_warnings), om_rom_ptr(&om_module_warnings)},
    {om_rom_qstr(OM_QSTR_zephyr_display), om_rom_ptr(&zephyr_display_module)},
    {om_rom_qstr(OM_QSTR_zlib), om_rom_ptr(&om_module_zlib)},
    {om_rom_qstr(OM_QSTR___future__), om_rom_ptr(&module_future)},
    {om_rom_qstr(OM_QSTR___main__), om_rom_ptr(&module_main)},
};
// No name here appears in the extensible table as well, so the order in which the two are searched
// cannot change which module a name means. Keep it so when adding entries: om_module_builtin_names
// would list a shared name twice.
static constinit const om_obj_dict_t builtin_modules = om_rom_dict(builtin_module_table);

// Modules that a file of the same name shadows.
static constinit const om_rom_map_elem_t builtin_extensible_module_table[] = {
    {om_rom_qstr(OM_QSTR_array), om_rom_ptr(&om_module_array)},
    {om_rom_qstr(OM_QSTR_collections), om_rom_ptr(&om_module_collections)},
    {om_rom_qstr(OM_QSTR_io), om_rom_ptr(&om_module_io)},
    {om_rom_qstr(OM_QSTR_json), om_rom_ptr(&om_module_json)},
};
static constinit const om_obj_dict_t builtin_extensible_modules = om_rom_dict(builtin_extensible_module_table);

// Names are added to the caller's list in table order, the unshadowable modules first. The alias
// `usys` is not a key and so is not listed.
void om_module_builtin_names(om_obj_t list) {
    const om_obj_dict_t *tables[] = {&builtin_modules, &builtin_extensible_modules};
    for (const om_obj_dict_t *table : tables) {
        const om_map_t &map = table->map;
        // Constant tables have no gaps, so the first `used` slots are exactly the entries.
        for (size_t i = 0; i < map.used; i++) {
            // The same type test guards om_module_get_builtin, so a listed name is one that it
            // accepts.
            if (om_obj_is_type(map.table[i].value, &om_type_module)) {
                om_obj_list_append(list, map.table[i].key);
            }
        }
    }
}

// Only the chosen table is searched: `json` is found with extensible true and gives OM_NO_OBJ with
// it false, while `math` is the other way round.
om_obj_t om_module_get_builtin(qstr name, bool extensible) {
    const om_obj_dict_t *table = extensible ? &builtin_extensible_modules : &builtin_modules;
    om_map_elem_t *elem = om_map_lookup(const_cast<om_map_t *>(&table->map), om_obj_new_qstr(name), OM_MAP_LOOKUP);
    // The retry stays in the same table. `usys` thus resolves with extensible false, where `sys`
    // is an entry; the extensible table has no `sys`, so there the answer remains OM_NO_OBJ.
    if (elem == nullptr && name == OM_QSTR_usys) {
        elem = om_map_lookup(const_cast<om_map_t *>(&table->map), om_obj_new_qstr(OM_QSTR_sys), OM_MAP_LOOKUP);
    }
    // An entry that is not a module object counts as absent.
    if (elem == nullptr || !om_obj_is_type(elem->value, &om_type_module)) {
        return OM_NO_OBJ;
    }
    om_obj_t module = elem->value;
    // A built-in module's __init__ runs every time it is fetched.
    om_obj_t init[2];
    // The load goes through the module's attributes and leaves init[0] null when there is no
    // `__init__`, which is not an error here.
    om_load_method_maybe(module, OM_QSTR___init__, init);
    if (init[0] != OM_NO_OBJ) {
        om_call_method_n_kw(0, 0, init);
    }
    return module;
}

// Tests the keys alone, in both tables, and applies no `usys` alias.
bool om_module_builtin_exists(qstr name) {
    om_obj_t key = om_obj_new_qstr(name);
    return om_map_lookup(const_cast<om_map_t *>(&builtin_modules.map), key, OM_MAP_LOOKUP) != nullptr ||
           om_map_lookup(const_cast<om_map_t *>(&builtin_extensible_modules.map), key, OM_MAP_LOOKUP) != nullptr;
}
