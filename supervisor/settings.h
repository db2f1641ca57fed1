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

settings_err_t settings_get_int(const char *key, int32_t *value);
settings_err_t settings_get_str(const char *key, char *value, size_t value_len);
