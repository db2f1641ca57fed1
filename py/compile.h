// py/compile.h: the compiler's entry points: a parse tree in, compiled code
// out (a raw-code tree over a module context, or a ready function).
#pragma once

#include "py/emitglue.h"
#include "py/parse.h"

// Compiles the tree into raw code whose constant tables are stored in
// context->constants, and frees the tree. With is_repl, module-level
// expression statements print their value (through __repl_print__). Raises
// SyntaxError (with a traceback entry for the file, the line and the scope),
// RuntimeError "bytecode overflow" or MemoryError.
om_raw_code_t *om_compile_to_raw_code(om_parse_tree_t *parse_tree, qstr source_file, bool is_repl,
                                      om_module_context_t *context);

// The same, returning the module's function in a new module context whose
// globals are the current globals.
om_obj_t om_compile(om_parse_tree_t *parse_tree, qstr source_file, bool is_repl);
