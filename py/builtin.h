// py/builtin.h: the builtins module and the built-in function objects that
// other parts of the core refer to.
#pragma once

#include "py/objmodule.h"

extern const om_obj_dict_t om_module_builtins_globals;
extern const om_obj_module_t om_module_builtins;
extern const om_obj_fun_builtin_fixed_t om_builtin_next_obj;
extern const om_obj_fun_builtin_var_t om_builtin_compile_obj;
extern const om_obj_fun_builtin_var_t om_builtin_eval_obj;
extern const om_obj_fun_builtin_var_t om_builtin_exec_obj;
extern const om_obj_fun_builtin_var_t om_builtin_help_obj;
extern const om_obj_fun_builtin_var_t om_builtin_round_obj;
extern const om_obj_fun_builtin_var_t om_builtin___import___obj;
extern const om_obj_fun_builtin_var_t om_builtin___build_class___obj;
extern const om_obj_module_t om_module_gc;
extern const om_obj_module_t om_module_math;
