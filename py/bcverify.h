// py/bcverify.h: the load-time bytecode verifier. Compiled code from a file
// is run exactly as read, and the interpreter trusts its code (operand
// indexes, stack depths, handler layouts), so every function of a loaded
// module is checked first.
//
// What a function must satisfy:
//   - its prelude decodes inside its block: a signature and sizes of bounded
//     length, n_state and the exception-stack size within the 16-bit fields
//     of a frame, string indexes below the string table's size, a well-formed
//     line-number table, a cell list, and at least one instruction;
//   - every instruction decodes inside the block; every jump lands on an
//     instruction; no path runs off the end; string, object and child
//     operands are within their tables; small ints fit the small form;
//   - along every path the value stack stays within n_state less the highest
//     local slot used, never goes below the entry of a protected handler,
//     and holds the kind of value each instruction reads (objects, null,
//     iterator buffers, cells, containers, the values the interpreter puts on
//     the stack when it enters a handler); handler blocks nest as the
//     interpreter walks them, within the declared exception-stack size;
//   - cell operations name cell slots, which nothing else overwrites; a
//     function made with defaults or closed-over cells gets exactly what its
//     signature declares; only generator code yields.
// The analysis is one pass over the code in reverse postorder with hashed,
// shared stack states, and stops with a refusal where a state would have to
// be revisited, so its time is linear in the size of the code.
#pragma once

#include "py/emitglue.h"

// Checks every function of the tree rooted at rc, whose string table has
// n_qstr entries and object table n_obj. Raises ValueError "incompatible
// .omb file" at the first fault; MemoryError if its work space cannot be had.
void om_bc_verify_module(const om_raw_code_t *rc, const om_module_constants_t *consts, size_t n_qstr,
                         size_t n_obj);
