// supervisor/settings.h: values from settings.toml on the drive, and the
// simulator's overrides.
#pragma once

#include <cstddef>
#include <cstdint>

enum settings_err_t {
    SETTINGS_OK = 0,
    SETTINGS_ERR_OPEN = 1,
    SETTINGS_ERR_UNICODE = 2,
    SETTINGS_ERR_LENGTH = 3,
    SETTINGS_ERR_NOT_FOUND = 4,
    SETTINGS_ERR_BAD_VALUE = 5,
};

struct vstr_t;

settings_err_t settings_get_int(const char *key, int32_t *value);
// The value's text appended to `vstr` (a quoted value unescaped, an unquoted
// one as written); prints nothing.
settings_err_t settings_get_raw_vstr(const char *key, vstr_t *vstr);
settings_err_t settings_get_str(const char *key, char *value, size_t value_len);
