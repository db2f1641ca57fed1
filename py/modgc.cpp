// py/modgc.cpp: the gc module: collection control and heap statistics.
#include "py/builtin.h"
#include "py/gc.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/runtime.h"

// Lets Python code run the collector, switch automatic collection on and off, and read heap usage.
// The switch is one flag in the memory state, shared by three of the functions, while the two
// statistics functions each take a fresh gc_info snapshot.
static om_obj_t gc_collect_fn() {
    gc_collect();
    return OM_NONE;
}

// Only clears the flag; gc.collect() above does not consult it and can still be called by hand.
static om_obj_t gc_disable_fn() {
    OM_STATE_MEM(gc_auto_collect_enabled) = 0;
    return OM_NONE;
}

static om_obj_t gc_enable_fn() {
    OM_STATE_MEM(gc_auto_collect_enabled) = 1;
    return OM_NONE;
}

static om_obj_t gc_isenabled_fn() { return om_obj_new_bool(OM_STATE_MEM(gc_auto_collect_enabled) != 0); }

// Reports the free bytes plus max_new_split: 1000 and 500 give 1500. No collection is requested
// first, so garbage not yet swept is not counted as free.
static om_obj_t gc_mem_free_fn() {
    gc_info_t info;
    gc_info(&info);
    return om_obj_new_int_from_uint(info.free + info.max_new_split);
}

// Counts used memory, including unreachable objects not yet swept; calling gc.collect() first
// gives a steadier figure.
static om_obj_t gc_mem_alloc_fn() {
    gc_info_t info;
    gc_info(&info);
    return om_obj_new_int_from_uint(info.used);
}

static constinit const om_obj_fun_builtin_fixed_t gc_collect_obj = om_fun_0(gc_collect_fn);
static constinit const om_obj_fun_builtin_fixed_t gc_disable_obj = om_fun_0(gc_disable_fn);
static constinit const om_obj_fun_builtin_fixed_t gc_enable_obj = om_fun_0(gc_enable_fn);
static constinit const om_obj_fun_builtin_fixed_t gc_isenabled_obj = om_fun_0(gc_isenabled_fn);
static constinit const om_obj_fun_builtin_fixed_t gc_mem_free_obj = om_fun_0(gc_mem_free_fn);
static constinit const om_obj_fun_builtin_fixed_t gc_mem_alloc_obj = om_fun_0(gc_mem_alloc_fn);

static constinit const om_rom_map_elem_t gc_globals_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_gc)},
    {om_rom_qstr(OM_QSTR_collect), om_rom_ptr(&gc_collect_obj)},
    {om_rom_qstr(OM_QSTR_disable), om_rom_ptr(&gc_disable_obj)},
    {om_rom_qstr(OM_QSTR_enable), om_rom_ptr(&gc_enable_obj)},
    {om_rom_qstr(OM_QSTR_isenabled), om_rom_ptr(&gc_isenabled_obj)},
    {om_rom_qstr(OM_QSTR_mem_free), om_rom_ptr(&gc_mem_free_obj)},
    {om_rom_qstr(OM_QSTR_mem_alloc), om_rom_ptr(&gc_mem_alloc_obj)},
};
static constinit const om_obj_dict_t gc_globals = om_rom_dict(gc_globals_table);
constinit const om_obj_module_t om_module_gc = om_rom_module(&gc_globals);
