// py/objstr_methods.cpp: the methods of str and bytes and their method
// tables. One implementation serves both types; arguments must be of the
// receiver's kind (str with str; bytes with bytes or any buffer).
//
// Positions given to and returned by str methods count characters. Search
// and split work on bytes: in valid UTF-8 a match of valid text always starts
// on a character boundary, so byte search never splits a character. strip
// with a set of characters removes whole characters for str.
#include <cstring>

#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"

// ---- Helpers ------------------------------------------------------------------------

static om_obj_t empty_of(const om_obj_type_t *type) {
    // A bytearray can change, so each call makes a fresh one; str and bytes can share their
    // constant empty value.
    if (type == &om_type_bytearray) {
        return om_obj_new_bytearray_of_zeros(0);
    }
    return type == &om_type_str ? om_obj_new_qstr(OM_QSTR_) : OM_CONST_EMPTY_BYTES;
}

static const uint8_t *data_of(om_obj_t s, size_t *len) {
    om_buffer_info_t info;
    // str and bytes go to the direct accessor at the end; only other types are asked for a buffer.
    if (!om_obj_is_str_or_bytes(s) && om_get_buffer(s, &info, OM_BUFFER_READ)) {
        // A bytearray or memoryview running a method it shares with bytes.
        *len = info.len;
        return static_cast<const uint8_t *>(info.buf);
    }
    return reinterpret_cast<const uint8_t *>(om_obj_str_get_data(s, len));
}

// The data of an argument that must be of the receiver's kind.
static const uint8_t *arg_data(om_obj_t self_in, om_obj_t arg, size_t *len) {
    // The receiver decides: a str takes only str. Any other receiver takes bytes or another
    // buffer, but a str is refused before its buffer could be asked for, so text and bytes do not
    // mix.
    if (om_obj_is_str(self_in)) {
        if (!om_obj_is_str(arg)) {
            om_raise_str_implicit_conversion(arg, OM_QSTR_str);
        }
        return data_of(arg, len);
    }
    if (om_obj_is_type(arg, &om_type_bytes)) {
        return data_of(arg, len);
    }
    om_buffer_info_t info;
    if (!om_obj_is_str(arg) && om_get_buffer(arg, &info, OM_BUFFER_READ)) {
        *len = info.len;
        return static_cast<const uint8_t *>(info.buf);
    }
    om_raise_str_implicit_conversion(arg, OM_QSTR_bytes);
}

// True when characters must be stepped over as UTF-8 sequences.
static bool steps_by_char(om_obj_t self_in) { return om_obj_is_str(self_in) && !om_obj_str_is_ascii(self_in); }

struct text_range_t {
    const uint8_t *start;
    const uint8_t *end;
};

// The range chosen by the optional start and end arguments args[i], args[i + 1].
// False when it is reversed or starts past the end: nothing, not even the
// empty string, is found in such a range.
static bool arg_range(const om_str_view_t &v, size_t n_args, const om_obj_t *args, size_t i, text_range_t *r) {
    size_t start = 0;
    // The caller gives i as the index of the optional start; both a missing argument and None mean
    // 0.
    if (n_args > i && args[i] != OM_NONE) {
        om_int_t s = om_obj_get_int(args[i]);
        if (s < 0) {
            // A negative start counts from the end and stops at 0: in a text of 3 characters, -2
            // becomes 1 and -5 becomes 0.
            s += static_cast<om_int_t>(v.charlen);
            // A start equal to the length passes and gives an empty range at the end; only one
            // beyond it fails. With 3 characters, 3 is accepted and 4 is not.
            s = s < 0 ? 0 : s;
        } else if (static_cast<size_t>(s) > v.charlen) {
            return false;
        }
        start = static_cast<size_t>(s);
    }
    size_t end = n_args > i + 1 ? om_str_clamp_index(args[i + 1], v.charlen, v.charlen) : v.charlen;
    if (start > end) {
        return false;
    }
    // start and end were character positions up to here; the view turns them into byte pointers,
    // so callers can search the range as plain bytes.
    r->start = om_str_view_ptr(v, start);
    r->end = om_str_view_ptr(v, end);
    return true;
}

// p and q bound a half-open byte range; equal pointers add an empty piece.
static void list_add_piece(om_obj_t list, const om_obj_type_t *type, const uint8_t *p, const uint8_t *q) {
    om_obj_list_append(list, om_obj_new_str_of_type(type, p, q - p));
}

// ---- Search -----------------------------------------------------------------------------

static om_obj_t str_finder(size_t n_args, const om_obj_t *args, int direction, bool is_index) {
    om_str_view_t v = om_str_view(args[0]);
    size_t nlen;
    // The needle is checked before the range, so an argument of the wrong kind raises even when
    // the range holds nothing.
    const uint8_t *needle = arg_data(args[0], args[1], &nlen);
    text_range_t r;
    const uint8_t *p = nullptr;
    // A range that arg_range rejects leaves p null and counts as not found, the same as a failed
    // search.
    if (arg_range(v, n_args, args, 2, &r)) {
        p = om_str_find_subbytes(r.start, r.end - r.start, needle, nlen, direction);
    }
    if (p == nullptr) {
        if (is_index) {
            om_raise_ValueError(OM_ERROR_TEXT("substring not found"));
        }
        return om_obj_new_small_int(-1);
    }
    // The match is a byte pointer into the whole receiver, so the index is counted from its start
    // and not from the start argument.
    return om_obj_new_small_int(static_cast<om_int_t>(om_str_view_index(v, p)));
}

static om_obj_t str_find(size_t n_args, const om_obj_t *args) { return str_finder(n_args, args, 1, false); }
static om_obj_t str_rfind(size_t n_args, const om_obj_t *args) { return str_finder(n_args, args, -1, false); }
static om_obj_t str_index(size_t n_args, const om_obj_t *args) { return str_finder(n_args, args, 1, true); }
static om_obj_t str_rindex(size_t n_args, const om_obj_t *args) { return str_finder(n_args, args, -1, true); }

static om_obj_t str_count(size_t n_args, const om_obj_t *args) {
    om_str_view_t v = om_str_view(args[0]);
    size_t nlen;
    const uint8_t *needle = arg_data(args[0], args[1], &nlen);
    text_range_t r;
    if (!arg_range(v, n_args, args, 2, &r)) {
        return om_obj_new_small_int(0);
    }
    size_t n = 0;
    // "abc" gives 3 + 1 = 4. An empty needle must not reach the loop below, where p += nlen would
    // not move.
    if (nlen == 0) {
        // One match before each character and one at the end.
        n = (om_str_view_by_byte(v) ? static_cast<size_t>(r.end - r.start) : utf8_charlen(r.start, r.end - r.start)) + 1;
    } else {
        // Moving past the whole match counts occurrences that do not overlap: "aa" is found 2
        // times in "aaaa", not 3.
        for (const uint8_t *p = r.start; (p = om_str_find_subbytes(p, r.end - p, needle, nlen, 1)) != nullptr;
             p += nlen) {
            n++;
        }
    }
    return om_obj_new_small_int(static_cast<om_int_t>(n));
}

static bool range_has_affix(const text_range_t &r, const uint8_t *a, size_t alen, bool at_end) {
    // The length is compared first so that neither memcmp start nor its length leaves the range.
    // An empty affix passes and matches.
    if (alen > static_cast<size_t>(r.end - r.start)) {
        return false;
    }
    return memcmp(at_end ? r.end - alen : r.start, a, alen) == 0;
}

static om_obj_t str_affix(size_t n_args, const om_obj_t *args, bool at_end) {
    om_str_view_t v = om_str_view(args[0]);
    size_t n = 1;
    // A single affix is handled as a list of one, so the loop below serves both forms. The cast
    // only satisfies om_obj_tuple_get; nothing is written through candidates.
    om_obj_t *candidates = const_cast<om_obj_t *>(&args[1]);
    if (om_obj_is_type(args[1], &om_type_tuple)) {
        om_obj_tuple_get(args[1], &n, &candidates);
    }
    text_range_t r;
    bool in_range = arg_range(v, n_args, args, 2, &r);
    for (size_t i = 0; i < n; i++) {
        size_t alen;
        // The kind is checked for each candidate that is reached, even when the range is invalid;
        // the first match returns before the ones after it are looked at.
        const uint8_t *a = arg_data(args[0], candidates[i], &alen);
        if (in_range && range_has_affix(r, a, alen, at_end)) {
            return OM_TRUE;
        }
    }
    return OM_FALSE;
}

static om_obj_t str_startswith(size_t n_args, const om_obj_t *args) { return str_affix(n_args, args, false); }
static om_obj_t str_endswith(size_t n_args, const om_obj_t *args) { return str_affix(n_args, args, true); }

// ---- join, split -------------------------------------------------------------------------

// The data of one item of join: the separator's kind (bytes: any buffer but str).
static const uint8_t *join_item(om_obj_t sep, om_obj_t item, size_t *len) {
    // The item must be a str exactly when the separator is one. Whatever fails this test, or has
    // no buffer, falls through to the TypeError.
    if (om_obj_is_str(sep) ? om_obj_is_str(item) : !om_obj_is_str(item)) {
        if (om_obj_is_str_or_bytes(item)) {
            return data_of(item, len);
        }
        om_buffer_info_t info;
        if (om_get_buffer(item, &info, OM_BUFFER_READ)) {
            *len = info.len;
            return static_cast<const uint8_t *>(info.buf);
        }
    }
    om_raise_TypeError(OM_ERROR_TEXT("join expects a list of str/bytes objects consistent with self object"));
}

static om_obj_t str_join(om_obj_t self_in, om_obj_t arg) {
    const om_obj_type_t *type = om_obj_get_type(self_in);
    size_t n;
    om_obj_t *items;
    // A list or tuple is read in place, without a copy.
    if (om_obj_is_type(arg, &om_type_list) || om_obj_is_type(arg, &om_type_tuple)) {
        om_obj_get_array(arg, &n, &items);
    } else {
        // Anything else is made into a list first.
        om_obj_t list = om_obj_new_list(0, nullptr);
        om_obj_iter_buf_t iter_buf;
        om_obj_t iter = om_getiter(arg, &iter_buf);
        for (om_obj_t item; (item = om_iternext(iter)) != OM_NO_OBJ;) {
            om_obj_list_append(list, item);
        }
        arg = list;
        om_obj_list_get(arg, &n, &items);
    }
    size_t sep_len;
    const uint8_t *sep = data_of(self_in, &sep_len);
    size_t total = 0;
    // The first pass checks each item and adds up the size: ", " joining "a", "b" and "c" needs 1
    // + (1 + 2) + (1 + 2) = 7 bytes. The separator is counted for every item but the first.
    for (size_t i = 0; i < n; i++) {
        size_t len;
        join_item(self_in, items[i], &len);
        total = m_size_add(total, i > 0 ? m_size_add(len, sep_len) : len);
    }
    // One item of the receiver's own type is the result as it stands. The test comes after the
    // first pass, so the item has been checked.
    if (n == 1 && om_obj_get_type(items[0]) == type) {
        return items[0];
    }
    vstr_t vstr;
    // The buffer is exactly total bytes and the copies below do not test for room, so this pass
    // has to see the same items and lengths as the first. No items give an empty result.
    vstr_init_len(&vstr, total);
    char *out = vstr.buf;
    for (size_t i = 0; i < n; i++) {
        if (i > 0) {
            memcpy(out, sep, sep_len);
            out += sep_len;
        }
        size_t len;
        const uint8_t *d = join_item(self_in, items[i], &len);
        memcpy(out, d, len);
        out += len;
    }
    return om_obj_new_str_type_from_vstr(type, &vstr);
}

// Stops at top, so it may return top itself; callers compare against it before reading a byte.
static const uint8_t *skip_space(const uint8_t *p, const uint8_t *top) {
    while (p < top && unichar_isspace(*p)) {
        p++;
    }
    return p;
}

static om_obj_t str_split(size_t n_args, const om_obj_t *args) {
    const om_obj_type_t *type = om_obj_get_type(args[0]);
    size_t len;
    const uint8_t *data = data_of(args[0], &len);
    const uint8_t *top = data + len;
    om_obj_t sep = n_args > 1 ? args[1] : OM_NONE;
    // A negative limit means no limit. The steps below subtract 1 only while maxsplit is positive,
    // so a negative value never reaches 0.
    om_int_t maxsplit = n_args > 2 ? om_obj_get_int(args[2]) : -1;
    om_obj_t res = om_obj_new_list(0, nullptr);
    if (sep == OM_NONE) {
        // Runs of white space separate words; after the last split the rest,
        // trailing white space included, is one item.
        for (const uint8_t *p = skip_space(data, top); p < top;) {
            // Leading space has been skipped already, but the rest is taken as it is: " a b  c "
            // with limit 1 gives "a" and "b  c ".
            if (maxsplit == 0) {
                list_add_piece(res, type, p, top);
                break;
            }
            const uint8_t *q = p;
            while (q < top && !unichar_isspace(*q)) {
                q++;
            }
            list_add_piece(res, type, p, q);
            maxsplit -= maxsplit > 0;
            // Skipping the space here, before the loop test, means that trailing space adds no
            // empty word, and a text of nothing but space gives an empty list.
            p = skip_space(q, top);
        }
        return res;
    }
    size_t slen;
    const uint8_t *s = arg_data(args[0], sep, &slen);
    // An empty separator would match at p each time without moving it, so the loop would not end.
    if (slen == 0) {
        om_raise_ValueError(OM_ERROR_TEXT("empty separator"));
    }
    const uint8_t *p = data;
    // The limit stops the search, not the output: "a,b,,c" with limit 2 gives "a", "b" and ",c".
    for (; maxsplit != 0; maxsplit -= maxsplit > 0) {
        const uint8_t *q = om_str_find_subbytes(p, top - p, s, slen, 1);
        if (q == nullptr) {
            break;
        }
        list_add_piece(res, type, p, q);
        p = q + slen;
    }
    // Whatever follows the last separator is added without a test, so an empty receiver gives a
    // list with one empty piece, unlike splitting on white space.
    list_add_piece(res, type, p, top);
    return res;
}

// rsplit with a separator splits from the right (which matters when
// separators overlap) and fills the list from the right. The pieces are
// counted first, so the list is no longer than the result even for a huge
// limit. White space splits alike from either end.
static om_obj_t str_rsplit(size_t n_args, const om_obj_t *args) {
    om_int_t maxsplit = n_args > 2 ? om_obj_get_int(args[2]) : -1;
    if (n_args < 2 || args[1] == OM_NONE) {
        // Only an unlimited split on white space can be handed to str_split, because with a limit
        // the direction changes the result.
        if (maxsplit >= 0) {
            om_raise_NotImplementedError(OM_ERROR_TEXT("rsplit(None,n)"));
        }
        return str_split(n_args, args);
    }
    const om_obj_type_t *type = om_obj_get_type(args[0]);
    size_t len;
    const uint8_t *data = data_of(args[0], &len);
    size_t slen;
    const uint8_t *s = arg_data(args[0], args[1], &slen);
    if (slen == 0) {
        om_raise_ValueError(OM_ERROR_TEXT("empty separator"));
    }
    // All bits set is the largest size_t, which stands for no limit.
    size_t limit = maxsplit < 0 ? ~static_cast<size_t>(0) : static_cast<size_t>(maxsplit);
    size_t splits = 0;
    // q is the end of the text still to be searched and moves left to each match. In "aaa" with
    // separator "aa" the match is at 1, leaving "a" where nothing is found, so splits is 1 and the
    // result is "a" and "".
    for (const uint8_t *q = data + len; splits < limit; splits++) {
        const uint8_t *p = om_str_find_subbytes(data, q - data, s, slen, -1);
        if (p == nullptr) {
            break;
        }
        q = p;
    }
    om_obj_t res = om_obj_new_list(splits + 1, nullptr);
    // The pointer may be kept through the loop because the list was created at its full length and
    // nothing is appended.
    om_obj_t *items = om_obj_to_ptr<om_obj_list_t>(res)->items;
    const uint8_t *q = data + len;
    for (size_t i = splits; i > 0; i--) {
        // Repeats the search of the counting loop over the same data, so it finds the same matches
        // and p is not null for these splits.
        const uint8_t *p = om_str_find_subbytes(data, q - data, s, slen, -1);
        items[i] = om_obj_new_str_of_type(type, p + slen, q - (p + slen));
        q = p;
    }
    // Slot 0 takes what is left of the leftmost split; with no split it is the whole text.
    items[0] = om_obj_new_str_of_type(type, data, q - data);
    return res;
}

static om_obj_t str_splitlines(size_t n_args, const om_obj_t *args, om_map_t *kw_args) {
    static const om_arg_t allowed[] = {
        {OM_QSTR_keepends, OM_ARG_BOOL, {.u_bool = false}},
    };
    om_arg_val_t vals[1];
    // The receiver is left out of the arguments given to the parser, so keepends is the first one
    // and may be given by position or by name.
    om_arg_parse_all(n_args - 1, args + 1, kw_args, 1, allowed, vals);
    const om_obj_type_t *type = om_obj_get_type(args[0]);
    size_t len;
    const uint8_t *data = data_of(args[0], &len);
    const uint8_t *top = data + len;
    om_obj_t res = om_obj_new_list(0, nullptr);
    // The loop runs only while text is left, so "a\n" gives one line and no empty one after it,
    // and an empty receiver gives an empty list. "a\n\nb" still gives "a", "" and "b".
    for (const uint8_t *p = data; p < top;) {
        const uint8_t *end = p;
        while (end < top && *end != '\n' && *end != '\r') {
            end++;
        }
        const uint8_t *next = end;
        if (next < top) {
            // "\r\n" is one line end of two bytes; a lone '\r' or '\n' is one byte. The bound is
            // tested before next[1] is read, for a '\r' at the very end.
            next += *next == '\r' && next + 1 < top && next[1] == '\n' ? 2 : 1;
        }
        list_add_piece(res, type, p, vals[0].u_bool ? next : end);
        p = next;
    }
    return res;
}

// ---- strip, replace, partition --------------------------------------------------------------

enum class strip_side : uint8_t { left = 1, right = 2, both = 3 };

static bool in_char_set(const uint8_t *c, size_t n, const uint8_t *set, size_t set_len) {
    // A single byte is looked up directly. A longer character is searched for as a byte sequence,
    // which in valid UTF-8 matches only a whole character of the set. An empty set contains
    // nothing, so nothing is stripped.
    return n == 1 ? memchr(set, *c, set_len) != nullptr : om_str_find_subbytes(set, set_len, c, n, 1) != nullptr;
}

static om_obj_t str_strip_sides(size_t n_args, const om_obj_t *args, strip_side side) {
    static const uint8_t whitespace[] = " \t\n\r\v\f";
    const uint8_t *set = whitespace;
    // Leaves out the terminating NUL, which would otherwise be stripped as if it were white space.
    size_t set_len = sizeof(whitespace) - 1;
    if (n_args > 1 && args[1] != OM_NONE) {
        set = arg_data(args[0], args[1], &set_len);
    }
    size_t len;
    const uint8_t *data = data_of(args[0], &len);
    // With only ASCII in the set, bytes and characters strip alike: an ASCII
    // byte is never part of a longer UTF-8 sequence.
    bool by_char = om_obj_is_str(args[0]) && !utf8_is_ascii(set, set_len);
    const uint8_t *p = data;
    const uint8_t *q = data + len;
    // The sides are bits, so that both (3) passes this test and the one for the right side.
    if (static_cast<uint8_t>(side) & static_cast<uint8_t>(strip_side::left)) {
        while (p < q) {
            // Only a byte from 0x80 up starts a longer sequence, so ASCII characters avoid the
            // UTF-8 step even in by_char mode.
            size_t n = by_char && *p >= 0x80 ? static_cast<size_t>(utf8_next_char(p) - p) : 1;
            if (!in_char_set(p, n, set, set_len)) {
                break;
            }
            p += n;
        }
    }
    if (static_cast<uint8_t>(side) & static_cast<uint8_t>(strip_side::right)) {
        // The limit is p, not data: when the left side has consumed the whole text, nothing is
        // left to do and the result is empty.
        while (q > p) {
            // In by_char mode q is stepped back over a whole sequence, so the set is compared with
            // complete characters.
            const uint8_t *c = by_char ? utf8_prev_char(q) : q - 1;
            if (!in_char_set(c, q - c, set, set_len)) {
                break;
            }
            q = c;
        }
    }
    // Nothing was removed, so the receiver itself is returned. That suits str and bytes, whose
    // values do not change; bytearray_methods does not list the strip methods.
    if (p == data && q == data + len) {
        return args[0];
    }
    return om_obj_new_str_of_type(om_obj_get_type(args[0]), p, q - p);
}

static om_obj_t str_strip(size_t n_args, const om_obj_t *args) { return str_strip_sides(n_args, args, strip_side::both); }
static om_obj_t str_lstrip(size_t n_args, const om_obj_t *args) { return str_strip_sides(n_args, args, strip_side::left); }
static om_obj_t str_rstrip(size_t n_args, const om_obj_t *args) { return str_strip_sides(n_args, args, strip_side::right); }

struct replace_job_t {
    const uint8_t *data;
    size_t len;
    const uint8_t *old;
    size_t old_len;
    const uint8_t *rep;
    size_t rep_len;
    // The most replacements to make; str_replace stores the largest size_t for no limit.
    size_t max;
    // Matters only for an empty old, where the pass has to step from one character to the next.
    bool by_char;
};

// One pass of replace: counts the replacements and, when `out` is given,
// writes the result there. An empty `old` matches at the start and after
// every character except the last.
static size_t replace_pass(const replace_job_t &j, uint8_t *out) {
    const uint8_t *top = j.data + j.len;
    const uint8_t *p = j.data;  // start of the text not yet copied
    size_t n = 0;
    // Captures out by reference, so each copy moves the write position. With a null out it does
    // nothing, and the same code then only counts.
    auto copy = [&out](const uint8_t *s, size_t k) {
        if (out != nullptr && k > 0) {
            memcpy(out, s, k);
            out += k;
        }
    };
    if (j.old_len == 0) {
        for (const uint8_t *q = j.data; n < j.max;) {
            // p trails q by one character, so each round first copies the character just stepped
            // over and then the replacement.
            copy(p, q - p);
            copy(j.rep, j.rep_len);
            p = q;
            n++;
            if (q >= top) {
                break;
            }
            // Stepping whole characters keeps a replacement from landing inside a UTF-8 sequence.
            q = j.by_char ? utf8_next_char(q) : q + 1;
            if (q >= top) {
                break;
            }
        }
    } else {
        while (n < j.max) {
            const uint8_t *q = om_str_find_subbytes(p, top - p, j.old, j.old_len, 1);
            if (q == nullptr) {
                break;
            }
            copy(p, q - p);
            copy(j.rep, j.rep_len);
            // The search resumes after the match, so matches do not overlap and the replacement
            // text is not searched again.
            p = q + j.old_len;
            n++;
        }
    }
    // Copies what follows the last replacement, or the rest of the text once max has been reached.
    copy(p, top - p);
    return n;
}

static om_obj_t str_replace(size_t n_args, const om_obj_t *args) {
    replace_job_t j;
    j.data = data_of(args[0], &j.len);
    j.old = arg_data(args[0], args[1], &j.old_len);
    j.rep = arg_data(args[0], args[2], &j.rep_len);
    om_int_t count = n_args > 3 ? om_obj_get_int(args[3]) : -1;
    j.max = count < 0 ? ~static_cast<size_t>(0) : static_cast<size_t>(count);
    j.by_char = steps_by_char(args[0]);
    // When nothing can match, the counting pass is skipped. A count of 0 allows no replacements.
    if (j.max == 0 || j.old_len > j.len) {
        return args[0];
    }
    // The first pass only counts, so that the buffer can be allocated once at its final size.
    size_t n = replace_pass(j, nullptr);
    if (n == 0) {
        return args[0];
    }
    vstr_t vstr;
    // For "a-b-c" with "-" replaced by "::", n is 2 and the size is 5 - 2 * 1 + 2 * 2 = 7. The
    // matches do not overlap, so the subtraction cannot go below zero. The second pass writes
    // without testing for room and relies on finding the same n.
    vstr_init_len(&vstr, m_size_add(j.len - n * j.old_len, m_size_mul(n, j.rep_len)));
    replace_pass(j, reinterpret_cast<uint8_t *>(vstr.buf));
    return om_obj_new_str_type_from_vstr(om_obj_get_type(args[0]), &vstr);
}

static om_obj_t str_partitioner(om_obj_t self_in, om_obj_t arg, int direction) {
    const om_obj_type_t *type = om_obj_get_type(self_in);
    size_t len;
    const uint8_t *data = data_of(self_in, &len);
    size_t slen;
    const uint8_t *sep = arg_data(self_in, arg, &slen);
    if (slen == 0) {
        om_raise_ValueError(OM_ERROR_TEXT("empty separator"));
    }
    // direction picks the first or the last separator: "a,b,c" gives "a", ",", "b,c" for 1 and
    // "a,b", ",", "c" for -1.
    const uint8_t *p = om_str_find_subbytes(data, len, sep, slen, direction);
    // A bytearray's parts are new objects each, since any of them can change.
    bool is_mutable = !om_obj_is_str_or_bytes(self_in);
    om_obj_t parts[3];
    if (p == nullptr) {
        om_obj_t whole = is_mutable ? om_obj_new_str_of_type(type, data, len) : self_in;
        // Without a separator the whole text goes first for partition and last for rpartition, and
        // the other two parts are empty. Each empty part has its own empty_of call, so a bytearray
        // does not get the same object twice.
        parts[0] = direction < 0 ? empty_of(type) : whole;
        parts[1] = empty_of(type);
        parts[2] = direction < 0 ? whole : empty_of(type);
    } else {
        parts[0] = om_obj_new_str_of_type(type, data, p - data);
        // The separator object is reused only when it has the receiver's type and cannot change.
        // Otherwise it is copied, which also turns a bytearray separator into bytes for a bytes
        // receiver.
        parts[1] = om_obj_get_type(arg) == type && !is_mutable ? arg : om_obj_new_str_of_type(type, sep, slen);
        parts[2] = om_obj_new_str_of_type(type, p + slen, data + len - (p + slen));
    }
    return om_obj_new_tuple(3, parts);
}

static om_obj_t str_partition(om_obj_t self_in, om_obj_t arg) { return str_partitioner(self_in, arg, 1); }
static om_obj_t str_rpartition(om_obj_t self_in, om_obj_t arg) { return str_partitioner(self_in, arg, -1); }

// ---- Padding ------------------------------------------------------------------------------------

enum class justify_t : uint8_t { left, right, centre };

// The receiver padded to `width` characters with the fill character; an odd
// extra fill of a centred text goes on the right.
static om_obj_t str_pad(size_t n_args, const om_obj_t *args, justify_t how) {
    om_int_t width = om_obj_get_int(args[1]);
    const uint8_t *fill = reinterpret_cast<const uint8_t *>(" ");
    size_t fill_len = 1;
    if (n_args > 2) {
        fill = arg_data(args[0], args[2], &fill_len);
        // The fill must be one character, which in a str may be several bytes, so characters are
        // counted there and bytes elsewhere.
        size_t fill_chars = om_obj_is_str(args[0]) ? utf8_charlen(fill, fill_len) : fill_len;
        if (fill_chars != 1) {
            om_raise_TypeError(OM_ERROR_TEXT("fill character must be exactly one character long"));
        }
    }
    size_t chars = om_obj_str_charlen(args[0]);
    // The sign is tested before the cast, which would make a negative width huge. From here on pad
    // is at least 1.
    if (width <= 0 || static_cast<size_t>(width) <= chars) {
        return args[0];
    }
    size_t pad = static_cast<size_t>(width) - chars;
    // left is how many fills go before the text: all of them to justify right, none to justify
    // left, and the smaller half to centre.
    size_t left = how == justify_t::right ? pad : how == justify_t::centre ? pad / 2 : 0;
    size_t len;
    const uint8_t *data = data_of(args[0], &len);
    vstr_t vstr;
    // The text and the fill are counted in bytes here, although width and pad are in characters.
    vstr_init_len(&vstr, m_size_add(len, m_size_mul(pad, fill_len)));
    char *out = vstr.buf;
    for (size_t i = 0; i < pad; i++) {
        // The text is written just before fill number left. "ab" centred in 5 has pad 3 and left
        // 1: one space, the text, then two spaces.
        if (i == left) {
            memcpy(out, data, len);
            out += len;
        }
        memcpy(out, fill, fill_len);
        out += fill_len;
    }
    // When all the fill goes first, i never equals left in the loop, so the text is still to be
    // written.
    if (left == pad) {
        memcpy(out, data, len);
    }
    return om_obj_new_str_type_from_vstr(om_obj_get_type(args[0]), &vstr);
}

static om_obj_t str_center(size_t n_args, const om_obj_t *args) { return str_pad(n_args, args, justify_t::centre); }
static om_obj_t str_ljust(size_t n_args, const om_obj_t *args) { return str_pad(n_args, args, justify_t::left); }
static om_obj_t str_rjust(size_t n_args, const om_obj_t *args) { return str_pad(n_args, args, justify_t::right); }

// Zeros on the left, after a leading sign.
static om_obj_t str_zfill(om_obj_t self_in, om_obj_t width_in) {
    om_int_t width = om_obj_get_int(width_in);
    size_t chars = om_obj_str_charlen(self_in);
    if (width <= 0 || static_cast<size_t>(width) <= chars) {
        return self_in;
    }
    size_t pad = static_cast<size_t>(width) - chars;
    size_t len;
    const uint8_t *data = data_of(self_in, &len);
    // sign is the number of bytes that stay ahead of the zeros: "-5" filled to 4 has pad 2 and
    // becomes "-005".
    size_t sign = len > 0 && (data[0] == '+' || data[0] == '-') ? 1 : 0;
    vstr_t vstr;
    // '0' is one byte, so pad can be added to the byte length directly, even when the text itself
    // is not ASCII.
    vstr_init_len(&vstr, m_size_add(len, pad));
    memcpy(vstr.buf, data, sign);
    memset(vstr.buf + sign, '0', pad);
    memcpy(vstr.buf + sign + pad, data + sign, len - sign);
    return om_obj_new_str_type_from_vstr(om_obj_get_type(self_in), &vstr);
}

// ---- Case --------------------------------------------------------------------------------------------

static om_obj_t str_change_case(om_obj_t self_in, unichar (*change)(unichar)) {
    // Case is changed byte by byte and the length stays the same. For a non-ASCII str this depends
    // on change returning bytes from 0x80 up as they are; otherwise the result would not be valid
    // UTF-8.
    size_t len;
    const uint8_t *data = data_of(self_in, &len);
    vstr_t vstr;
    vstr_init_len(&vstr, len);
    for (size_t i = 0; i < len; i++) {
        vstr.buf[i] = static_cast<char>(change(data[i]));
    }
    return om_obj_new_str_type_from_vstr(om_obj_get_type(self_in), &vstr);
}

static om_obj_t str_lower(om_obj_t self_in) { return str_change_case(self_in, unichar_tolower); }
static om_obj_t str_upper(om_obj_t self_in) { return str_change_case(self_in, unichar_toupper); }

// True when the value is non-empty and every byte has the class.
static om_obj_t str_all_of_class(om_obj_t self_in, uint8_t bits) {
    size_t len;
    const uint8_t *data = data_of(self_in, &len);
    for (size_t i = 0; i < len; i++) {
        // One byte outside the class decides the answer. An empty text gets through the loop, and
        // the len > 0 at the end makes it false.
        if (!unichar_has(data[i], bits)) {
            return OM_FALSE;
        }
    }
    return om_obj_new_bool(len > 0);
}

// True when there is a letter and every letter has the case.
static om_obj_t str_letters_of_case(om_obj_t self_in, uint8_t case_bit) {
    size_t len;
    const uint8_t *data = data_of(self_in, &len);
    bool any = false;
    for (size_t i = 0; i < len; i++) {
        // Characters that are not letters are ignored, so "A1" is upper case, but "123" is not,
        // because any stays false.
        if (unichar_isalpha(data[i])) {
            if (!unichar_has(data[i], case_bit)) {
                return OM_FALSE;
            }
            any = true;
        }
    }
    return om_obj_new_bool(any);
}

static om_obj_t str_isspace(om_obj_t self_in) { return str_all_of_class(self_in, OM_UNICHAR_SPACE); }
static om_obj_t str_isalpha(om_obj_t self_in) { return str_all_of_class(self_in, OM_UNICHAR_ALPHA); }
static om_obj_t str_isdigit(om_obj_t self_in) { return str_all_of_class(self_in, OM_UNICHAR_DIGIT); }
static om_obj_t str_isupper(om_obj_t self_in) { return str_letters_of_case(self_in, OM_UNICHAR_UPPER); }
static om_obj_t str_islower(om_obj_t self_in) { return str_letters_of_case(self_in, OM_UNICHAR_LOWER); }

// ---- Encoding ----------------------------------------------------------------------------------------

// The UTF-8 bytes of the text, shared (the encoding and errors are ignored).
static om_obj_t str_encode(size_t, const om_obj_t *args) {
    size_t len;
    const uint8_t *data = data_of(args[0], &len);
    // The bytes can be shared because neither the str nor the new bytes object can be changed, and
    // a str already holds UTF-8.
    return om_obj_new_str_sharing(&om_type_bytes, data, len);
}

static om_obj_t bytes_decode(size_t, const om_obj_t *args) {
    size_t len;
    const uint8_t *data = data_of(args[0], &len);
    // The code that handles str steps through characters on the assumption of valid UTF-8, so
    // bytes are checked before they become text.
    if (!utf8_check(data, len)) {
        om_raise_type_arg(&om_type_UnicodeError, OM_NO_OBJ);
    }
    if (!om_obj_is_str_or_bytes(args[0])) {
        return om_obj_new_str_of_type(&om_type_str, data, len);  // a bytearray's bytes can change: copied
    }
    return om_obj_new_str_sharing(&om_type_str, data, len);
}

// Two lower-case hex digits per byte; with a separator, its first character
// between bytes (it must be ASCII, so the result stays valid text).
static om_obj_t bytes_hex(size_t n_args, const om_obj_t *args) {
    size_t len;
    const uint8_t *data = data_of(args[0], &len);
    char sep = 0;
    if (n_args > 1) {
        size_t sep_len;
        // Read with data_of, not arg_data, so the separator may be a str although the receiver is
        // bytes.
        const uint8_t *s = data_of(args[1], &sep_len);
        if (sep_len > 0) {
            if (s[0] >= 0x80) {
                om_raise_ValueError(OM_ERROR_TEXT("sep must be ASCII"));
            }
            sep = static_cast<char>(s[0]);
        }
    }
    // Returns before the size is computed: with a separator, len - 1 would wrap for an empty
    // receiver.
    if (len == 0) {
        return om_obj_new_qstr(OM_QSTR_);
    }
    static const char digits[] = "0123456789abcdef";
    vstr_t vstr;
    // Two digits per byte and a separator between neighbours: 3 bytes need 6, or 6 + 2 = 8 with a
    // separator.
    vstr_init_len(&vstr, m_size_add(m_size_mul(len, 2), sep != 0 ? len - 1 : 0));
    char *out = vstr.buf;
    for (size_t i = 0; i < len; i++) {
        if (i > 0 && sep != 0) {
            *out++ = sep;
        }
        *out++ = digits[data[i] >> 4];
        *out++ = digits[data[i] & 15];
    }
    return om_obj_new_str_from_vstr(&vstr);
}

// Pairs of hex digits, white space allowed between pairs; a bytes or a
// bytearray after the class it is called on.
static om_obj_t bytes_fromhex(om_obj_t cls, om_obj_t arg) {
    size_t len;
    const uint8_t *p = data_of(arg, &len);
    const uint8_t *top = p + len;
    vstr_t vstr;
    // Two digits make one byte, so this is enough for any valid input; white space only leaves
    // some of it unused.
    vstr_init(&vstr, len / 2);
    for (;;) {
        p = skip_space(p, top);
        if (p == top) {
            break;
        }
        // Both digits must be adjacent: "0a ff" gives two bytes, while "0 a" raises because a
        // space follows the first digit. A single digit at the end fails the length test, which
        // comes first so that p[1] is not read past top.
        if (top - p < 2 || !unichar_isxdigit(p[0]) || !unichar_isxdigit(p[1])) {
            om_raise_ValueError(OM_ERROR_TEXT("non-hex digit"));
        }
        // The first digit is the high half: "3f" is 3 << 4 | 15 = 63.
        vstr_add_byte(&vstr, static_cast<uint8_t>(unichar_xdigit_value(p[0]) << 4 | unichar_xdigit_value(p[1])));
        p += 2;
    }
    // Only the bytearray class itself gives a bytearray; any other cls gives bytes.
    const om_obj_type_t *type = cls == om_obj_from_ptr(&om_type_bytearray) ? &om_type_bytearray : &om_type_bytes;
    return om_obj_new_str_type_from_vstr(type, &vstr);
}

// ---- Method tables ------------------------------------------------------------------------------------

static constinit const om_obj_fun_builtin_var_t str_find_obj = om_fun_var(2, 4, str_find);
// The two numbers bound the argument count, receiver included: the least 2 lets str_finder read
// args[1] untested, and the most 4 leaves room for start and end.
static constinit const om_obj_fun_builtin_var_t str_rfind_obj = om_fun_var(2, 4, str_rfind);
static constinit const om_obj_fun_builtin_var_t str_index_obj = om_fun_var(2, 4, str_index);
static constinit const om_obj_fun_builtin_var_t str_rindex_obj = om_fun_var(2, 4, str_rindex);
static constinit const om_obj_fun_builtin_var_t str_count_obj = om_fun_var(2, 4, str_count);
static constinit const om_obj_fun_builtin_var_t str_startswith_obj = om_fun_var(2, 4, str_startswith);
static constinit const om_obj_fun_builtin_var_t str_endswith_obj = om_fun_var(2, 4, str_endswith);
static constinit const om_obj_fun_builtin_fixed_t str_join_obj = om_fun_2(str_join);
static constinit const om_obj_fun_builtin_var_t str_split_obj = om_fun_var(1, 3, str_split);
static constinit const om_obj_fun_builtin_var_t str_rsplit_obj = om_fun_var(1, 3, str_rsplit);
// Registered with keywords, so the function also receives a keyword map; only the receiver is
// required.
static constinit const om_obj_fun_builtin_var_t str_splitlines_obj = om_fun_kw(1, str_splitlines);
static constinit const om_obj_fun_builtin_var_t str_strip_obj = om_fun_var(1, 2, str_strip);
static constinit const om_obj_fun_builtin_var_t str_lstrip_obj = om_fun_var(1, 2, str_lstrip);
static constinit const om_obj_fun_builtin_var_t str_rstrip_obj = om_fun_var(1, 2, str_rstrip);
static constinit const om_obj_fun_builtin_var_t str_format_obj = om_fun_kw(1, om_obj_str_format);
// At least 3, because str_replace reads both the old and the new text without a test; the fourth
// is the count.
static constinit const om_obj_fun_builtin_var_t str_replace_obj = om_fun_var(3, 4, str_replace);
static constinit const om_obj_fun_builtin_fixed_t str_partition_obj = om_fun_2(str_partition);
static constinit const om_obj_fun_builtin_fixed_t str_rpartition_obj = om_fun_2(str_rpartition);
static constinit const om_obj_fun_builtin_var_t str_center_obj = om_fun_var(2, 3, str_center);
static constinit const om_obj_fun_builtin_var_t str_ljust_obj = om_fun_var(2, 3, str_ljust);
static constinit const om_obj_fun_builtin_var_t str_rjust_obj = om_fun_var(2, 3, str_rjust);
static constinit const om_obj_fun_builtin_fixed_t str_zfill_obj = om_fun_2(str_zfill);
static constinit const om_obj_fun_builtin_fixed_t str_lower_obj = om_fun_1(str_lower);
static constinit const om_obj_fun_builtin_fixed_t str_upper_obj = om_fun_1(str_upper);
static constinit const om_obj_fun_builtin_fixed_t str_isspace_obj = om_fun_1(str_isspace);
static constinit const om_obj_fun_builtin_fixed_t str_isalpha_obj = om_fun_1(str_isalpha);
static constinit const om_obj_fun_builtin_fixed_t str_isdigit_obj = om_fun_1(str_isdigit);
static constinit const om_obj_fun_builtin_fixed_t str_isupper_obj = om_fun_1(str_isupper);
static constinit const om_obj_fun_builtin_fixed_t str_islower_obj = om_fun_1(str_islower);
// Up to two arguments are accepted after the receiver so that calls naming an encoding work,
// though str_encode does not read them.
static constinit const om_obj_fun_builtin_var_t str_encode_obj = om_fun_var(1, 3, str_encode);
static constinit const om_obj_fun_builtin_var_t bytes_decode_obj = om_fun_var(1, 3, bytes_decode);
static constinit const om_obj_fun_builtin_var_t bytes_hex_obj = om_fun_var(1, 2, bytes_hex);
static constinit const om_obj_fun_builtin_fixed_t bytes_fromhex_fun_obj = om_fun_2(bytes_fromhex);

// A class method in read-only memory: the layout of the classmethod record.
struct rom_classmethod_t {
    // The base comes first, as it does in any object, so the record can be used through an object
    // pointer.
    om_obj_base_t base;
    const void *fun;
};
// The wrapped function takes two arguments, the class and the text, which is how bytes_fromhex
// learns which type to make.
static constinit const rom_classmethod_t bytes_fromhex_obj = {{&om_type_classmethod}, &bytes_fromhex_fun_obj};

// The methods both types share, then each type's own: a type's table is the
// two joined at compile time.
static constexpr om_rom_map_elem_t common_methods[] = {
    {om_rom_qstr(OM_QSTR_center), om_rom_ptr(&str_center_obj)},
    {om_rom_qstr(OM_QSTR_count), om_rom_ptr(&str_count_obj)},
    {om_rom_qstr(OM_QSTR_endswith), om_rom_ptr(&str_endswith_obj)},
    {om_rom_qstr(OM_QSTR_find), om_rom_ptr(&str_find_obj)},
    {om_rom_qstr(OM_QSTR_format), om_rom_ptr(&str_format_obj)},
    {om_rom_qstr(OM_QSTR_index), om_rom_ptr(&str_index_obj)},
    {om_rom_qstr(OM_QSTR_isalpha), om_rom_ptr(&str_isalpha_obj)},
    {om_rom_qstr(OM_QSTR_isdigit), om_rom_ptr(&str_isdigit_obj)},
    {om_rom_qstr(OM_QSTR_islower), om_rom_ptr(&str_islower_obj)},
    {om_rom_qstr(OM_QSTR_isspace), om_rom_ptr(&str_isspace_obj)},
    {om_rom_qstr(OM_QSTR_isupper), om_rom_ptr(&str_isupper_obj)},
    {om_rom_qstr(OM_QSTR_join), om_rom_ptr(&str_join_obj)},
    {om_rom_qstr(OM_QSTR_ljust), om_rom_ptr(&str_ljust_obj)},
    {om_rom_qstr(OM_QSTR_lower), om_rom_ptr(&str_lower_obj)},
    {om_rom_qstr(OM_QSTR_lstrip), om_rom_ptr(&str_lstrip_obj)},
    {om_rom_qstr(OM_QSTR_partition), om_rom_ptr(&str_partition_obj)},
    {om_rom_qstr(OM_QSTR_replace), om_rom_ptr(&str_replace_obj)},
    {om_rom_qstr(OM_QSTR_rfind), om_rom_ptr(&str_rfind_obj)},
    {om_rom_qstr(OM_QSTR_rindex), om_rom_ptr(&str_rindex_obj)},
    {om_rom_qstr(OM_QSTR_rjust), om_rom_ptr(&str_rjust_obj)},
    {om_rom_qstr(OM_QSTR_rpartition), om_rom_ptr(&str_rpartition_obj)},
    {om_rom_qstr(OM_QSTR_rsplit), om_rom_ptr(&str_rsplit_obj)},
    {om_rom_qstr(OM_QSTR_rstrip), om_rom_ptr(&str_rstrip_obj)},
    {om_rom_qstr(OM_QSTR_split), om_rom_ptr(&str_split_obj)},
    {om_rom_qstr(OM_QSTR_splitlines), om_rom_ptr(&str_splitlines_obj)},
    {om_rom_qstr(OM_QSTR_startswith), om_rom_ptr(&str_startswith_obj)},
    {om_rom_qstr(OM_QSTR_strip), om_rom_ptr(&str_strip_obj)},
    {om_rom_qstr(OM_QSTR_upper), om_rom_ptr(&str_upper_obj)},
    {om_rom_qstr(OM_QSTR_zfill), om_rom_ptr(&str_zfill_obj)},
};

static constexpr om_rom_map_elem_t str_only_methods[] = {
    {om_rom_qstr(OM_QSTR_encode), om_rom_ptr(&str_encode_obj)},
};

// These three read the receiver as raw bytes, and bytearray_methods lists them too.
static constexpr om_rom_map_elem_t bytes_only_methods[] = {
    {om_rom_qstr(OM_QSTR_decode), om_rom_ptr(&bytes_decode_obj)},
    {om_rom_qstr(OM_QSTR_hex), om_rom_ptr(&bytes_hex_obj)},
    {om_rom_qstr(OM_QSTR_fromhex), om_rom_ptr(&bytes_fromhex_obj)},
};

// A function cannot return a bare array, so join_tables returns one wrapped in a structure.
template <size_t N> struct method_table_t {
    om_rom_map_elem_t elems[N];
};

template <size_t A, size_t B>
static constexpr method_table_t<A + B> join_tables(const om_rom_map_elem_t (&a)[A], const om_rom_map_elem_t (&b)[B]) {
    // The elements are copied in order, a first and then b. Names are not compared, so a name
    // present in both tables would appear twice.
    method_table_t<A + B> t{};
    for (size_t i = 0; i < A; i++) {
        t.elems[i] = a[i];
    }
    for (size_t i = 0; i < B; i++) {
        t.elems[A + i] = b[i];
    }
    return t;
}

// bytearray shares the searching and splitting methods of bytes, decode, hex
// and fromhex; append and extend are its own (py/objarray).
static constexpr om_rom_map_elem_t bytearray_methods[] = {
    {om_rom_qstr(OM_QSTR_append), om_rom_ptr(&om_obj_array_append_obj)},
    {om_rom_qstr(OM_QSTR_count), om_rom_ptr(&str_count_obj)},
    {om_rom_qstr(OM_QSTR_decode), om_rom_ptr(&bytes_decode_obj)},
    {om_rom_qstr(OM_QSTR_endswith), om_rom_ptr(&str_endswith_obj)},
    {om_rom_qstr(OM_QSTR_extend), om_rom_ptr(&om_obj_array_extend_obj)},
    {om_rom_qstr(OM_QSTR_find), om_rom_ptr(&str_find_obj)},
    {om_rom_qstr(OM_QSTR_fromhex), om_rom_ptr(&bytes_fromhex_obj)},
    {om_rom_qstr(OM_QSTR_hex), om_rom_ptr(&bytes_hex_obj)},
    {om_rom_qstr(OM_QSTR_index), om_rom_ptr(&str_index_obj)},
    {om_rom_qstr(OM_QSTR_partition), om_rom_ptr(&str_partition_obj)},
    {om_rom_qstr(OM_QSTR_rfind), om_rom_ptr(&str_rfind_obj)},
    {om_rom_qstr(OM_QSTR_rindex), om_rom_ptr(&str_rindex_obj)},
    {om_rom_qstr(OM_QSTR_rpartition), om_rom_ptr(&str_rpartition_obj)},
    {om_rom_qstr(OM_QSTR_rsplit), om_rom_ptr(&str_rsplit_obj)},
    {om_rom_qstr(OM_QSTR_split), om_rom_ptr(&str_split_obj)},
    {om_rom_qstr(OM_QSTR_splitlines), om_rom_ptr(&str_splitlines_obj)},
    {om_rom_qstr(OM_QSTR_startswith), om_rom_ptr(&str_startswith_obj)},
};

// constinit makes the build fail if a table could not be computed at compile time. The sizes
// follow from the parts: 29 shared methods and 1 of its own make 30 for str, and 29 + 3 = 32 for
// bytes.
static constinit const auto str_locals_table = join_tables(common_methods, str_only_methods);
static constinit const auto bytes_locals_table = join_tables(common_methods, bytes_only_methods);

// A method added to common_methods reaches str and bytes through these dictionaries, but not
// bytearray, whose table is written out separately and has to be extended by hand.
constinit const om_obj_dict_t om_obj_str_locals_dict = om_rom_dict(str_locals_table.elems);
constinit const om_obj_dict_t om_obj_bytes_locals_dict = om_rom_dict(bytes_locals_table.elems);
constinit const om_obj_dict_t om_obj_bytearray_locals_dict = om_rom_dict(bytearray_methods);
