// py/print.h: print sinks and the formatter. All text the interpreter makes
// (console output, strings under construction, exception messages) goes
// through an om_print_t: a function that takes runs of bytes, and its data.
#pragma once

#include <cstdarg>

#include "py/obj.h"
#include "supervisor/translate.h"

typedef void (*om_print_strn_t)(void *data, const char *str, size_t len);

struct om_print_t {
    void *data;
    om_print_strn_t print_strn;
};

// Formatting flags; bits 9..16 carry a digit-group separator character.
constexpr unsigned PRINT_FLAG_LEFT = 0x001;
constexpr unsigned PRINT_FLAG_PLUS = 0x002;
constexpr unsigned PRINT_FLAG_SPACE = 0x004;
constexpr unsigned PRINT_FLAG_RADIX_PREFIX = 0x008;
constexpr unsigned PRINT_FLAG_ZERO_AFTER_SIGN = 0x010;
constexpr unsigned PRINT_FLAG_CENTRE = 0x020;
constexpr unsigned PRINT_FLAG_PERCENT = 0x040;
constexpr unsigned PRINT_FLAG_OCTAL_O = 0x080;
constexpr unsigned PRINT_FLAG_FORCE_POINT = 0x100;
constexpr unsigned PRINT_SEPARATOR_SHIFT = 9;
// Grouped zero padding uses groups of four digits (bases other than 10).
constexpr unsigned PRINT_FLAG_SEP_GROUP_4 = 1u << 17;

// The console's standard output, cooked (LF becomes CR LF).
extern const om_print_t om_plat_print;
// The object behind sys.stdout, written with the stream protocol.
extern const om_print_t om_sys_stdout_print;

int om_print_str(const om_print_t *print, const char *str);
int om_print_strn(const om_print_t *print, const char *str, size_t len, unsigned flags, char fill,
                  int width);
int om_print_om_int(const om_print_t *print, om_obj_t x, unsigned base, int base_char, unsigned flags,
                    char fill, int width, int prec);
int om_print_float(const om_print_t *print, om_float_t f, char fmt, unsigned flags, char fill, int width,
                   int prec);

int om_printf(const om_print_t *print, const char *fmt, ...);
int om_vprintf(const om_print_t *print, const char *fmt, va_list args);
int om_cprintf(const om_print_t *print, om_rom_error_text_t compressed_fmt, ...);
int om_vcprintf(const om_print_t *print, om_rom_error_text_t compressed_fmt, va_list args);
