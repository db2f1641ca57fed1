// py/persistentcode.h: compiled-module (.omb) files: the layout shared with
// the host-side writer, and the loader.
//
// A file is a 4-byte header (magic, version, features, small-int bits), the
// counts of the module's string and object tables, the two tables, then the
// outermost raw code with its children nested depth-first. Numbers are the
// variable-length unsigned form of compiled code (7-bit groups, most
// significant first). Strings that are built-in qstrs of the frozen static
// pool travel as their number; every other text travels as bytes.
//
// Loading treats a file as hostile: every read is checked against the end of
// input, every count against what can be allocated, and every function is
// checked by the bytecode verifier (py/bcverify) before anything can run it.
#pragma once

#include "py/emitglue.h"
#include "py/reader.h"

// ---- The file layout ------------------------------------------------------------

constexpr uint8_t OM_PERSISTENT_MAGIC = 0x54;
// Files of the Ombrel core's own compiler carry this magic instead.
constexpr uint8_t OM_PERSISTENT_MAGIC_OMBREL = 0x4f;
constexpr uint8_t OM_PERSISTENT_VERSION = 6;
// The sub-version in bits 0 and 1 of the features byte; bits 2 to 7 name a
// native architecture, none (0) in every file this firmware can run.
constexpr uint8_t OM_PERSISTENT_SUB_VERSION = 3;
constexpr uint8_t OM_PERSISTENT_FEATURES = OM_PERSISTENT_SUB_VERSION;
constexpr uint8_t OM_PERSISTENT_SMALL_INT_BITS = 31;

// The kind byte of an object entry.
enum om_persistent_obj_kind_t : uint8_t {
    OM_PERSISTENT_OBJ_FUN_TABLE = 0,  // never accepted in a file
    OM_PERSISTENT_OBJ_NONE = 1,
    OM_PERSISTENT_OBJ_FALSE = 2,
    OM_PERSISTENT_OBJ_TRUE = 3,
    OM_PERSISTENT_OBJ_ELLIPSIS = 4,
    OM_PERSISTENT_OBJ_STR = 5,
    OM_PERSISTENT_OBJ_BYTES = 6,
    OM_PERSISTENT_OBJ_INT = 7,
    OM_PERSISTENT_OBJ_FLOAT = 8,
    OM_PERSISTENT_OBJ_COMPLEX = 9,
    OM_PERSISTENT_OBJ_TUPLE = 10,
};

// The raw-code entry's leading number: the code kind in bits 0 and 1 (0 is
// bytecode), bit 2 when children follow, the block length from bit 3.
constexpr unsigned OM_PERSISTENT_CODE_KIND_MASK = 3;
constexpr unsigned OM_PERSISTENT_CODE_HAS_CHILDREN = 4;
constexpr unsigned OM_PERSISTENT_CODE_LEN_SHIFT = 3;

// The module tables hold at most this many entries each: string operands
// are 16-bit indexes on the device, and no module comes near it for objects.
constexpr size_t OM_PERSISTENT_TABLE_MAX = 0xffff;

// ---- Loading ----------------------------------------------------------------------

// What a load produces: the caller's context, now holding the module's
// constant tables, and the outermost raw code. n_qstr and n_obj are the
// table sizes as read.
struct om_compiled_module_t {
    om_module_context_t *context;
    om_raw_code_t *rc;
    size_t n_qstr;
    size_t n_obj;
};

// Reads one file from `reader` into cm (whose context the caller made) and
// closes the reader, also when loading fails. A file this firmware cannot run
// raises ValueError ("incompatible .omb file", "native code in .omb
// unsupported", "Ombrel .omb file; use Tavelo omb-cross"); malformed number
// texts raise the number parser's ValueError; the reader's own errors
// (OSError from a file) pass through; heap exhaustion raises MemoryError.
void om_raw_code_load(om_reader_t *reader, om_compiled_module_t *cm);
// The same over `len` bytes in memory, which stay the caller's.
void om_raw_code_load_mem(const uint8_t *buf, size_t len, om_compiled_module_t *cm);
// The same over a reader for the named file.
void om_raw_code_load_file(qstr filename, om_compiled_module_t *cm);

// The function of a loaded module's outermost code, ready to call with no
// arguments.
om_obj_t om_persistent_code_module_function(const om_compiled_module_t *cm);
// Loads the compiled module in `len` bytes of memory with the current
// globals as its globals and answers its function.
om_obj_t om_persistent_code_function_from_mem(const uint8_t *buf, size_t len);

// Loads the compiled module in `path` into `module` (a module object from
// the import machinery) and runs its code with the module's dict as globals
// and locals; the previous globals and locals come back however it ends.
void om_persistent_code_run_file(om_obj_t module, const char *path);
