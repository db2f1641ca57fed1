// supervisor/settings.cpp: values from settings.toml, a small subset of TOML:
// one `key = value` per line, quoted strings with escapes, bare integers,
// booleans and floats, `#` comments. Every lookup scans the file from the top;
// nothing is cached. A value given on the simulator's command line is read as
// if it stood in the file, ahead of it.
#include "supervisor/settings.h"

#include <cstdlib>
#include <cstring>

#include "ports/zephyr/port.h"
#include "py/misc.h"
#include "py/print.h"
#include "supervisor/filesystem.h"

namespace {

// A byte source that reads 0 past its end.
struct source_t {
    const char *data;
    size_t len;
    size_t pos;
    int peek() const { return pos < len ? static_cast<uint8_t>(data[pos]) : 0; }
    int next() { return pos < len ? static_cast<uint8_t>(data[pos++]) : 0; }
    bool at_end() const { return pos >= len; }
};

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

void skip_space(source_t *s) {
    while (!s->at_end() && is_space(s->peek())) {
        s->next();
    }
}

void skip_line(source_t *s) {
    while (!s->at_end() && s->next() != '\n') {
    }
}

// A fixed-capacity output that counts what it cannot store.
struct out_t {
    char *buf;
    size_t cap;
    size_t len;
    void add(char c) {
        if (len < cap) {
            buf[len] = c;
        }
        len++;
    }
    void add_utf8(uint32_t c) {
        char tmp[4];
        vstr_t v;
        vstr_init_fixed_buf(&v, sizeof(tmp), tmp);
        vstr_add_char(&v, c);
        for (size_t i = 0; i < v.len; i++) {
            add(tmp[i]);
        }
    }
};

settings_err_t parse_escape(source_t *s, out_t *out) {
    if (s->at_end()) {
        return SETTINGS_ERR_BAD_VALUE;
    }
    int c = s->next();
    switch (c) {
        case 'b': out->add('\b'); return SETTINGS_OK;
        case 'f': out->add('\f'); return SETTINGS_OK;
        case 'n': out->add('\n'); return SETTINGS_OK;
        case 'r': out->add('\r'); return SETTINGS_OK;
        case 't': out->add('\t'); return SETTINGS_OK;
        case 'v': out->add('\v'); return SETTINGS_OK;
        case '\n': return SETTINGS_ERR_BAD_VALUE;
        case 'u':
        case 'U': {
            size_t n = c == 'u' ? 4 : 8;
            char digits[9] = {};
            for (size_t i = 0; i < n; i++) {
                digits[i] = static_cast<char>(s->next());
            }
            char *end;
            unsigned long code = strtoul(digits, &end, 16);
            if (end != digits + n) {
                return SETTINGS_ERR_BAD_VALUE;
            }
            if (code >= 0x110000) {
                return SETTINGS_ERR_UNICODE;
            }
            out->add_utf8(static_cast<uint32_t>(code));
            return SETTINGS_OK;
        }
        default:
            out->add(static_cast<char>(c));
            return SETTINGS_OK;
    }
}

settings_err_t parse_quoted(source_t *s, out_t *out) {
    for (;;) {
        if (s->at_end() || s->peek() == '\n') {
            return SETTINGS_ERR_BAD_VALUE;
        }
        int c = s->next();
        if (c == '"') {
            break;
        }
        if (c == '\\') {
            settings_err_t err = parse_escape(s, out);
            if (err != SETTINGS_OK) {
                return err;
            }
        } else {
            out->add(static_cast<char>(c));
        }
    }
    skip_space(s);
    if (!s->at_end() && s->peek() != '\n' && s->peek() != '#') {
        return SETTINGS_ERR_BAD_VALUE;
    }
    return SETTINGS_OK;
}

// Trailing spaces, tabs and carriage returns are dropped. The kept length is
// tracked while reading, so it is right even past the output's capacity.
void parse_unquoted(source_t *s, out_t *out) {
    size_t keep = out->len;
    while (!s->at_end() && s->peek() != '\n' && s->peek() != '#') {
        char c = static_cast<char>(s->next());
        out->add(c);
        if (c != ' ' && c != '\t' && c != '\r') {
            keep = out->len;
        }
    }
    out->len = keep;
}

// The value after "=" (positioned just after it).
settings_err_t parse_value(source_t *s, out_t *out, bool *quoted) {
    skip_space(s);
    if (s->at_end() || s->peek() == '\n') {
        return SETTINGS_ERR_BAD_VALUE;
    }
    *quoted = s->peek() == '"';
    if (*quoted) {
        s->next();
        return parse_quoted(s, out);
    }
    parse_unquoted(s, out);
    return SETTINGS_OK;
}

// Scans the file for the first line whose key matches.
settings_err_t find_in_file(source_t *s, const char *key, out_t *out, bool *quoted) {
    size_t key_len = strlen(key);
    while (!s->at_end()) {
        skip_space(s);
        if (s->at_end() || s->peek() == '[') {
            break;  // keys under a table are never found
        }
        size_t i = 0;
        while (i < key_len && !s->at_end() && s->peek() == static_cast<uint8_t>(key[i])) {
            s->next();
            i++;
        }
        if (i == key_len) {
            skip_space(s);
            if (s->peek() == '=') {
                s->next();
                return parse_value(s, out, quoted);
            }
        }
        skip_line(s);
    }
    return SETTINGS_ERR_NOT_FOUND;
}

constexpr size_t SETTINGS_FILE_MAX = 4096;

// Parses the value of `key` into `out` (which counts what it cannot store).
settings_err_t scan_value(const char *key, out_t *out, bool *quoted) {
    settings_err_t err;
    const char *override = port_setting_override(key);
    if (override != nullptr) {
        source_t s = {override, strlen(override), 0};
        err = parse_value(&s, out, quoted);
    } else {
        static char file[SETTINGS_FILE_MAX];
        size_t n = 0;
        if (!filesystem_read_internal_file("/settings.toml", file, sizeof(file), &n)) {
            return SETTINGS_ERR_OPEN;
        }
        source_t s = {file, n, 0};
        err = find_in_file(&s, key, out, quoted);
    }
    return err;
}

settings_err_t get_terminated(const char *key, char *buf, size_t size, bool *quoted) {
    out_t out = {buf, size, 0};
    settings_err_t err = scan_value(key, &out, quoted);
    if (err != SETTINGS_OK) {
        return err;
    }
    if (out.len + 1 > size) {
        if (size > 0) {
            buf[size - 1] = '\0';
        }
        return SETTINGS_ERR_LENGTH;
    }
    buf[out.len] = '\0';
    return SETTINGS_OK;
}

void print_error(const char *key, settings_err_t err) {
    om_rom_error_text_t text;
    switch (err) {
        case SETTINGS_ERR_UNICODE:
            text = OM_ERROR_TEXT("Invalid unicode escape");
            break;
        case SETTINGS_ERR_BAD_VALUE:
            text = OM_ERROR_TEXT("Invalid format");
            break;
        case SETTINGS_ERR_LENGTH:
            text = OM_ERROR_TEXT("Internal error");
            break;
        default:
            return;
    }
    om_cprintf(&om_plat_print, OM_ERROR_TEXT("An error occurred while retrieving '%s':\r\n"), key);
    om_cprintf(&om_plat_print, text);
    om_print_str(&om_plat_print, "\n");
}

}  // namespace

settings_err_t settings_get_int(const char *key, int32_t *value) {
    char buf[16];
    bool quoted = false;
    settings_err_t err = get_terminated(key, buf, sizeof(buf), &quoted);
    if (err == SETTINGS_OK) {
        char *end;
        long v = strtol(buf, &end, 0);
        while (is_space(*end)) {
            end++;
        }
        if (quoted || end == buf || *end != '\0') {
            err = SETTINGS_ERR_BAD_VALUE;
        } else {
            *value = static_cast<int32_t>(v);
        }
    }
    print_error(key, err);
    return err;
}

settings_err_t settings_get_str(const char *key, char *value, size_t value_len) {
    bool quoted = false;
    settings_err_t err = get_terminated(key, value, value_len, &quoted);
    if (err == SETTINGS_OK && !quoted) {
        err = SETTINGS_ERR_BAD_VALUE;
    }
    print_error(key, err);
    return err;
}

settings_err_t settings_get_raw_vstr(const char *key, vstr_t *vstr) {
    // The first scan measures the value, the second stores it.
    bool quoted = false;
    out_t measure = {nullptr, 0, 0};
    settings_err_t err = scan_value(key, &measure, &quoted);
    if (err != SETTINGS_OK) {
        return err;
    }
    out_t out = {vstr_add_len(vstr, measure.len), measure.len, 0};
    return scan_value(key, &out, &quoted);
}
