// supervisor/settings.cpp: values from settings.toml, a small subset of TOML:
// one `key = value` per line, quoted strings with escapes, bare integers,
// booleans and floats, `#` comments. Every lookup scans the file from the top,
// reading it through a small window straight from the drive's FAT volume, so
// a file of any length is searched to its end; nothing is cached. A value
// given on the simulator's command line is read as if it stood in the file,
// ahead of it.
// The first line whose key matches decides; a line that starts with "[" ends
// the search (keys under a table are never found).
#include "supervisor/settings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "extmod/vfs_fat.h"
#include "ports/zephyr/port.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/parsefloat.h"
#include "py/print.h"
#include "supervisor/filesystem.h"

namespace {

constexpr const char *SETTINGS_PATH = "/settings.toml";
constexpr size_t INT_BUFFER = 16;
constexpr size_t BOOL_BUFFER = 16;
constexpr size_t FLOAT_BUFFER = 48;

// The bytes of a value text or of the open settings file, one at a time.
struct source_t {
    const char *text;  // a value text, or null for the file
    size_t text_len;
    FIL *file;
    uint8_t window[64];
    size_t len;
    size_t pos;
    bool ended;

    bool at_end() {
        if (pos < len) {
            return false;
        }
        if (ended) {
            return true;
        }
        if (text != nullptr) {
            ended = true;
            return true;
        }
        UINT got = 0;
        // A read error ends the file like its end does.
        if (f_read(file, window, sizeof window, &got) != FR_OK || got == 0) {
            ended = true;
            return true;
        }
        len = got;
        pos = 0;
        return false;
    }
    // Reading past the end gives 0.
    int peek() {
        if (at_end()) {
            return 0;
        }
        return text != nullptr ? static_cast<uint8_t>(text[pos]) : window[pos];
    }
    int next() {
        int c = peek();
        if (!at_end()) {
            pos++;
        }
        return c;
    }
};

source_t text_source(const char *text) {
    source_t s{};
    s.text = text;
    s.len = strlen(text);
    return s;
}

// White space is any space character but the newline.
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

// Where a value goes: a growable buffer, or a fixed one that counts what it
// cannot store (so that the caller can tell SETTINGS_ERR_LENGTH).
struct out_t {
    vstr_t *vstr;  // null for the fixed buffer
    char *buf;
    size_t cap;
    size_t len;

    void add(char c) {
        if (vstr != nullptr) {
            vstr_add_byte(vstr, static_cast<uint8_t>(c));
        } else if (len < cap) {
            buf[len] = c;
        }
        len++;
    }
    void add_utf8(uint32_t c) {
        char tmp[4];
        size_t n;
        if (c < 0x80) {
            tmp[0] = static_cast<char>(c);
            n = 1;
        } else if (c < 0x800) {
            tmp[0] = static_cast<char>(0xC0 | (c >> 6));
            tmp[1] = static_cast<char>(0x80 | (c & 0x3F));
            n = 2;
        } else if (c < 0x10000) {
            tmp[0] = static_cast<char>(0xE0 | (c >> 12));
            tmp[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            tmp[2] = static_cast<char>(0x80 | (c & 0x3F));
            n = 3;
        } else {
            tmp[0] = static_cast<char>(0xF0 | (c >> 18));
            tmp[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            tmp[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            tmp[3] = static_cast<char>(0x80 | (c & 0x3F));
            n = 4;
        }
        for (size_t i = 0; i < n; i++) {
            add(tmp[i]);
        }
    }
    // Drops the end of the value (trailing white space of an unquoted one).
    void truncate(size_t keep) {
        if (vstr != nullptr) {
            vstr_cut_tail_bytes(vstr, len - keep);
        }
        len = keep;
    }
};

// \u and \U: 4 or 8 characters read in base 16 by strtoul, which also takes
// leading white space, a sign and "0x"; all of them must be used. Code points
// past U+10FFFF (a negative number is a very large one) and surrogates, which
// no UTF-8 text may hold, are refused.
settings_err_t parse_unicode_escape(source_t *s, out_t *out, size_t n) {
    char digits[9] = {};
    for (size_t i = 0; i < n; i++) {
        digits[i] = static_cast<char>(s->next());
    }
    char *end;
    unsigned long code = strtoul(digits, &end, 16);
    if (end != digits + n) {
        return SETTINGS_ERR_BAD_VALUE;
    }
    if (code >= 0x110000 || (code >= 0xD800 && code <= 0xDFFF)) {
        return SETTINGS_ERR_UNICODE;
    }
    out->add_utf8(static_cast<uint32_t>(code));
    return SETTINGS_OK;
}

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
    case 'u': return parse_unicode_escape(s, out, 4);
    case 'U': return parse_unicode_escape(s, out, 8);
    default:
        // Any other character stands for itself: \" and \\ among them.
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

// Everything up to the newline, the end or "#", without trailing spaces,
// tabs and carriage returns. The kept length is tracked while reading, so it
// is right even past a fixed buffer's capacity.
void parse_unquoted(source_t *s, out_t *out) {
    size_t keep = out->len;
    while (!s->at_end() && s->peek() != '\n' && s->peek() != '#') {
        char c = static_cast<char>(s->next());
        out->add(c);
        if (c != ' ' && c != '\t' && c != '\r') {
            keep = out->len;
        }
    }
    out->truncate(keep);
}

// The value after "=" (the source is just after it).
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

settings_err_t find_in_file(source_t *s, const char *key, out_t *out, bool *quoted) {
    size_t key_len = strlen(key);
    while (!s->at_end()) {
        skip_space(s);
        if (s->at_end() || s->peek() == '[') {
            break;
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

// Finds `key` and parses its value into `out`.
settings_err_t scan_value(const char *key, out_t *out, bool *quoted) {
    *quoted = false;
    const char *override = port_setting_override(key);
    if (override != nullptr) {
        source_t s = text_source(override);
        return parse_value(&s, out, quoted);
    }
    fs_user_mount_t *vfs = filesystem_quello();
    if (vfs == nullptr) {
        return SETTINGS_ERR_OPEN;
    }
    FIL file;
    if (f_open(&vfs->fatfs, &file, SETTINGS_PATH, FA_READ) != FR_OK) {
        return SETTINGS_ERR_OPEN;
    }
    source_t s{};
    s.file = &file;
    settings_err_t err = find_in_file(&s, key, out, quoted);
    f_close(&file);
    return err;
}

settings_err_t get_terminated(const char *key, char *buf, size_t size, bool *quoted) {
    out_t out = {nullptr, buf, size, 0};
    settings_err_t err = scan_value(key, &out, quoted);
    if (err != SETTINGS_OK) {
        return err;
    }
    if (out.len + 1 > size) {
        // Still a C string: the first size - 1 bytes.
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

// An integer in strtol's forms (decimal, 0x hexadecimal, leading-0 octal,
// optional sign) filling all of `text`; false for anything else, and for a
// number outside long long.
bool parse_integer(const char *text, long long *value) {
    char *end;
    errno = 0;
    long long v = strtoll(text, &end, 0);
    while (is_space(*end)) {
        end++;
    }
    if (end == text || *end != '\0' || errno == ERANGE) {
        return false;
    }
    *value = v;
    return true;
}

// The quiet integer lookup: unquoted, within 15 characters, in the range of
// the board's 32-bit long (a value beyond it is refused, not clamped).
settings_err_t get_int_quietly(const char *key, int32_t *value) {
    char buf[INT_BUFFER];
    bool quoted = false;
    settings_err_t err = get_terminated(key, buf, sizeof buf, &quoted);
    if (err != SETTINGS_OK) {
        return err;
    }
    long long v;
    if (quoted || !parse_integer(buf, &v) || v < INT32_MIN || v > INT32_MAX) {
        return SETTINGS_ERR_BAD_VALUE;
    }
    *value = static_cast<int32_t>(v);
    return SETTINGS_OK;
}

// An optional sign, then exactly "inf" or "nan", or a number that the
// interpreter's float parser reads completely.
bool parse_float(const char *text, size_t len, om_obj_t *out) {
    const char *body = text;
    if (*body == '+' || *body == '-') {
        body++;
    }
    bool neg = *text == '-';
    if (strcmp(body, "inf") == 0 || strcmp(body, "nan") == 0) {
        om_float_t v = body[0] == 'i' ? __builtin_inff() : __builtin_nanf("");
        *out = om_obj_new_float(neg ? -v : v);
        return true;
    }
    if (!((*body >= '0' && *body <= '9') || *body == '.')) {
        return false;
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        *out = om_parse_num_decimal(text, len, false, false, nullptr);
        nlr_pop();
        return true;
    }
    return false;
}

}  // namespace

settings_err_t settings_get_vstr(const char *key, vstr_t *vstr, bool *quoted) {
    out_t out = {vstr, nullptr, 0, 0};
    size_t start = vstr->len;
    settings_err_t err = scan_value(key, &out, quoted);
    if (err != SETTINGS_OK) {
        vstr_cut_tail_bytes(vstr, vstr->len - start);
    }
    return err;
}

settings_err_t settings_get_raw_vstr(const char *key, vstr_t *vstr) {
    bool quoted;
    return settings_get_vstr(key, vstr, &quoted);
}

settings_err_t settings_get_buf_terminated(const char *key, char *buf, size_t size, bool *quoted) {
    return get_terminated(key, buf, size, quoted);
}

settings_err_t settings_get_int(const char *key, int32_t *value) {
    settings_err_t err = get_int_quietly(key, value);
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

settings_err_t settings_get_obj(const char *key, om_obj_t *value) {
    vstr_t text;
    vstr_init(&text, 16);
    bool quoted = false;
    settings_err_t err = settings_get_vstr(key, &text, &quoted);
    if (err != SETTINGS_OK) {
        return err;
    }
    if (quoted) {
        *value = om_obj_new_str(text.buf, text.len);
        return SETTINGS_OK;
    }
    const char *s = vstr_null_terminated_str(&text);
    // An unquoted value is a boolean, an integer or a float, each tried in
    // the length its own lookup would allow.
    if (text.len < BOOL_BUFFER && (strcmp(s, "true") == 0 || strcmp(s, "false") == 0)) {
        *value = om_obj_new_bool(s[0] == 't');
        return SETTINGS_OK;
    }
    long long integer;
    if (text.len < INT_BUFFER && strlen(s) == text.len && parse_integer(s, &integer)) {
        *value = om_obj_new_int_from_ll(integer);
        return SETTINGS_OK;
    }
    if (text.len < FLOAT_BUFFER && strlen(s) == text.len && parse_float(s, text.len, value)) {
        return SETTINGS_OK;
    }
    return SETTINGS_ERR_BAD_VALUE;
}
