// tools/omb_write.h: the host-side writer of compiled-module (.omb) files,
// used by omb-cross and the tests. It serialises a raw-code tree and its
// module's tables exactly as py/persistentcode reads them back.
//
// Choices that make a file load unchanged in another build of the firmware:
// only qstrs of the frozen static pool travel as numbers, every other string
// as text; numbers travel as the texts the firmware's own parsers read back
// to the same bits (checked here for every float); the function data blocks
// are written as compiled, since their string and object operands index the
// module's tables, which travel in index order.
//
// Call with the interpreter running (objects are printed and parsed);
// anything that cannot be written gives false and a reason.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

#include "py/emitglue.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "py/persistentcode.h"
#include "py/print.h"
#include "py/runtime.h"
#include "tools/omb_dis.h"

namespace omb_write {

struct writer_t {
    std::string out;
    std::string error;

    void byte(uint8_t b) { out.push_back(static_cast<char>(b)); }

    void uint(size_t v) {
        uint8_t buf[OM_ENCODE_UINT_MAX_BYTES];
        size_t n = om_encode_uint(buf, static_cast<om_uint_t>(v));
        out.append(reinterpret_cast<const char *>(buf), n);
    }

    void bytes(const void *data, size_t len) { out.append(static_cast<const char *>(data), len); }

    bool fail(const std::string &why) {
        if (error.empty()) {
            error = why;
        }
        return false;
    }
};

inline std::string printed(om_obj_t o, om_print_kind_t kind) {
    std::string s;
    om_print_t print = {&s, [](void *data, const char *str, size_t len) {
                            static_cast<std::string *>(data)->append(str, len);
                        }};
    om_obj_print_helper(&print, o, kind);
    return s;
}

// Runs `body` under a handler; false when it raised.
template <typename F> bool protect(F body) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        body();
        nlr_pop();
        return true;
    }
    return false;
}

// The text of float f that the firmware reads back to the same word: its
// repr when that is exact, else the first exact one of more digits.
inline bool float_text(om_float_t f, bool imag, std::string *out) {
    om_obj_t want = om_obj_new_float(f);
    auto reads_back = [&](const std::string &text) {
        bool same = false;
        protect([&] {
            om_obj_t got = om_parse_num_decimal(text.data(), text.size(), imag, false, nullptr);
            if (imag) {
                om_float_t re, im;
                om_obj_get_complex(got, &re, &im);
                same = om_obj_is_type(got, &om_type_complex) && om_obj_new_float(im) == want &&
                       om_obj_new_float(re) == om_obj_new_float(0.0f);
            } else {
                same = got == want;
            }
        });
        return same;
    };
    std::string suffix = imag ? "j" : "";
    std::string text = printed(want, PRINT_REPR) + suffix;
    if (reads_back(text)) {
        *out = text;
        return true;
    }
    for (int digits = 6; digits <= 17; digits++) {
        char buf[64];
        snprintf(buf, sizeof(buf), "%.*g", digits, static_cast<double>(f));
        if (reads_back(buf + suffix)) {
            *out = buf + suffix;
            return true;
        }
    }
    return false;
}

inline bool write_text(writer_t *w, uint8_t kind, const std::string &text, bool terminated) {
    w->byte(kind);
    w->uint(text.size());
    w->bytes(text.data(), text.size());
    if (terminated) {
        w->byte(0);
    }
    return true;
}

// One object entry (tuples with their items).
inline bool write_object(writer_t *w, om_obj_t o) {
    if (o == OM_NONE) {
        w->byte(OM_PERSISTENT_OBJ_NONE);
    } else if (o == OM_FALSE) {
        w->byte(OM_PERSISTENT_OBJ_FALSE);
    } else if (o == OM_TRUE) {
        w->byte(OM_PERSISTENT_OBJ_TRUE);
    } else if (o == OM_CONST_ELLIPSIS) {
        w->byte(OM_PERSISTENT_OBJ_ELLIPSIS);
    } else if (om_obj_is_str(o) || om_obj_is_type(o, &om_type_bytes)) {
        size_t len;
        const char *data = om_obj_str_get_data(o, &len);
        uint8_t kind = om_obj_is_str(o) ? OM_PERSISTENT_OBJ_STR : OM_PERSISTENT_OBJ_BYTES;
        return write_text(w, kind, std::string(data, len), true);
    } else if (om_obj_is_small_int(o) || om_obj_is_type(o, &om_type_int)) {
        return write_text(w, OM_PERSISTENT_OBJ_INT, printed(o, PRINT_REPR), false);
    } else if (om_obj_is_float(o)) {
        std::string text;
        if (!float_text(om_obj_float_get(o), false, &text)) {
            return w->fail("float constant " + printed(o, PRINT_REPR) + " has no exact text");
        }
        return write_text(w, OM_PERSISTENT_OBJ_FLOAT, text, false);
    } else if (om_obj_is_type(o, &om_type_complex)) {
        om_float_t re, im;
        om_obj_get_complex(o, &re, &im);
        std::string text;
        // A file holds imaginary literals only; the compiler makes no others.
        if (om_obj_new_float(re) != om_obj_new_float(0.0f) || !float_text(im, true, &text)) {
            return w->fail("complex constant " + printed(o, PRINT_REPR) + " is not an imaginary literal");
        }
        return write_text(w, OM_PERSISTENT_OBJ_COMPLEX, text, false);
    } else if (om_obj_is_type(o, &om_type_tuple)) {
        auto *t = om_obj_to_ptr<om_obj_tuple_t>(o);
        w->byte(OM_PERSISTENT_OBJ_TUPLE);
        w->uint(t->len);
        for (size_t i = 0; i < t->len; i++) {
            if (!write_object(w, t->items[i])) {
                return false;
            }
        }
    } else {
        return w->fail(std::string("constant of type ") + om_obj_get_type_str(o) + " cannot be written");
    }
    return true;
}

inline void write_qstr(writer_t *w, qstr q) {
    if (q != OM_QSTRnull && q < OM_QSTRnumber_of_static) {
        w->uint(static_cast<size_t>(q) << 1 | 1);
        return;
    }
    size_t len;
    const uint8_t *data = qstr_data(q, &len);
    w->uint(len << 1);
    w->bytes(data, len);
    w->byte(0);
}

inline bool write_raw_code(writer_t *w, const om_raw_code_t *rc) {
    if (rc->kind != OM_CODE_BYTECODE) {
        return w->fail("only bytecode can be written");
    }
    // The length shares a 32-bit number with three flag bits.
    if ((rc->fun_data_len >> (32 - OM_PERSISTENT_CODE_LEN_SHIFT)) != 0) {
        return w->fail("a function is too large for a compiled module");
    }
    size_t k = rc->fun_data_len << OM_PERSISTENT_CODE_LEN_SHIFT;
    if (rc->n_children > 0) {
        k |= OM_PERSISTENT_CODE_HAS_CHILDREN;
    }
    w->uint(k);
    w->bytes(rc->fun_data, rc->fun_data_len);
    if (rc->n_children > 0) {
        w->uint(rc->n_children);
        for (size_t i = 0; i < rc->n_children; i++) {
            if (!write_raw_code(w, rc->children[i])) {
                return false;
            }
        }
    }
    return true;
}

// The whole file for a compiled module; false (and *error) when some part
// of it cannot be written.
inline bool write_module(const om_raw_code_t *rc, const om_module_constants_t *consts, std::string *file,
                         std::string *error) {
    writer_t w;
    size_t n_qstr = 1, n_obj = 0;  // qstr_table[0], the file name, is always there
    omb_dis::table_sizes(rc, &n_qstr, &n_obj);
    if (n_qstr > OM_PERSISTENT_TABLE_MAX || n_obj > OM_PERSISTENT_TABLE_MAX) {
        *error = "the module has more names or constants than a compiled module can hold";
        return false;
    }
    w.byte(OM_PERSISTENT_MAGIC);
    w.byte(OM_PERSISTENT_VERSION);
    w.byte(OM_PERSISTENT_FEATURES);
    w.byte(OM_PERSISTENT_SMALL_INT_BITS);
    w.uint(n_qstr);
    w.uint(n_obj);
    for (size_t i = 0; i < n_qstr; i++) {
        write_qstr(&w, consts->qstr_table[i]);
    }
    bool ok = true;
    for (size_t i = 0; i < n_obj && ok; i++) {
        ok = write_object(&w, consts->obj_table[i]);
    }
    ok = ok && write_raw_code(&w, rc);
    if (!ok) {
        *error = w.error;
        return false;
    }
    *file = std::move(w.out);
    return true;
}

}  // namespace omb_write
