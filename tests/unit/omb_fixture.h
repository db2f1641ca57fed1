// tests/unit/omb_fixture.h: compiled-module files in a test interpreter:
// compiling source to file bytes with the writer, loading bytes (from memory
// or through a reader that does not know the length), what a load raised,
// and a builder for hand-made files.
#pragma once

#include <string>

#include "compile_fixture.h"
#include "py/bc.h"
#include "py/persistentcode.h"
#include "tools/omb_write.h"

class OmbTest : public CompileTest {
protected:
    size_t heap_size() const override { return 2 * 1024 * 1024; }

    // The file omb-cross would write for src (empty when it does not compile).
    static std::string file_of(const std::string &src) {
        compiled_t c = compile(src);
        std::string file, error;
        if (c.rc == nullptr || !omb_write::write_module(c.rc, &c.context->constants, &file, &error)) {
            ADD_FAILURE() << "cannot make a file of: " << src << " " << error;
            return "";
        }
        return file;
    }

    struct loaded_t {
        om_compiled_module_t cm = {};
        om_obj_t error = OM_NO_OBJ;
        bool ok() const { return error == OM_NO_OBJ; }
    };

    // A reader over bytes that does not tell their length, as a file's does;
    // it counts how often it is closed.
    struct stream_t {
        const std::string *bytes;
        size_t pos;
        int closes;
    };

    static loaded_t load(const std::string &file) {
        loaded_t out;
        out.cm.context = om_module_context_new(OM_STATE_THREAD(dict_globals));
        out.error = raised_by([&] {
            om_raw_code_load_mem(reinterpret_cast<const uint8_t *>(file.data()), file.size(), &out.cm);
        });
        return out;
    }

    static loaded_t load_stream(const std::string &file, int *closes = nullptr) {
        loaded_t out;
        out.cm.context = om_module_context_new(OM_STATE_THREAD(dict_globals));
        stream_t s = {&file, 0, 0};
        om_reader_t reader = {
            &s,
            [](void *data) -> unichar {
                auto *st = static_cast<stream_t *>(data);
                return st->pos < st->bytes->size() ? uint8_t((*st->bytes)[st->pos++]) : OM_READER_EOF;
            },
            [](void *data) { static_cast<stream_t *>(data)->closes++; },
        };
        out.error = raised_by([&] { om_raw_code_load(&reader, &out.cm); });
        if (closes != nullptr) {
            *closes = s.closes;
        }
        return out;
    }

    // "ValueError: incompatible .omb file", or "" for a load that worked.
    static std::string outcome(const loaded_t &l) { return l.ok() ? "" : exception_text(l.error); }

    static constexpr const char *INCOMPATIBLE = "ValueError: incompatible .omb file";

    // Hand-made files: numbers and bytes in the file's own coding.
    struct bytes_t {
        std::string s;
        bytes_t &byte(unsigned b) {
            s.push_back(char(b));
            return *this;
        }
        bytes_t &uint(size_t v) {
            uint8_t buf[OM_ENCODE_UINT_MAX_BYTES];
            s.append(reinterpret_cast<const char *>(buf), om_encode_uint(buf, static_cast<om_uint_t>(v)));
            return *this;
        }
        bytes_t &text(const std::string &t) {
            s += t;
            return *this;
        }
        bytes_t &header() { return byte(0x54).byte(6).byte(3).byte(31); }
        // A string-table entry: interned text.
        bytes_t &qstr_text(const std::string &t) { return uint(t.size() << 1).text(t).byte(0); }
        // A string-table entry: a static qstr by number.
        bytes_t &qstr_static(size_t q) { return uint(q << 1 | 1); }
        // A text-carrying object entry.
        bytes_t &obj_text(unsigned kind, const std::string &t, bool terminated) {
            byte(kind).uint(t.size()).text(t);
            return terminated ? byte(0) : *this;
        }
        // A raw-code entry of the given function data, without children.
        bytes_t &code(const std::string &fun_data) { return uint(fun_data.size() << 3).text(fun_data); }
    };

    // The function data of `def <module>(): return None` named by string
    // index 1: signature (n_state 1), sizes (one info byte), the name, then
    // LOAD_CONST_NONE, RETURN_VALUE.
    static std::string return_none_code() { return std::string("\x00\x02\x01\x51\x63", 5); }

    // A whole file around the object entries `objects` (n of them).
    static std::string file_with_objects(const std::string &objects, size_t n) {
        bytes_t b;
        b.header().uint(2).uint(n).qstr_text("m.py").qstr_static(OM_QSTR__lt_module_gt_);
        b.text(objects).code(return_none_code());
        return b.s;
    }
};
