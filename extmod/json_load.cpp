// extmod/json_load.cpp: the JSON reader (see extmod/json.h): one loop over
// the input with one byte of look-ahead and an explicit stack of the open
// containers, so nesting depth costs heap, not native stack.
//
// The reader is lenient where the text is unambiguous: commas and colons are
// skipped wherever they stand, a closing bracket closes whichever container
// is open, and any scalar may be a dict key. It refuses what would lose or
// invent data: a dict closed with a key but no value, a container given as a
// key, \u escapes that are not four hexadecimal digits, lone surrogates, and
// numbers outside JSON's grammar. Every such problem is "syntax error in JSON".
//
// Sources: a buffer (loads), a stream read one byte at a time so that load
// leaves everything after the value unread, or an object with a readinto
// method, read through a 64-byte bytearray.
#include "extmod/json.h"
#include "py/errno.h"
#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "py/stream.h"

namespace {

constexpr int END = -1;
constexpr size_t READINTO_SIZE = 64;
constexpr size_t TEXT_START_SIZE = 8;

struct json_stream_t {
    // The bytes not yet taken: [p, end); refill() makes more when it is empty.
    const uint8_t *p;
    const uint8_t *end;
    void (*refill)(json_stream_t *s);
    om_obj_t source;
    const om_stream_p_t *stream;
    om_obj_t readinto[3];  // method, self, buffer
    uint8_t byte;
    bool have_cur;
    int cur;
    vstr_t text;  // the characters of the string or number being read
};

OM_NORETURN void syntax_error() { om_raise_ValueError(OM_ERROR_TEXT("syntax error in JSON")); }

void refill_stream(json_stream_t *s) {
    int err = 0;
    om_uint_t got = s->stream->read(s->source, &s->byte, 1, &err);
    if (got == OM_STREAM_ERROR) {
        om_raise_OSError(err);
    }
    s->p = &s->byte;
    s->end = &s->byte + got;
}

void refill_readinto(json_stream_t *s) {
    om_obj_t result = om_call_method_n_kw(1, 0, s->readinto);
    if (result == OM_NONE) {
        om_raise_OSError(OM_EAGAIN);
    }
    om_int_t got = om_obj_get_int(result);
    // The method may have resized the buffer: look at its storage afresh.
    om_buffer_info_t bufinfo;
    om_get_buffer_raise(s->readinto[2], &bufinfo, OM_BUFFER_READ);
    if (got < 0 || static_cast<size_t>(got) > bufinfo.len) {
        got = 0;  // a count that cannot be true ends the input
    }
    s->p = static_cast<const uint8_t *>(bufinfo.buf);
    s->end = s->p + got;
}

// The look-ahead byte, END at the end of the input.
int peek(json_stream_t *s) {
    if (!s->have_cur) {
        if (s->p == s->end && s->refill != nullptr) {
            s->refill(s);
        }
        s->cur = s->p < s->end ? *s->p++ : END;
        s->have_cur = true;
    }
    return s->cur;
}

void consume(json_stream_t *s) { s->have_cur = false; }

int next(json_stream_t *s) {
    int c = peek(s);
    consume(s);
    return c;
}

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(int c) {
    if (is_digit(c)) {
        return c - '0';
    }
    c |= 0x20;
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

void expect_word(json_stream_t *s, const char *rest) {
    consume(s);  // the first letter, already matched
    for (; *rest != '\0'; rest++) {
        if (next(s) != *rest) {
            syntax_error();
        }
    }
}

// Four hexadecimal digits after \u.
uint32_t read_hex4(json_stream_t *s) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) {
        int d = hex_value(next(s));
        if (d < 0) {
            syntax_error();
        }
        v = v << 4 | static_cast<uint32_t>(d);
    }
    return v;
}

// The code point of a \u escape, a surrogate pair taken together.
uint32_t read_unicode_escape(json_stream_t *s) {
    uint32_t c = read_hex4(s);
    if (c >= 0xdc00 && c <= 0xdfff) {
        syntax_error();  // a low surrogate without its high half
    }
    if (c >= 0xd800 && c <= 0xdbff) {
        if (next(s) != '\\' || next(s) != 'u') {
            syntax_error();
        }
        uint32_t low = read_hex4(s);
        if (low < 0xdc00 || low > 0xdfff) {
            syntax_error();
        }
        c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
    }
    return c;
}

om_obj_t read_string(json_stream_t *s) {
    consume(s);  // the opening quote
    vstr_reset(&s->text);
    for (;;) {
        int c = next(s);
        if (c == END) {
            syntax_error();
        }
        if (c == '"') {
            break;
        }
        if (c != '\\') {
            vstr_add_byte(&s->text, static_cast<uint8_t>(c));
            continue;
        }
        c = next(s);
        switch (c) {
            case END:
                syntax_error();
            case 'b':
                vstr_add_byte(&s->text, '\b');
                break;
            case 'f':
                vstr_add_byte(&s->text, '\f');
                break;
            case 'n':
                vstr_add_byte(&s->text, '\n');
                break;
            case 'r':
                vstr_add_byte(&s->text, '\r');
                break;
            case 't':
                vstr_add_byte(&s->text, '\t');
                break;
            case 'u':
                vstr_add_char(&s->text, read_unicode_escape(s));
                break;
            default:
                vstr_add_byte(&s->text, static_cast<uint8_t>(c));
                break;
        }
    }
    return om_obj_new_str(s->text.buf, s->text.len);
}

size_t skip_digits(const char *t, size_t i, size_t n) {
    while (i < n && is_digit(t[i])) {
        i++;
    }
    return i;
}

// JSON's number grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool check_number(const char *t, size_t n, bool *is_float) {
    size_t i = t[0] == '-' ? 1 : 0;
    if (i >= n || !is_digit(t[i])) {
        return false;
    }
    i = t[i] == '0' ? i + 1 : skip_digits(t, i, n);
    *is_float = false;
    if (i < n && t[i] == '.') {
        size_t j = skip_digits(t, i + 1, n);
        if (j == i + 1) {
            return false;
        }
        i = j;
        *is_float = true;
    }
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        i++;
        if (i < n && (t[i] == '+' || t[i] == '-')) {
            i++;
        }
        size_t j = skip_digits(t, i, n);
        if (j == i) {
            return false;
        }
        i = j;
        *is_float = true;
    }
    return i == n;
}

om_obj_t read_number(json_stream_t *s) {
    vstr_reset(&s->text);
    for (int c = peek(s); is_digit(c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'; c = peek(s)) {
        vstr_add_byte(&s->text, static_cast<uint8_t>(c));
        consume(s);
    }
    bool is_float;
    if (!check_number(s->text.buf, s->text.len, &is_float)) {
        syntax_error();
    }
    if (is_float) {
        return om_parse_num_decimal(s->text.buf, s->text.len, false, false, nullptr);
    }
    return om_parse_num_integer(s->text.buf, s->text.len, 10, nullptr);
}

// The open containers: the innermost one and the stack of those around it,
// a list made only when nesting reaches a second level.
struct open_t {
    om_obj_t top;
    bool top_is_dict;
    om_obj_t key;
    om_obj_t stack;
};

void open_container(open_t *o, om_obj_t container) {
    if (o->top != OM_NO_OBJ) {
        if (o->stack == OM_NO_OBJ) {
            o->stack = om_obj_new_list(0, nullptr);
        }
        om_obj_list_append(o->stack, o->top);
    }
    o->top = container;
    o->top_is_dict = om_obj_is_type(container, &om_type_dict);
    o->key = OM_NO_OBJ;
}

// Closes the innermost container; true when it was the outermost.
bool close_container(open_t *o) {
    if (o->top == OM_NO_OBJ || o->key != OM_NO_OBJ) {
        syntax_error();  // nothing open, or a key left without its value
    }
    size_t depth;
    om_obj_t *items;
    if (o->stack == OM_NO_OBJ || (om_obj_get_array(o->stack, &depth, &items), depth == 0)) {
        return true;
    }
    o->top = om_obj_list_pop(o->stack, depth - 1);
    o->top_is_dict = om_obj_is_type(o->top, &om_type_dict);
    return false;
}

// Adds a value to the innermost open container.
void add_value(open_t *o, om_obj_t value, bool is_container) {
    if (!o->top_is_dict) {
        om_obj_list_append(o->top, value);
    } else if (o->key == OM_NO_OBJ) {
        if (is_container) {
            syntax_error();  // a key must be a scalar
        }
        o->key = value;
    } else {
        om_obj_dict_store(o->top, o->key, value);
        o->key = OM_NO_OBJ;
    }
}

om_obj_t parse(json_stream_t *s) {
    open_t o = {OM_NO_OBJ, false, OM_NO_OBJ, OM_NO_OBJ};
    for (;;) {
        int c = peek(s);
        if (is_space(c) || c == ',' || c == ':') {
            consume(s);
            continue;
        }
        om_obj_t value;
        bool is_container = false;
        switch (c) {
            case '"':
                value = read_string(s);
                break;
            case 't':
                expect_word(s, "rue");
                value = OM_TRUE;
                break;
            case 'f':
                expect_word(s, "alse");
                value = OM_FALSE;
                break;
            case 'n':
                expect_word(s, "ull");
                value = OM_NONE;
                break;
            case '[':
            case '{':
                consume(s);
                value = c == '[' ? om_obj_new_list(0, nullptr) : om_obj_new_dict(0);
                is_container = true;
                break;
            case ']':
            case '}': {
                consume(s);
                om_obj_t closed = o.top;
                if (close_container(&o)) {
                    return closed;
                }
                continue;
            }
            default:
                if (c == '-' || is_digit(c)) {
                    value = read_number(s);
                    break;
                }
                syntax_error();  // the end of the input, or a byte no value starts with
        }
        if (o.top == OM_NO_OBJ && !is_container) {
            return value;  // a scalar at the top level
        }
        if (o.top != OM_NO_OBJ) {
            add_value(&o, value, is_container);
        }
        if (is_container) {
            open_container(&o, value);
        }
    }
}

void init_stream(json_stream_t *s) {
    *s = {};
    vstr_init(&s->text, TEXT_START_SIZE);
}

}  // namespace

om_obj_t json_load_buffer(const uint8_t *data, size_t len, json_end_t end) {
    json_stream_t s;
    init_stream(&s);
    s.p = data;
    s.end = data + len;
    om_obj_t value = parse(&s);
    if (end == json_end_t::whole_input) {
        while (is_space(peek(&s))) {
            consume(&s);
        }
        if (peek(&s) != END) {
            syntax_error();
        }
    }
    vstr_clear(&s.text);
    return value;
}

om_obj_t json_load_stream(om_obj_t source) {
    json_stream_t s;
    init_stream(&s);
    s.source = source;
    s.stream = om_get_stream(source);
    if (s.stream != nullptr && s.stream->read != nullptr) {
        s.refill = refill_stream;
    } else {
        om_load_method(source, OM_QSTR_readinto, s.readinto);
        s.readinto[2] = om_obj_new_bytearray_of_zeros(READINTO_SIZE);
        s.refill = refill_readinto;
    }
    s.p = s.end = nullptr;
    om_obj_t value = parse(&s);
    vstr_clear(&s.text);
    return value;
}
