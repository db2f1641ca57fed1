// shared/pyexec.cpp: running source: one routine lexes, parses, compiles and
// runs a piece of source under an exception handler and turns the outcome into
// a result code; files and the REPLs are built on it.
#include "shared/pyexec.h"

#include <cstring>

#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/objstr.h"
#include "py/persistentcode.h"
#include "py/print.h"
#include "py/runtime.h"
#include "supervisor/serial.h"

pyexec_mode_kind_t pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;

namespace {

constexpr int CHAR_CTRL_C = 0x03;
constexpr int CHAR_CTRL_D = 0x04;

struct source_t {
    const char *text;  // a text buffer, or a file path
    size_t len;
    const char *name;  // source name of a text buffer
};

// SystemExit's code: None is 0, an int its value, anything else is printed
// and gives 1. Codes are kept to a byte so that no exit code can look like the
// forced-exit or reload bits of a result.
int system_exit_code(om_obj_t exc) {
    om_obj_t value = om_obj_exception_get_value(exc);
    if (value == OM_NONE) {
        return 0;
    }
    if (om_obj_is_small_int(value) || om_obj_is_type(value, &om_type_int)) {
        return om_obj_get_int_truncated(value) & 0xff;
    }
    om_obj_print_helper(&om_plat_print, value, PRINT_STR);
    om_print_str(&om_plat_print, "\n");
    return 1;
}

void record_exception(pyexec_result_t *result, om_obj_t exc) {
    result->exception = exc;
    result->exception_line = -1;
    result->exception_filename[0] = '\0';
    if (!om_obj_is_exception_instance(exc)) {
        return;
    }
    size_t n;
    size_t *values;
    om_obj_exception_get_traceback(exc, &n, &values);
    if (n >= 3) {
        result->exception_line = static_cast<int>(values[1]);
        size_t len;
        const char *file = reinterpret_cast<const char *>(qstr_data(static_cast<qstr>(values[0]), &len));
        size_t keep = len < sizeof(result->exception_filename) - 1 ? len : sizeof(result->exception_filename) - 1;
        memcpy(result->exception_filename, file, keep);
        result->exception_filename[keep] = '\0';
    }
}

int parse_compile_execute(const source_t &source, om_parse_input_kind_t input_kind, unsigned exec_flags,
                          pyexec_result_t *result) {
    int ret;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        om_obj_t module_fun;
        if (exec_flags & EXEC_SOURCE_IS_COMPILED) {
            om_store_global(OM_QSTR___file__, om_obj_new_qstr(qstr_from_str(source.name)));
            module_fun = om_persistent_code_function_from_mem(reinterpret_cast<const uint8_t *>(source.text),
                                                              source.len);
        } else {
            om_lexer_t *lex;
            if (exec_flags & EXEC_SOURCE_IS_FILENAME) {
                lex = om_lexer_new_from_file(qstr_from_str(source.text));
            } else {
                lex = om_lexer_new_from_str_len(qstr_from_str(source.name), source.text, source.len, 0);
            }
            qstr source_name = lex->source_name;
            if (input_kind == OM_PARSE_FILE_INPUT) {
                om_store_global(OM_QSTR___file__, om_obj_new_qstr(source_name));
            }
            om_parse_tree_t tree = om_parse(lex, input_kind);
            module_fun = om_compile(&tree, source_name, (exec_flags & EXEC_IS_REPL) != 0);
        }
        if (input_kind == OM_PARSE_FILE_INPUT) {
            gc_collect();
        }
        if (!(exec_flags & EXEC_NO_INTERRUPT)) {
            om_hal_set_interrupt_char(CHAR_CTRL_C);
        }
        om_call_function_0(module_fun);
        om_hal_set_interrupt_char(-1);
        om_handle_pending_internal(OM_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        nlr_pop();
        if (exec_flags & EXEC_PRINT_EOF) {
            om_hal_stdout_tx_strn("\x04", 1);
        }
        ret = PYEXEC_RESULT_OK;
        if (result != nullptr) {
            result->return_code = ret;
        }
    } else {
        om_obj_t exc = static_cast<om_obj_t>(nlr.ret_val);
        om_hal_set_interrupt_char(-1);
        om_handle_pending_internal(OM_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
        if (exec_flags & EXEC_PRINT_EOF) {
            om_hal_stdout_tx_strn("\x04", 1);
        }
        if (om_obj_exception_match(exc, &om_type_SystemExit)) {
            ret = PYEXEC_RESULT_FORCED_EXIT | system_exit_code(exc);
        } else if (exc == om_obj_from_ptr(&OM_STATE_VM(om_reload_exception))) {
            ret = PYEXEC_RESULT_RELOAD;
        } else {
            om_obj_print_exception(&om_plat_print, exc);
            ret = om_obj_exception_match(exc, &om_type_KeyboardInterrupt) ? PYEXEC_RESULT_KEYBOARD_INTERRUPT
                                                                         : PYEXEC_RESULT_EXCEPTION;
        }
        if (result != nullptr) {
            result->return_code = ret;
            record_exception(result, exc);
        }
    }
    if (exec_flags & EXEC_PRINT_EOF) {
        om_hal_stdout_tx_strn("\x04", 1);
    }
    return ret;
}

}  // namespace

int pyexec_file(const char *filename, pyexec_result_t *result) {
    source_t source = {filename, strlen(filename), nullptr};
    return parse_compile_execute(source, OM_PARSE_FILE_INPUT, EXEC_SOURCE_IS_FILENAME, result);
}

int pyexec_str(const char *text, size_t len, const char *source_name, pyexec_result_t *result) {
    source_t source = {text, len, source_name};
    return parse_compile_execute(source, OM_PARSE_FILE_INPUT, EXEC_SOURCE_IS_VSTR, result);
}

int pyexec_compiled(const uint8_t *data, size_t len, const char *filename, pyexec_result_t *result) {
    source_t source = {reinterpret_cast<const char *>(data), len, filename};
    return parse_compile_execute(source, OM_PARSE_FILE_INPUT, EXEC_SOURCE_IS_COMPILED, result);
}

// The line editor and the raw REPL protocol come with the console; until then
// each line typed is run on its own, and Ctrl-D soft-reboots.
int pyexec_friendly_repl() {
    om_printf(&om_plat_print, "\n>>> ");
    vstr_t line;
    vstr_init(&line, 32);
    for (;;) {
        int c = om_hal_stdin_rx_chr();
        if (c == CHAR_CTRL_D && line.len == 0) {
            om_print_str(&om_plat_print, "\n");
            return PYEXEC_RESULT_FORCED_EXIT;
        }
        if (c == CHAR_CTRL_C) {
            line.len = 0;
            om_print_str(&om_plat_print, "\n>>> ");
            continue;
        }
        if (c == '\r' || c == '\n') {
            om_print_str(&om_plat_print, "\n");
            if (line.len > 0) {
                source_t source = {line.buf, line.len, "<stdin>"};
                int ret = parse_compile_execute(source, OM_PARSE_SINGLE_INPUT,
                                                EXEC_SOURCE_IS_VSTR | EXEC_IS_REPL | EXEC_ALLOW_DEBUGGING, nullptr);
                if (ret & (PYEXEC_RESULT_FORCED_EXIT | PYEXEC_RESULT_RELOAD)) {
                    return ret;
                }
            }
            line.len = 0;
            om_print_str(&om_plat_print, ">>> ");
            continue;
        }
        vstr_add_byte(&line, static_cast<uint8_t>(c));
        char echo = static_cast<char>(c);
        om_hal_stdout_tx_strn(&echo, 1);
    }
}

int pyexec_raw_repl() {
    pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
    return 0;
}
