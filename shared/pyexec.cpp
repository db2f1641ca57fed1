// shared/pyexec.cpp: running source. One routine lexes, parses, compiles and
// runs a piece of source under an exception handler and turns the outcome
// into a result code; files, the friendly REPL with its paste mode, and the
// raw REPL with its raw-paste protocol are built on it.
#include "shared/pyexec.h"

#include <cstring>

#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/persistentcode.h"
#include "py/print.h"
#include "py/repl.h"
#include "py/runtime.h"
#include "shared/readline.h"
#include "supervisor/banner.h"
#include "supervisor/serial.h"

// Runs Python source or precompiled code and hosts the two interactive prompts. Each entry point
// packs its input into a source_t, picks flags and calls parse_compile_execute, which returns a
// plain code or a set of bits: exit and reload bits sit above the low byte, so a prompt loop can
// tell "stop" from "this entry failed". A prompt returns OK just after storing the other mode in
// pyexec_mode_kind, so the caller can read that variable to see which prompt comes next. Raw paste
// feeds the same routine straight from the console through a reader, compiling while the host is
// still sending.
pyexec_mode_kind_t pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;

namespace {

constexpr int CHAR_CTRL_A = 0x01;
constexpr int CHAR_CTRL_B = 0x02;
constexpr int CHAR_CTRL_C = 0x03;
constexpr int CHAR_CTRL_D = 0x04;
constexpr int CHAR_CTRL_E = 0x05;

// Flag sets of the callers.
constexpr unsigned FLAGS_FILE = EXEC_SOURCE_IS_FILENAME;
constexpr unsigned FLAGS_FRIENDLY = EXEC_SOURCE_IS_VSTR | EXEC_IS_REPL | EXEC_ALLOW_DEBUGGING;
// EXEC_PRINT_EOF frames the reply with 0x04 bytes, so a host program can separate normal output
// from error text.
constexpr unsigned FLAGS_RAW = EXEC_SOURCE_IS_VSTR | EXEC_PRINT_EOF;
constexpr unsigned FLAGS_RAW_PASTE = EXEC_SOURCE_IS_READER | EXEC_PRINT_EOF;

// The raw-paste flow-control window.
constexpr uint16_t RAW_PASTE_WINDOW = 128;

// What to run: a text buffer, a file path, or a byte reader.
struct source_t {
    const char *text;  // a text buffer, or a file path
    // Used for text and compiled bytes; lexer_for opens a path by its terminated string alone.
    size_t len;
    const char *name;  // source name of a text buffer or reader
    // Must be set whenever EXEC_SOURCE_IS_READER is, because both lexer_for and the error branch
    // of parse_compile_execute dereference it.
    om_reader_t *reader;
};

void write_bytes(const char *s, size_t n) { om_hal_stdout_tx_strn(s, n); }
void write_str(const char *s) { om_hal_stdout_tx_str(s); }

// SystemExit's code: None is 0, an int (bool included) its value, anything
// else is printed and gives 1. Only the low byte is kept, so that no exit code (2048, -1)
// can look like the forced-exit or reload bits of a result.
int system_exit_code(om_obj_t exc) {
    om_obj_t value = om_obj_exception_get_value(exc);
    if (value == OM_NONE) {
        return 0;
    }
    if (om_obj_is_small_int(value) || om_obj_is_bool(value) || om_obj_is_type(value, &om_type_int)) {
        // The mask maps -1 to 255, and both 256 and 2048 to 0.
        return om_obj_get_int_truncated(value) & 0xff;
    }
    om_obj_print_helper(&om_plat_print, value, PRINT_STR);
    om_print_str(&om_plat_print, "\n");
    return 1;
}

// Sets "no location" defaults first (-1 and an empty name), so they stand when the object is no
// exception instance or has no traceback entry.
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
    // An entry takes three values, of which the first is the file name as a qstr and the second
    // the line number.
    if (n >= 3) {
        result->exception_line = static_cast<int>(values[1]);
        size_t len;
        const char *file = reinterpret_cast<const char *>(qstr_data(static_cast<qstr>(values[0]), &len));
        // Leaves room for the terminator: with the 33-byte field, a 40-byte name keeps its first
        // 32 bytes and the zero goes to index 32.
        size_t keep = len < sizeof(result->exception_filename) - 1 ? len : sizeof(result->exception_filename) - 1;
        memcpy(result->exception_filename, file, keep);
        result->exception_filename[keep] = '\0';
    }
}

om_lexer_t *lexer_for(const source_t &source, unsigned exec_flags) {
    if (exec_flags & EXEC_SOURCE_IS_FILENAME) {
        return om_lexer_new_from_file(qstr_from_str(source.text));
    }
    if (exec_flags & EXEC_SOURCE_IS_READER) {
        return om_lexer_new(qstr_from_str(source.name), *source.reader);
    }
    return om_lexer_new_from_str_len(qstr_from_str(source.name), source.text, source.len, 0);
}

// Turns an uncaught exception into a result code and prints what the user should see. SystemExit
// is tested first, so it gives no traceback; exit code 3 yields 0x100 | 3 = 0x103.
int classify_exception(om_obj_t exc) {
    if (om_obj_exception_match(exc, &om_type_SystemExit)) {
        return PYEXEC_RESULT_FORCED_EXIT | system_exit_code(exc);
    }
    // Compared by identity with the one reload exception object in the interpreter state, not by
    // type, and answered without printing.
    if (exc == om_obj_from_ptr(&OM_STATE_VM(om_reload_exception))) {
        return PYEXEC_RESULT_RELOAD;
    }
    om_obj_print_exception(&om_plat_print, exc);
    return om_obj_exception_match(exc, &om_type_KeyboardInterrupt) ? PYEXEC_RESULT_KEYBOARD_INTERRUPT
                                                                  : PYEXEC_RESULT_EXCEPTION;
}

// nlr_push returns 0 on the first pass; an exception raised before nlr_pop comes back to it with a
// nonzero value and takes the else branch. `result` may be null. On success only its return_code
// is written, so the exception fields mean something only after a failure.
int parse_compile_execute(const source_t &source, om_parse_input_kind_t input_kind, unsigned exec_flags,
                          pyexec_result_t *result) {
    int ret;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        om_obj_t module_fun;
        if (exec_flags & EXEC_SOURCE_IS_COMPILED) {
            module_fun = om_persistent_code_function_from_mem(reinterpret_cast<const uint8_t *>(source.text),
                                                              source.len);
        } else {
            om_lexer_t *lex = lexer_for(source, exec_flags);
            // Fetched before om_parse is given the lexer, so the compile step does not have to
            // touch `lex` again.
            qstr source_name = lex->source_name;
            if (exec_flags & EXEC_SOURCE_IS_FILENAME) {
                om_store_global(OM_QSTR___file__, om_obj_new_qstr(source_name));
            }
            om_parse_tree_t tree = om_parse(lex, input_kind);
            module_fun = om_compile(&tree, source_name, (exec_flags & EXEC_IS_REPL) != 0);
        }
        // Parsing and compiling are over here, so what they left on the heap can be reclaimed
        // before the module body starts to allocate.
        if (exec_flags & EXEC_SOURCE_IS_FILENAME) {
            gc_collect();
        }
        // Ctrl-C becomes an interrupt just for the call below. While source is still being read it
        // arrives as an ordinary byte, which stdin_readbyte relies on to cancel a raw paste.
        if (!(exec_flags & EXEC_NO_INTERRUPT)) {
            om_hal_set_interrupt_char(CHAR_CTRL_C);
        }
        om_call_function_0(module_fun);
        om_hal_set_interrupt_char(-1);
        // Must stay ahead of nlr_pop: an interrupt that arrived as the code was ending is raised
        // here and still lands in the else branch. Disarming the character first keeps a new one
        // from being queued after this check.
        om_handle_pending_internal(OM_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        nlr_pop();
        if (exec_flags & EXEC_PRINT_EOF) {
            write_bytes("\x04", 1);
        }
        ret = PYEXEC_RESULT_OK;
        if (result != nullptr) {
            result->return_code = ret;
        }
    } else {
        om_obj_t exc = static_cast<om_obj_t>(nlr.ret_val);
        om_hal_set_interrupt_char(-1);
        // The handler is already used up in this branch, so pending exceptions are cleared instead
        // of raised; one raised here would escape to the caller.
        om_handle_pending_internal(OM_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
        // Comes before the 0x04 below, since closing may itself send a 0x04 that tells the host to
        // stop sending, and that byte has to come first.
        if (exec_flags & EXEC_SOURCE_IS_READER) {
            source.reader->close(source.reader->data);
        }
        // Ends the normal output; what classify_exception prints then falls between this marker
        // and the last one.
        if (exec_flags & EXEC_PRINT_EOF) {
            write_bytes("\x04", 1);
        }
        ret = classify_exception(exc);
        if (result != nullptr) {
            result->return_code = ret;
            record_exception(result, exc);
        }
    }
    // Second marker, ending the error text. A run without errors therefore sends two 0x04 bytes in
    // a row.
    if (exec_flags & EXEC_PRINT_EOF) {
        write_bytes("\x04", 1);
    }
    return ret;
}

// The source borrows the vstr's buffer without copying it, so the text must not be changed until
// the run returns.
int run_vstr(vstr_t *text, om_parse_input_kind_t kind, unsigned flags) {
    source_t source = {text->buf, text->len, "<stdin>", nullptr};
    return parse_compile_execute(source, kind, flags, nullptr);
}

// Tests bits, not equality, as an exit code may share the value: 0x103 ends the loop, while 1
// (exception) and 130 (0x82, keyboard interrupt) do not.
bool ends_run(int ret) { return (ret & (PYEXEC_RESULT_FORCED_EXIT | PYEXEC_RESULT_RELOAD)) != 0; }

// ---- Raw paste --------------------------------------------------------------------

struct reader_stdin_t {
    // Set once the end of the input was seen or forced; from then on the reader takes nothing more
    // from the console.
    bool eof;
    bool closed;
    uint16_t window_max;
    // Data bytes left before the next credit is due; between calls it stays from 1 to window_max.
    uint16_t window_remain;
};

unichar stdin_readbyte(void *data) {
    auto *r = static_cast<reader_stdin_t *>(data);
    // Repeated calls keep answering EOF without reading, so bytes the host sends after its Ctrl-D
    // are left for the running program or the next prompt.
    if (r->eof) {
        return OM_READER_EOF;
    }
    int c = om_hal_stdin_rx_chr();
    if (c == CHAR_CTRL_D) {
        r->eof = true;
        write_bytes("\x04", 1);
        return OM_READER_EOF;
    }
    if (c == CHAR_CTRL_C) {
        // Set before raising, so the close in parse_compile_execute's error branch does not wait
        // for another end byte.
        r->eof = true;
        write_bytes("\x04", 1);
        om_obj_t kbd = om_obj_from_ptr(&OM_STATE_VM(om_kbd_exception));
        // The exception object is shared by the whole interpreter, so traces of an earlier
        // interrupt have to be dropped before it is raised again.
        om_obj_exception_clear_traceback(kbd);
        nlr_raise(kbd);
    }
    // Ctrl-C and Ctrl-D have returned above and are not counted. With a window of 128, the 128th
    // data byte brings this to 0, sends a credit and starts again at 128.
    if (--r->window_remain == 0) {
        write_bytes("\x01", 1);  // the host may send one more window
        r->window_remain = r->window_max;
    }
    return static_cast<unichar>(c);
}

// Closing before the end of the input (an error while compiling) tells the
// host to stop, then discards what it still sends up to its end.
void stdin_close(void *data) {
    auto *r = static_cast<reader_stdin_t *>(data);
    // Closing can be asked for more than once, by the error branch and again by raw_paste; a
    // second drain would swallow input meant for the prompt.
    if (r->closed) {
        return;
    }
    r->closed = true;
    if (!r->eof) {
        r->eof = true;
        write_bytes("\x04", 1);
        for (;;) {
            int c = om_hal_stdin_rx_chr();
            if (c == CHAR_CTRL_C || c == CHAR_CTRL_D) {
                break;
            }
        }
    }
}

int raw_paste(int mode_letter) {
    if (mode_letter != 'A') {
        // The length is given explicitly because the reply contains a zero byte, which would end a
        // C string.
        write_bytes("R\x00", 2);  // not supported
        return PYEXEC_RESULT_OK;
    }
    write_bytes("R\x01", 2);
    write_bytes("\x80\x00\x01", 3);  // window of 128 (little-endian), one credit
    // Both flags live in this state rather than in the reader, so whoever closes through a copy of
    // the reader sees the same ones. It is on the stack and is valid only until this function
    // returns.
    reader_stdin_t state = {false, false, RAW_PASTE_WINDOW, RAW_PASTE_WINDOW};
    om_reader_t reader = {&state, stdin_readbyte, stdin_close};
    source_t source = {nullptr, 0, "<stdin>", &reader};
    int ret = parse_compile_execute(source, OM_PARSE_FILE_INPUT, FLAGS_RAW_PASTE, nullptr);
    stdin_close(&state);
    return ret;
}

// ---- Friendly REPL ----------------------------------------------------------------

constexpr int LINE_INTERRUPTED = -2;

// Reads a line with the editor; an exception raised while waiting (pending
// work delivered by background callbacks) is printed and answered as
// LINE_INTERRUPTED, with what was typed left in `line`.
int read_line_guarded(vstr_t *line, const char *prompt) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        int ret = readline(line, prompt);
        nlr_pop();
        return ret;
    }
    // Runs after the handler is gone, so it clears pending exceptions rather than raising them;
    // otherwise the editor's prompt loop would be left.
    om_handle_pending_internal(OM_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
    write_str("\r\n");
    om_obj_print_exception(&om_plat_print, static_cast<om_obj_t>(nlr.ret_val));
    return LINE_INTERRUPTED;
}

// A console byte; an exception while waiting is printed and answered as -1.
int read_char_guarded() {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        int c = om_hal_stdin_rx_chr();
        nlr_pop();
        return c;
    }
    om_handle_pending_internal(OM_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
    write_str("\r\n");
    om_obj_print_exception(&om_plat_print, static_cast<om_obj_t>(nlr.ret_val));
    return -1;
}

// Paste mode: raw characters, echoed, until Ctrl-D runs them or Ctrl-C drops
// them. Answers the run's result, or OK when cancelled.
int paste_mode(vstr_t *line) {
    write_str("\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== ");
    vstr_reset(line);
    for (;;) {
        int c = read_char_guarded();
        // An exception while waiting cancels the paste just as Ctrl-C does, and the text collected
        // so far is not run.
        if (c < 0 || c == CHAR_CTRL_C) {
            write_str("\r\n");
            return PYEXEC_RESULT_OK;
        }
        if (c == CHAR_CTRL_D) {
            write_str("\r\n");
            break;
        }
        vstr_add_byte(line, static_cast<uint8_t>(c));
        if (c == '\r') {
            write_str("\r\n=== ");
        } else {
            char echo = static_cast<char>(c);
            write_bytes(&echo, 1);
        }
    }
    // Parsed as file input, so the paste may hold many statements, unlike an entry typed at the
    // prompt.
    return run_vstr(line, OM_PARSE_FILE_INPUT, FLAGS_FRIENDLY);
}

// Reads the continuation lines of an entry; false when it was abandoned.
bool read_continuation(vstr_t *line) {
    while (om_repl_continue_with_input(vstr_null_terminated_str(line))) {
        // The newline goes in before reading: the editor treats what is already in the buffer as
        // fixed, and its auto-indent works only when that text ends in a newline. After "if x:"
        // the next line thus starts with four spaces.
        vstr_add_byte(line, '\n');
        int ret = read_line_guarded(line, "... ");
        if (ret == CHAR_CTRL_C) {
            write_str("\r\n");
            return false;
        }
        if (ret == LINE_INTERRUPTED) {
            return false;
        }
        // The editor reports Ctrl-D only while the current line is empty, so no half-typed line is
        // run by it.
        if (ret == CHAR_CTRL_D) {
            break;  // run what there is
        }
    }
    return true;
}

void write_banner() {
    write_str("\r\n");
    write_str(TAVELO_BANNER_LINE);
    write_str("\r\n");
}

}  // namespace

// Unlike pyexec_str, this stores __file__ in the globals and collects the heap before the run.
int pyexec_file(const char *filename, pyexec_result_t *result) {
    source_t source = {filename, strlen(filename), nullptr, nullptr};
    return parse_compile_execute(source, OM_PARSE_FILE_INPUT, FLAGS_FILE, result);
}

int pyexec_str(const char *text, size_t len, const char *source_name, pyexec_result_t *result) {
    source_t source = {text, len, source_name, nullptr};
    return parse_compile_execute(source, OM_PARSE_FILE_INPUT, EXEC_SOURCE_IS_VSTR, result);
}

// The input kind has no effect here, since compiled bytes bypass the lexer and parser.
int pyexec_compiled(const uint8_t *data, size_t len, const char *filename, pyexec_result_t *result) {
    source_t source = {reinterpret_cast<const char *>(data), len, filename, nullptr};
    return parse_compile_execute(source, OM_PARSE_FILE_INPUT, EXEC_SOURCE_IS_COMPILED, result);
}

int pyexec_friendly_repl() {
    vstr_t line;
    vstr_init(&line, 32);
    write_banner();
    for (;;) {
        OM_STATE_THREAD(gc_lock_depth) = 0;  // a run that died with the heap locked
        vstr_reset(&line);
        int ret = read_line_guarded(&line, ">>> ");
        if (ret == LINE_INTERRUPTED) {
            if (line.len == 0) {
                continue;
            }
            ret = READLINE_LINE_DONE;  // run what was typed
        }
        // The editor hands back Ctrl-A, B, D and E only on an empty line, and Ctrl-C at any point.
        // `continue` goes on with the outer loop, where the buffer is reset, so a line dropped by
        // Ctrl-C leaves nothing behind.
        switch (ret) {
        case CHAR_CTRL_A:
            write_str("\r\n");
            pyexec_mode_kind = PYEXEC_MODE_RAW_REPL;
            return PYEXEC_RESULT_OK;
        case CHAR_CTRL_B:
            write_str("\r\n");
            write_banner();
            continue;
        case CHAR_CTRL_C:
            write_str("\r\n");
            continue;
        case CHAR_CTRL_D:
            write_str("\r\n");
            return PYEXEC_RESULT_FORCED_EXIT;
        case CHAR_CTRL_E: {
            int run = paste_mode(&line);
            if (ends_run(run)) {
                return run;
            }
            continue;
        }
        default:
            break;
        }
        if (line.len == 0 || !read_continuation(&line)) {
            continue;
        }
        // Single input accepts one interactive statement, which is why read_continuation has to
        // gather a whole block first.
        int run = run_vstr(&line, OM_PARSE_SINGLE_INPUT, FLAGS_FRIENDLY);
        if (ends_run(run)) {
            return run;
        }
    }
}

int pyexec_raw_repl() {
    vstr_t line;
    vstr_init(&line, 32);
    write_str("raw REPL; CTRL-B to exit\r\n");
    for (;;) {
        vstr_reset(&line);
        write_str(">");
        for (;;) {
            int c = om_hal_stdin_rx_chr();
            if (c == CHAR_CTRL_A) {
                // A raw-paste request is the three bytes 0x05, a letter, 0x01. Ctrl-E has no case
                // of its own here and is stored like text, so the exact length of 2 tells the
                // request from a Ctrl-A that restarts the entry.
                if (line.len == 2 && line.buf[0] == CHAR_CTRL_E) {
                    int ret = raw_paste(static_cast<uint8_t>(line.buf[1]));
                    if (ret & PYEXEC_RESULT_FORCED_EXIT) {
                        return ret;
                    }
                    break;  // a new prompt
                }
                vstr_reset(&line);
                write_str("raw REPL; CTRL-B to exit\r\n");
                continue;
            }
            if (c == CHAR_CTRL_B) {
                write_str("\r\n");
                pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
                return PYEXEC_RESULT_OK;
            }
            if (c == CHAR_CTRL_C) {
                vstr_reset(&line);
                continue;
            }
            if (c == CHAR_CTRL_D) {
                // Sent before the run, so the host knows its code was taken. The full reply is OK,
                // the output, 0x04, any error text, 0x04, then ">" from the next round.
                write_str("OK");
                // Ctrl-D with nothing entered asks to leave, with the same bit that SystemExit
                // sets.
                if (line.len == 0) {
                    write_str("\r\n");
                    return PYEXEC_RESULT_FORCED_EXIT;
                }
                int ret = run_vstr(&line, OM_PARSE_FILE_INPUT, FLAGS_RAW);
                if (ends_run(ret)) {
                    return ret;
                }
                break;
            }
            vstr_add_byte(&line, static_cast<uint8_t>(c));
        }
    }
}
