// py/repl.cpp: entry continuation and name completion for the REPL.
// Completion walks every interned string (a candidate name must be one) and
// keeps those that start with the partial word and exist on the object, or,
// after "import ", in the built-in module tables.
#include "py/repl.h"

#include <cstring>

#include "py/builtin.h"
#include "py/objmodule.h"
#include "py/qstr.h"
#include "py/runtime.h"

namespace {

// Bytes from 0x80 up count as part of a name, so a UTF-8 letter straight after a keyword keeps it
// from matching. The cast matters where plain char is signed, since such bytes would then be
// negative.
bool is_id_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           (static_cast<unsigned char>(c) >= 0x80);
}

// Reading text[n] stays in bounds: strncmp found the first n bytes equal, so text reaches at least
// its terminator there. "if x" matches "if", "iffy" does not, and "try" at the very end does, as
// the terminator is no name byte.
bool starts_with_word(const char *text, const char *word) {
    size_t n = strlen(word);
    return strncmp(text, word, n) == 0 && !is_id_char(text[n]);
}

bool starts_compound(const char *text) {
    // A decorator line has to be followed by a def or class, so it waits for more lines like a
    // compound statement.
    if (text[0] == '@') {
        return true;
    }
    static const char *const words[] = {"if", "while", "for", "try", "with", "def", "class", "async"};
    for (const char *w : words) {
        if (starts_with_word(text, w)) {
            return true;
        }
    }
    return false;
}

enum class quote { none, single, dbl, triple_single, triple_dbl };

}  // namespace

bool om_repl_continue_with_input(const char *text) {
    // Besides answering for an empty entry, this keeps the read of i[-1] after the loop inside the
    // text.
    if (text[0] == '\0') {
        return false;
    }
    bool compound = starts_compound(text);
    quote q = quote::none;
    int paren = 0, bracket = 0, brace = 0;
    const char *i = text;
    for (; *i != '\0'; i++) {
        char c = *i;
        if (c == '\'' || c == '"') {
            bool triple = i[1] == c && i[2] == c;
            quote own_triple = c == '\'' ? quote::triple_single : quote::triple_dbl;
            quote own_single = c == '\'' ? quote::single : quote::dbl;
            // A triple quote opens only outside a string and closes only its own kind, so '''
            // inside a """ string is plain text. Both take three bytes: two are skipped here and
            // one by the loop.
            if (triple && (q == quote::none || q == own_triple)) {
                q = q == quote::none ? own_triple : quote::none;
                i += 2;
            } else if (q == quote::none) {
                q = own_single;
            } else if (q == own_single) {
                q = quote::none;
            }
        } else if (c == '\\' && q != quote::none && (i[1] == '\'' || i[1] == '"' || i[1] == '\\')) {
            // Skips the escaped byte, so that in 'a\'b' the middle quote does not end the string
            // and in 'a\\' the second backslash does not escape the closing quote.
            i++;
        } else if (q == quote::none) {
            // Brackets inside strings do not count; the three kinds are tallied apart by net
            // depth, without checking how they nest.
            paren += c == '(' ? 1 : c == ')' ? -1 : 0;
            bracket += c == '[' ? 1 : c == ']' ? -1 : 0;
            brace += c == '{' ? 1 : c == '}' ? -1 : 0;
        }
    }
    char last = i[-1];
    if (q == quote::triple_single || q == quote::triple_dbl) {
        return true;
    }
    // With a one-line string left open, an open bracket is no reason to ask for more, because a
    // further line could not close that string.
    if ((paren > 0 || bracket > 0 || brace > 0) && q != quote::single && q != quote::dbl) {
        return true;
    }
    if (last == '\\') {
        return true;
    }
    // "if x:" and "if x:\n  y" ask for more; "if x:\n  y\n" is finished, its last newline standing
    // for the empty line.
    return compound && last != '\n';
}

// ---- Completion ---------------------------------------------------------------

namespace {

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

size_t total_qstrs() {
    const qstr_pool_t *pool = OM_STATE_VM(last_pool);
    return pool->total_prev_len + pool->len;
}

// The attribute `q` of `obj`, looked up without raising; OM_NO_OBJ if none.
om_obj_t lookup_attr(om_obj_t obj, qstr q) {
    // The lookup can run Python code, such as a property getter. With catch_all_exc true whatever
    // that raises reads as "no such attribute", so pressing the completion key does not raise from
    // here.
    om_obj_t dest[2];
    om_load_method_protected(obj, q, dest, true);
    return dest[0];
}

bool is_builtin_module(qstr q) { return q != OM_QSTR___name__ && om_module_builtin_exists(q); }

// Whether `q` names something completion offers: an attribute of `obj`, a
// built-in module after "import ", or, for a partial top-level name, also a
// built-in (so that "pri" completes to "print").
bool candidate(om_obj_t obj, qstr q, bool modules, bool with_builtins) {
    if (modules) {
        return is_builtin_module(q);
    }
    if (lookup_attr(obj, q) != OM_NO_OBJ) {
        return true;
    }
    return with_builtins && lookup_attr(om_obj_from_ptr(&om_module_builtins), q) != OM_NO_OBJ;
}

// Prints the matches in 16-column slots, lines of at most 64 columns.
void print_matches(const om_print_t *print, const char *word, size_t word_len, om_obj_t obj, bool modules,
                   bool with_builtins, size_t first, size_t last) {
    constexpr size_t SLOT = 16;
    constexpr size_t LINE = 64;
    om_print_str(print, "\n");
    size_t line_len = 0;
    // Repeats the filters of om_repl_autocomplete over the range it found; the two sets of tests
    // must stay alike, or the list would differ from the matches counted.
    for (qstr q = first; q <= last; q++) {
        size_t len;
        const char *name = reinterpret_cast<const char *>(qstr_data(q, &len));
        if (len < word_len || strncmp(name, word, word_len) != 0) {
            continue;
        }
        if (word_len == 0 && name[0] == '_') {
            continue;
        }
        if (!candidate(obj, q, modules, with_builtins)) {
            continue;
        }
        if (line_len > 0) {
            // Pads to the next slot with at least two spaces: after 5 characters the gap is 11 and
            // the next name starts at column 16; after 15 the gap of 1 grows to 17 and it starts
            // at column 32.
            size_t gap = SLOT - line_len % SLOT;
            if (gap < 2) {
                gap += SLOT;
            }
            if (line_len + gap + len <= LINE) {
                for (size_t k = 0; k < gap; k++) {
                    om_print_str(print, " ");
                }
                line_len += gap;
            } else {
                om_print_str(print, "\n");
                line_len = 0;
            }
        }
        om_print_strn(print, name, len, 0, 0, 0);
        line_len += len;
    }
    om_print_str(print, "\n");
}

}  // namespace

size_t om_repl_autocomplete(const char *text, size_t len, const om_print_t *print, const char **compl_str) {
    const char *org = text;
    const char *top = text + len;
    const char *start = top;
    // Dots count as name characters here, so for "x = a.b.c" the walk back stops at "a.b.c".
    while (start > org && is_name_char(start[-1])) {
        start--;
    }
    bool modules = len >= 7 && strncmp(org, "import ", 7) == 0;
    om_obj_t obj = om_module_get_builtin(OM_QSTR___main__, false);
    // Walk the complete components before the last ".".
    const char *word = start;
    for (const char *p = start; p < top; p++) {
        if (*p != '.') {
            continue;
        }
        // Attribute names are interned, so a component unknown to the string pool cannot exist on
        // the object.
        qstr q = qstr_find_strn(word, static_cast<size_t>(p - word));
        if (q == OM_QSTRnull) {
            return 0;
        }
        obj = lookup_attr(obj, q);
        if (obj == OM_NO_OBJ) {
            return 0;
        }
        word = p + 1;
    }
    size_t word_len = static_cast<size_t>(top - word);
    // Built-ins are offered only for a non-empty name without a dot; after "a." they would be
    // wrong, as they are not attributes of a.
    bool with_builtins = word == start && word_len > 0;

    size_t n_matches = 0;
    qstr first = 0, last = 0;
    size_t common = 0;  // length of the longest common prefix of the matches
    size_t n_qstrs = total_qstrs();
    for (qstr q = 2; q < n_qstrs; q++) {
        size_t qlen;
        const char *name = reinterpret_cast<const char *>(qstr_data(q, &qlen));
        if (qlen < word_len || strncmp(name, word, word_len) != 0) {
            continue;
        }
        // With nothing typed yet, names starting with an underscore are left out; typing the
        // underscore brings them in.
        if (word_len == 0 && name[0] == '_') {
            continue;
        }
        if (!candidate(obj, q, modules, with_builtins)) {
            continue;
        }
        if (n_matches == 0) {
            first = q;
            common = qlen;
        } else {
            const char *f = qstr_str(first);
            // The first word_len bytes are known to agree, so comparing starts there. common can
            // only shrink: with "ma" typed, "match" and "matrix" reduce it to 3.
            size_t k = word_len;
            while (k < common && k < qlen && f[k] == name[k]) {
                k++;
            }
            common = k;
        }
        last = q;
        n_matches++;
    }

    if (n_matches == 0) {
        // A first word that could be the start of "import ".
        static const char import_str[] = "import ";
        // For "im" this inserts "port ", 7 - 2 = 5 bytes; for "import" just the space.
        if (word == org && word_len >= 1 && word_len <= 6 && strncmp(word, import_str, word_len) == 0) {
            *compl_str = import_str + word_len;
            return sizeof(import_str) - 1 - word_len;
        }
        return 0;
    }
    // A single match has common equal to its whole length, so an already complete name gives 0.
    // With several, just the shared part is inserted, and the caller must go by the count because
    // the pointed-to string runs on past it.
    if (n_matches == 1 || common > word_len) {
        *compl_str = qstr_str(first) + word_len;
        return common - word_len;
    }
    print_matches(print, word, word_len, obj, modules, with_builtins, first, last);
    return OM_REPL_LISTED;
}
