// supervisor/settings.h: values from settings.toml on the drive, and the
// simulator's overrides. Every lookup reads the file afresh.
//
// Results: SETTINGS_ERR_OPEN (no drive, or no file), SETTINGS_ERR_UNICODE (a
// \u or \U escape outside Unicode, or a surrogate), SETTINGS_ERR_LENGTH (the
// value does not fit the caller's buffer), SETTINGS_ERR_NOT_FOUND and
// SETTINGS_ERR_BAD_VALUE (malformed, or not of the kind asked for).
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

enum settings_err_t {
    SETTINGS_OK = 0,
    SETTINGS_ERR_OPEN = 1,
    SETTINGS_ERR_UNICODE = 2,
    SETTINGS_ERR_LENGTH = 3,
    SETTINGS_ERR_NOT_FOUND = 4,
    SETTINGS_ERR_BAD_VALUE = 5,
};

struct vstr_t;

// The value's text appended to `vstr` (a quoted value unescaped, an unquoted
// one as written) and whether it was quoted; nothing is appended on failure.
// Prints nothing.
settings_err_t settings_get_vstr(const char *key, vstr_t *vstr, bool *quoted);
settings_err_t settings_get_raw_vstr(const char *key, vstr_t *vstr);
// The value's text in buf[size], NUL-terminated. When it needs more room the
// result is SETTINGS_ERR_LENGTH and buf holds its first size - 1 bytes, still
// NUL-terminated. Prints nothing.
settings_err_t settings_get_buf_terminated(const char *key, char *buf, size_t size, bool *quoted);
// An unquoted integer (decimal, 0x hexadecimal or leading-0 octal, at most
// 15 characters, in the 32-bit range). Prints the error line for a malformed
// value, a bad escape or a value that is too long; nothing when the file or
// the key is missing.
settings_err_t settings_get_int(const char *key, int32_t *value);
// A quoted string into value[value_len]; prints as settings_get_int does.
settings_err_t settings_get_str(const char *key, char *value, size_t value_len);
// The value as an object: a quoted value is a str; an unquoted one a bool
// ("true", "false"), an int or a float (an optional sign and inf or nan, or
// a decimal number), else SETTINGS_ERR_BAD_VALUE. Prints nothing. Needs an
// interpreter.
settings_err_t settings_get_obj(const char *key, om_obj_t *value);
