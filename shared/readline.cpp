// shared/readline.cpp: the line editor. The editable part of the buffer runs
// from orig_line_len to its end; the cursor is a byte offset within it and
// always sits on a character boundary. Characters are UTF-8 sequences; a byte
// that belongs to no valid sequence counts as one character of its own, so
// nothing (backspace, cursor moves, redraws) ever reaches before the start of
// the editable part.
// The history lives in the interpreter state (a root of the collected heap)
// and dies with each interpreter.
#include "shared/readline.h"

#include <cstring>

#include "py/repl.h"
#include "py/state.h"
#include "supervisor/serial.h"

namespace {

constexpr int CHAR_CTRL_A = 0x01;
constexpr int CHAR_CTRL_B = 0x02;
constexpr int CHAR_CTRL_C = 0x03;
constexpr int CHAR_CTRL_D = 0x04;
constexpr int CHAR_CTRL_E = 0x05;
constexpr int CHAR_BS = 0x08;
constexpr int CHAR_TAB = 0x09;
constexpr int CHAR_CTRL_K = 0x0b;
constexpr int CHAR_CTRL_L = 0x0c;
constexpr int CHAR_CR = 0x0d;
constexpr int CHAR_CTRL_U = 0x15;
constexpr int CHAR_CTRL_W = 0x17;
constexpr int CHAR_ESC = 0x1b;
constexpr int CHAR_DEL = 0x7f;

enum escape_state : int {
    ESEQ_NONE = 0,
    ESEQ_ESC = 1,
    ESEQ_ESC_BRACKET = 2,
    ESEQ_ESC_BRACKET_DIGIT = 3,
    ESEQ_ESC_O = 4,
};

constexpr uint8_t AUTO_INDENT_ENABLED = 0x01;
constexpr uint8_t AUTO_INDENT_JUST_ADDED = 0x02;
constexpr size_t INDENT = 4;

struct readline_t {
    vstr_t *line;
    size_t orig_line_len;
    int escape_seq;
    int hist_cur;
    size_t cursor_pos;
    uint8_t utf8_cont_chars;  // continuation bytes still awaited
    char escape_seq_buf[1];
    uint8_t auto_indent_state;
    const char *prompt;
    const om_print_t *out;
};
readline_t rl;

void console_write(void *, const char *str, size_t len) { om_hal_stdout_tx_strn(str, len); }
constexpr om_print_t console_out = {nullptr, console_write};

// ---- Output ----------------------------------------------------------------------

void put(const char *s, size_t n) {
    if (n > 0) {
        rl.out->print_strn(rl.out->data, s, n);
    }
}
void put_str(const char *s) { put(s, strlen(s)); }

void put_number(size_t n) {
    char digits[12];
    size_t i = sizeof digits;
    do {
        digits[--i] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    put(digits + i, sizeof digits - i);
}

// ---- Characters ----------------------------------------------------------------

bool is_continuation(uint8_t b) { return (b & 0xc0) == 0x80; }

size_t sequence_length(uint8_t lead) {
    if (lead >= 0xc0 && lead <= 0xdf) {
        return 2;
    }
    if (lead >= 0xe0 && lead <= 0xef) {
        return 3;
    }
    if (lead >= 0xf0 && lead <= 0xf7) {
        return 4;
    }
    return 1;
}

uint8_t byte_at(size_t pos) { return static_cast<uint8_t>(rl.line->buf[pos]); }

// The length of the character starting at `pos`: a lead byte and as many of
// its continuation bytes as follow; any other byte alone.
size_t char_len_at(size_t pos) {
    size_t n = sequence_length(byte_at(pos));
    size_t k = 1;
    while (k < n && pos + k < rl.line->len && is_continuation(byte_at(pos + k))) {
        k++;
    }
    return k;
}

// The start of the character that ends at `pos`, found by walking forward
// from the start of the editable part (so never before it).
size_t char_start_before(size_t pos) {
    size_t p = rl.orig_line_len;
    size_t prev = p;
    while (p < pos) {
        prev = p;
        p += char_len_at(p);
    }
    return prev;
}

size_t count_chars(size_t from, size_t to) {
    size_t n = 0;
    for (size_t p = from; p < to; p += char_len_at(p)) {
        n++;
    }
    return n;
}

// ---- Redraw ----------------------------------------------------------------------

void move_cursor_back(size_t n) {
    if (n == 0) {
        return;
    }
    if (n <= 4) {
        put("\b\b\b\b", n);
        return;
    }
    put_str("\x1b[");
    put_number(n);
    put_str("D");
}

// Rewrites the text from the cursor to the end, erases what a shorter line
// left behind, and puts the terminal's cursor back at the cursor.
void redraw_from_cursor(bool shorter) {
    put(rl.line->buf + rl.cursor_pos, rl.line->len - rl.cursor_pos);
    if (shorter) {
        put_str("\x1b[K");
    }
    move_cursor_back(count_chars(rl.cursor_pos, rl.line->len));
}

// ---- Editing operations ------------------------------------------------------

void insert_bytes(const char *bytes, size_t n) {
    for (size_t i = 0; i < n; i++) {
        vstr_ins_byte(rl.line, rl.cursor_pos + i, static_cast<uint8_t>(bytes[i]));
    }
    size_t at = rl.cursor_pos;
    rl.cursor_pos += n;
    put(rl.line->buf + at, n);
    redraw_from_cursor(false);
}

// Deletes the bytes [from, to) of the editable part; the cursor ends at `from`.
void delete_range(size_t from, size_t to) {
    if (from >= to) {
        return;
    }
    move_cursor_back(count_chars(from, rl.cursor_pos));
    vstr_cut_out_bytes(rl.line, from, to - from);
    rl.cursor_pos = from;
    redraw_from_cursor(true);
}

void cursor_home() {
    move_cursor_back(count_chars(rl.orig_line_len, rl.cursor_pos));
    rl.cursor_pos = rl.orig_line_len;
}

void cursor_end() {
    put(rl.line->buf + rl.cursor_pos, rl.line->len - rl.cursor_pos);
    rl.cursor_pos = rl.line->len;
}

void cursor_left() {
    if (rl.cursor_pos > rl.orig_line_len) {
        rl.cursor_pos = char_start_before(rl.cursor_pos);
        move_cursor_back(1);
    }
}

void cursor_right() {
    if (rl.cursor_pos < rl.line->len) {
        size_t n = char_len_at(rl.cursor_pos);
        put(rl.line->buf + rl.cursor_pos, n);
        rl.cursor_pos += n;
    }
}

bool only_spaces(size_t from, size_t to) {
    for (size_t p = from; p < to; p++) {
        if (rl.line->buf[p] != ' ') {
            return false;
        }
    }
    return true;
}

// Backspace: four spaces of indentation at once, else one character.
void backspace() {
    if (rl.cursor_pos <= rl.orig_line_len) {
        return;
    }
    size_t from;
    if (rl.cursor_pos - rl.orig_line_len >= INDENT && only_spaces(rl.orig_line_len, rl.cursor_pos)) {
        from = rl.cursor_pos - INDENT;
    } else {
        from = char_start_before(rl.cursor_pos);
    }
    delete_range(from, rl.cursor_pos);
}

void delete_at_cursor() {
    if (rl.cursor_pos < rl.line->len) {
        delete_range(rl.cursor_pos, rl.cursor_pos + char_len_at(rl.cursor_pos));
    }
}

// Ctrl-W: the word before the cursor and the spaces after it.
void delete_word_before() {
    size_t p = rl.cursor_pos;
    while (p > rl.orig_line_len && rl.line->buf[p - 1] == ' ') {
        p--;
    }
    while (p > rl.orig_line_len && rl.line->buf[p - 1] != ' ') {
        p = char_start_before(p);
    }
    delete_range(p, rl.cursor_pos);
}

void kill_to_end() {
    if (rl.cursor_pos < rl.line->len) {
        vstr_cut_tail_bytes(rl.line, rl.line->len - rl.cursor_pos);
        put_str("\x1b[K");
    }
}

// Replaces the editable part with `text` and puts the cursor at its end.
void replace_editable(const char *text) {
    size_t old_chars = count_chars(rl.orig_line_len, rl.line->len);
    cursor_home();
    vstr_cut_tail_bytes(rl.line, rl.line->len - rl.orig_line_len);
    vstr_add_str(rl.line, text);
    rl.cursor_pos = rl.line->len;
    put(rl.line->buf + rl.orig_line_len, rl.line->len - rl.orig_line_len);
    if (count_chars(rl.orig_line_len, rl.line->len) < old_chars) {
        put_str("\x1b[K");
    }
}

void history_older() {
    const char **hist = OM_STATE_VM(readline_hist);
    if (rl.hist_cur + 1 < static_cast<int>(OM_READLINE_HIST_SIZE) && hist[rl.hist_cur + 1] != nullptr) {
        rl.hist_cur++;
        replace_editable(hist[rl.hist_cur]);
    }
}

void history_newer() {
    if (rl.hist_cur < 0) {
        return;
    }
    rl.hist_cur--;
    replace_editable(rl.hist_cur >= 0 ? OM_STATE_VM(readline_hist)[rl.hist_cur] : "");
}

void clear_screen() {
    put_str("\x1b[;H\x1b[2J");
    put_str(rl.prompt);
    put(rl.line->buf + rl.orig_line_len, rl.cursor_pos - rl.orig_line_len);
    redraw_from_cursor(false);
}

// The listing of completions is printed text: its line ends go out as CR LF.
void cooked_write(void *data, const char *str, size_t len) {
    auto *out = static_cast<const om_print_t *>(data);
    const char *run = str;
    for (size_t i = 0; i < len; i++) {
        if (str[i] == '\n' && (i == 0 || str[i - 1] != '\r')) {
            out->print_strn(out->data, run, static_cast<size_t>(str + i - run));
            out->print_strn(out->data, "\r\n", 2);
            run = str + i + 1;
        }
    }
    out->print_strn(out->data, run, static_cast<size_t>(str + len - run));
}

void complete() {
    const char *completion = nullptr;
    om_print_t listing = {const_cast<om_print_t *>(rl.out), cooked_write};
    size_t n = om_repl_autocomplete(rl.line->buf + rl.orig_line_len, rl.cursor_pos - rl.orig_line_len, &listing,
                                    &completion);
    if (n == OM_REPL_LISTED) {
        // The names were listed below; show the line again.
        put_str(rl.prompt);
        put(rl.line->buf + rl.orig_line_len, rl.cursor_pos - rl.orig_line_len);
        redraw_from_cursor(false);
    } else if (n > 0) {
        insert_bytes(completion, n);
    }
}

void tab() {
    if (rl.cursor_pos > rl.orig_line_len) {
        char before = rl.line->buf[rl.cursor_pos - 1];
        if (before == ' ' || before == '\t') {
            insert_bytes("    ", INDENT);
            return;
        }
    }
    complete();
}

// ---- Auto-indent -----------------------------------------------------------------

void auto_indent() {
    vstr_t *line = rl.line;
    if (line->len <= 1 || line->buf[line->len - 1] != '\n') {
        return;
    }
    // The previous line is [prev_start, prev_end).
    size_t prev_end = line->len - 1;
    size_t prev_start = prev_end;
    while (prev_start > 0 && line->buf[prev_start - 1] != '\n') {
        prev_start--;
    }
    size_t indent = 0;
    while (prev_start + indent < prev_end && line->buf[prev_start + indent] == ' ') {
        indent++;
    }
    bool prev_blank = prev_start + indent == prev_end;
    if (prev_blank && prev_start > 0) {
        size_t before_end = prev_start - 1;
        size_t before_start = before_end;
        while (before_start > 0 && line->buf[before_start - 1] != '\n') {
            before_start--;
        }
        bool before_blank = true;
        for (size_t p = before_start; p < before_end; p++) {
            before_blank = before_blank && line->buf[p] == ' ';
        }
        if (before_blank && before_start > 0) {
            return;  // two blank lines: the block is over
        }
    }
    size_t levels = indent / INDENT;
    if (prev_end > prev_start && line->buf[prev_end - 1] == ':') {
        levels++;
    }
    for (size_t i = 0; i < levels; i++) {
        vstr_add_strn(line, "    ", INDENT);
        put("    ", INDENT);
        rl.cursor_pos += INDENT;
        rl.auto_indent_state |= AUTO_INDENT_JUST_ADDED;
    }
}

// ---- Keys ------------------------------------------------------------------------

bool line_empty() { return rl.line->len == rl.orig_line_len; }

void end_line_in_history() {
    vstr_add_byte(rl.line, 0);
    readline_push_history(rl.line->buf + rl.orig_line_len);
    rl.line->len--;
}

// A byte 0x20 or above: a character, or part of one.
void printable(uint8_t c) {
    if (rl.utf8_cont_chars > 0 && is_continuation(c)) {
        vstr_ins_byte(rl.line, rl.cursor_pos, c);
        rl.cursor_pos++;
        if (--rl.utf8_cont_chars == 0) {
            size_t start = char_start_before(rl.cursor_pos);
            put(rl.line->buf + start, rl.cursor_pos - start);
            redraw_from_cursor(false);
        }
        return;
    }
    size_t n = sequence_length(c);
    if (n > 1) {
        vstr_ins_byte(rl.line, rl.cursor_pos, c);
        rl.cursor_pos++;
        rl.utf8_cont_chars = static_cast<uint8_t>(n - 1);
        return;
    }
    char ch = static_cast<char>(c);
    insert_bytes(&ch, 1);
}

// A key with no escape sequence pending; READLINE_CONTINUE or a result.
int plain_key(int c) {
    if (c >= CHAR_CTRL_A && c <= CHAR_CTRL_E && line_empty()) {
        return c;
    }
    switch (c) {
    case CHAR_CTRL_A:
        cursor_home();
        break;
    case CHAR_CTRL_E:
        cursor_end();
        break;
    case CHAR_CTRL_C:
        return c;
    case CHAR_CR:
        put_str("\r\n");
        end_line_in_history();
        return READLINE_LINE_DONE;
    case CHAR_ESC:
        rl.escape_seq = ESEQ_ESC;
        break;
    case CHAR_BS:
    case CHAR_DEL:
        backspace();
        break;
    case CHAR_CTRL_K:
        kill_to_end();
        break;
    case CHAR_CTRL_U:
        delete_range(rl.orig_line_len, rl.cursor_pos);
        break;
    case CHAR_CTRL_W:
        delete_word_before();
        break;
    case CHAR_CTRL_L:
        clear_screen();
        break;
    case CHAR_TAB:
        tab();
        break;
    default:
        if (c >= 0x20) {
            printable(static_cast<uint8_t>(c));
        }
        break;  // other control characters are ignored
    }
    return READLINE_CONTINUE;
}

void escape_key(int c) {
    switch (rl.escape_seq) {
    case ESEQ_ESC:
        rl.escape_seq = c == '[' ? ESEQ_ESC_BRACKET : c == 'O' ? ESEQ_ESC_O : ESEQ_NONE;
        return;
    case ESEQ_ESC_BRACKET:
        rl.escape_seq = ESEQ_NONE;
        if (c >= '0' && c <= '9') {
            rl.escape_seq_buf[0] = static_cast<char>(c);
            rl.escape_seq = ESEQ_ESC_BRACKET_DIGIT;
        } else if (c == 'A') {
            history_older();
        } else if (c == 'B') {
            history_newer();
        } else if (c == 'C') {
            cursor_right();
        } else if (c == 'D') {
            cursor_left();
        } else if (c == 'H') {
            cursor_home();
        } else if (c == 'F') {
            cursor_end();
        }
        return;
    case ESEQ_ESC_BRACKET_DIGIT:
        rl.escape_seq = ESEQ_NONE;
        if (c != '~') {
            return;
        }
        switch (rl.escape_seq_buf[0]) {
        case '1':
        case '7':
            cursor_home();
            break;
        case '4':
        case '8':
            cursor_end();
            break;
        case '3':
            delete_at_cursor();
            break;
        default:
            break;
        }
        return;
    case ESEQ_ESC_O:
        rl.escape_seq = ESEQ_NONE;
        if (c == 'H') {
            cursor_home();
        } else if (c == 'F') {
            cursor_end();
        }
        return;
    default:
        rl.escape_seq = ESEQ_NONE;
        return;
    }
}

// Right after auto-indent: a tab turns auto-indent off for the entry and is
// dropped; a space stands in for the first of the added spaces (so pasted,
// already indented code keeps its own indentation at any depth).
bool auto_indent_key(int c) {
    if (!(rl.auto_indent_state & AUTO_INDENT_JUST_ADDED)) {
        return false;
    }
    if (c == CHAR_TAB) {
        rl.auto_indent_state &= static_cast<uint8_t>(~AUTO_INDENT_ENABLED);
        return true;
    }
    if (c == ' ') {
        delete_range(rl.orig_line_len + 1, rl.cursor_pos);
        return true;
    }
    return false;
}

}  // namespace

void readline_init0() {
    for (auto &entry : OM_STATE_VM(readline_hist)) {
        entry = nullptr;
    }
}

void readline_push_history(const char *line) {
    const char **hist = OM_STATE_VM(readline_hist);
    if (line[0] == '\0' || (hist[0] != nullptr && strcmp(hist[0], line) == 0)) {
        return;
    }
    size_t len = strlen(line);
    char *copy = static_cast<char *>(m_malloc_maybe(len + 1));
    if (copy == nullptr) {
        return;  // not recorded
    }
    memcpy(copy, line, len + 1);
    memmove(hist + 1, hist, (OM_READLINE_HIST_SIZE - 1) * sizeof(hist[0]));
    hist[0] = copy;
}

void readline_init_with_output(vstr_t *line, const char *prompt, const om_print_t *out) {
    rl.line = line;
    rl.orig_line_len = line->len;
    rl.escape_seq = ESEQ_NONE;
    rl.escape_seq_buf[0] = 0;
    rl.hist_cur = -1;
    rl.cursor_pos = line->len;
    rl.utf8_cont_chars = 0;
    rl.prompt = prompt;
    rl.out = out;
    put_str(prompt);
    if (line->len == 0) {
        rl.auto_indent_state = AUTO_INDENT_ENABLED;  // a new entry
    }
    if (rl.auto_indent_state & AUTO_INDENT_ENABLED) {
        auto_indent();
    }
}

void readline_init(vstr_t *line, const char *prompt) { readline_init_with_output(line, prompt, &console_out); }

// A sequence cut short by a byte that cannot continue it: show what came of
// it (as one character), then handle that byte.
static void end_unfinished_sequence(int c) {
    if (rl.utf8_cont_chars == 0 || (c >= 0 && c <= 0xff && is_continuation(static_cast<uint8_t>(c)))) {
        return;
    }
    rl.utf8_cont_chars = 0;
    size_t start = char_start_before(rl.cursor_pos);
    put(rl.line->buf + start, rl.cursor_pos - start);
    redraw_from_cursor(false);
}

int readline_process_char(int c) {
    int result = READLINE_CONTINUE;
    end_unfinished_sequence(c);
    if (rl.escape_seq != ESEQ_NONE) {
        escape_key(c);
    } else if (!auto_indent_key(c)) {
        result = plain_key(c);
    }
    rl.auto_indent_state &= static_cast<uint8_t>(~AUTO_INDENT_JUST_ADDED);
    return result;
}

int readline(vstr_t *line, const char *prompt) {
    readline_init(line, prompt);
    for (;;) {
        int r = readline_process_char(om_hal_stdin_rx_chr());
        if (r != READLINE_CONTINUE) {
            return r;
        }
    }
}
