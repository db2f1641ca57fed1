// py/modgetpass.cpp: the getpass module: getpass(prompt='Password: ',
// stream=None) reads one line from the console without echoing it.
// The prompt goes to the console, or to `stream` (anything with a write
// method) when one is given; after the line a line feed is written there so
// that the next output starts on a new line. Carriage return or line feed
// ends the line; backspace and delete remove the last character; Ctrl-C
// raises KeyboardInterrupt and Ctrl-D on an empty line EOFError, as input()
// does. Every other byte is part of the text, which must be UTF-8.
#include <cstring>

#include "py/builtin.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"
#include "supervisor/serial.h"

namespace {

constexpr int CHAR_CTRL_C = 0x03;
constexpr int CHAR_CTRL_D = 0x04;
constexpr int CHAR_BACKSPACE = 0x08;
constexpr int CHAR_DELETE = 0x7f;

// Writes a str to the console (stream None) or through stream.write.
void write_str(om_obj_t stream, om_obj_t text) {
    if (stream == OM_NONE) {
        om_obj_print_helper(&om_sys_stdout_print, text, PRINT_STR);
        return;
    }
    om_obj_t write[3];
    om_load_method(stream, OM_QSTR_write, write);
    write[2] = text;
    om_call_method_n_kw(1, 0, write);
}

// Drops the last character: its continuation bytes and its lead byte.
void remove_last_char(vstr_t *line) {
    while (line->len > 0) {
        uint8_t b = static_cast<uint8_t>(line->buf[--line->len]);
        if ((b & 0xc0) != 0x80) {
            break;
        }
    }
}

// The typed line without its end; raises for Ctrl-C and an empty Ctrl-D.
om_obj_t read_hidden_line(om_obj_t stream) {
    vstr_t line;
    vstr_init(&line, 16);
    for (;;) {
        int c = om_hal_stdin_rx_chr();
        if (c == '\r' || c == '\n') {
            break;
        }
        if (c == CHAR_CTRL_C || (c == CHAR_CTRL_D && line.len == 0)) {
            write_str(stream, om_obj_new_qstr(OM_QSTR__0x0a_));
            om_raise_type_arg(c == CHAR_CTRL_C ? &om_type_KeyboardInterrupt : &om_type_EOFError, OM_NO_OBJ);
        }
        if (c == CHAR_BACKSPACE || c == CHAR_DELETE) {
            remove_last_char(&line);
        } else if (c != CHAR_CTRL_D) {
            vstr_add_byte(&line, static_cast<uint8_t>(c));
        }
    }
    om_obj_t text = om_obj_new_str(line.buf, line.len);
    vstr_clear(&line);
    return text;
}

om_obj_t getpass_getpass(size_t n_args, const om_obj_t *pos_args, om_map_t *kw_args) {
    enum { ARG_prompt, ARG_stream };
    static const om_arg_t allowed[] = {
        {OM_QSTR_prompt, OM_ARG_OBJ, {.u_rom_obj = OM_ROM_NONE}},
        {OM_QSTR_stream, OM_ARG_OBJ, {.u_rom_obj = OM_ROM_NONE}},
    };
    om_arg_val_t args[2];
    om_arg_parse_all(n_args, pos_args, kw_args, 2, allowed, args);
    om_obj_t prompt = args[ARG_prompt].u_obj;
    if (prompt == OM_NONE) {
        prompt = om_obj_new_qstr(OM_QSTR_Password_colon__space_);
    } else if (!om_obj_is_str(prompt)) {
        om_raise_str_implicit_conversion(prompt, OM_QSTR_str);
    }
    om_obj_t stream = args[ARG_stream].u_obj;
    write_str(stream, prompt);
    om_obj_t text = read_hidden_line(stream);
    write_str(stream, om_obj_new_qstr(OM_QSTR__0x0a_));
    return text;
}
constinit const om_obj_fun_builtin_var_t getpass_getpass_obj = om_fun_kw(0, getpass_getpass);

constinit const om_rom_map_elem_t getpass_globals_table[] = {
    {om_rom_qstr(OM_QSTR___name__), om_rom_qstr(OM_QSTR_getpass)},
    {om_rom_qstr(OM_QSTR_getpass), om_rom_ptr(&getpass_getpass_obj)},
};
constinit const om_obj_dict_t getpass_globals = om_rom_dict(getpass_globals_table);

}  // namespace

extern const om_obj_module_t om_module_getpass;
constinit const om_obj_module_t om_module_getpass = om_rom_module(&getpass_globals);
