// shared/pyexec.h: running Python source: a whole file, the friendly REPL and
// the raw REPL, with their result codes.
#pragma once

#include "py/obj.h"

enum : int {
    PYEXEC_RESULT_OK = 0,
    PYEXEC_RESULT_EXCEPTION = 1,
    PYEXEC_RESULT_KEYBOARD_INTERRUPT = 130,
    PYEXEC_RESULT_FORCED_EXIT = 0x100,
    PYEXEC_RESULT_RELOAD = 0x800,
};

// The outcome of one file run.
struct pyexec_result_t {
    int return_code;
    om_obj_t exception;
    int exception_line;
    char exception_filename[33];
};

enum pyexec_mode_kind_t : uint8_t {
    PYEXEC_MODE_FRIENDLY_REPL = 0,
    PYEXEC_MODE_RAW_REPL = 1,
};
extern pyexec_mode_kind_t pyexec_mode_kind;

// Execution flags of parse_compile_execute.
constexpr unsigned EXEC_PRINT_EOF = 0x01;
constexpr unsigned EXEC_ALLOW_DEBUGGING = 0x02;
constexpr unsigned EXEC_IS_REPL = 0x04;
constexpr unsigned EXEC_SOURCE_IS_VSTR = 0x10;
constexpr unsigned EXEC_SOURCE_IS_FILENAME = 0x20;
constexpr unsigned EXEC_SOURCE_IS_READER = 0x40;
constexpr unsigned EXEC_NO_INTERRUPT = 0x80;
constexpr unsigned EXEC_SOURCE_IS_COMPILED = 0x100;

int pyexec_file(const char *filename, pyexec_result_t *result);
// Runs source text held in memory as a module body named `source_name`.
int pyexec_str(const char *source, size_t len, const char *source_name, pyexec_result_t *result);
// Runs a compiled module held in memory (the bytes of a .omb file) as a
// module body, as pyexec_str runs source text.
int pyexec_compiled(const uint8_t *data, size_t len, const char *filename, pyexec_result_t *result);
int pyexec_friendly_repl();
int pyexec_raw_repl();
