// py/modsys.cpp: the sys module: the console's standard streams, exit(), the
// module search path, the arguments and the table of loaded modules. The
// lists and the table live in the interpreter state, so they are fresh for
// every run.
#include "py/builtin.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared/sys_stdio.h"

static om_obj_t sys_exit(size_t n_args, const om_obj_t *args) {
    if (n_args == 0) {
        nlr_raise(om_obj_new_exception(&om_type_SystemExit));
    }
    nlr_raise(om_obj_new_exception_arg1(&om_type_SystemExit, args[0]));
}
static constinit const om_obj_fun_builtin_var_t sys_exit_obj = om_fun_var(0, 1, sys_exit);

static constinit const om_rom_map_elem_t sys_globals_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_sys)},
    {om_rom_qstr(OM_QSTR_argv), om_rom_ptr(&om_state_ctx.vm.om_sys_argv_obj)},
    {om_rom_qstr(OM_QSTR_exit), om_rom_ptr(&sys_exit_obj)},
    {om_rom_qstr(OM_QSTR_modules), om_rom_ptr(&om_state_ctx.vm.om_loaded_modules_dict)},
    {om_rom_qstr(OM_QSTR_path), om_rom_ptr(&om_state_ctx.vm.om_sys_path_obj)},
    {om_rom_qstr(OM_QSTR_stderr), om_rom_ptr(&om_sys_stderr_obj)},
    {om_rom_qstr(OM_QSTR_stdin), om_rom_ptr(&om_sys_stdin_obj)},
    {om_rom_qstr(OM_QSTR_stdout), om_rom_ptr(&om_sys_stdout_obj)},
};
static constinit const om_obj_dict_t sys_globals = om_rom_dict(sys_globals_table);
extern const om_obj_module_t om_module_sys;
constinit const om_obj_module_t om_module_sys = om_rom_module(&sys_globals);
