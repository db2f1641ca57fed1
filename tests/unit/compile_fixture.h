// tests/unit/compile_fixture.h: compiling source text in a test interpreter
// and looking at the result: functions of the raw-code tree by path, their
// decoded prelude and instructions, and the error a failed compile raised.
#pragma once

#include <string>
#include <vector>

#include "interp_fixture.h"
#include "py/compile.h"
#include "py/parse.h"
#include "tools/omb_dis.h"

class CompileTest : public InterpTest {
protected:
    size_t heap_size() const override { return 1024 * 1024; }

    struct compiled_t {
        om_raw_code_t *rc = nullptr;  // null when compiling raised
        om_module_context_t *context = nullptr;
        om_obj_t error = OM_NO_OBJ;
    };

    static compiled_t compile(const std::string &src, om_parse_input_kind_t kind = OM_PARSE_FILE_INPUT) {
        compiled_t out;
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            qstr name = qstr_from_str("test.py");
            om_lexer_t *lex = om_lexer_new_from_str_len(name, src.data(), src.size(), 0);
            om_parse_tree_t tree = om_parse(lex, kind);
            out.context = om_module_context_new(OM_STATE_THREAD(dict_globals));
            out.rc = om_compile_to_raw_code(&tree, name, kind == OM_PARSE_SINGLE_INPUT, out.context);
            nlr_pop();
        } else {
            out.error = static_cast<om_obj_t>(nlr.ret_val);
        }
        return out;
    }

    // The function at `path` ("<module>/f/g", by simple names), or null.
    static const om_raw_code_t *find(const om_raw_code_t *rc, const om_module_constants_t *consts,
                                     const std::string &path) {
        om_bc_prelude_t pr;
        om_bc_prelude_decode(rc->fun_data, &pr);
        std::string name = omb_dis::qstr_text(consts->qstr_table[pr.block_name_idx]);
        if (path == name) {
            return rc;
        }
        if (path.compare(0, name.size() + 1, name + "/") != 0) {
            return nullptr;
        }
        for (size_t i = 0; i < rc->n_children; i++) {
            if (const om_raw_code_t *f = find(rc->children[i], consts, path.substr(name.size() + 1))) {
                return f;
            }
        }
        return nullptr;
    }

    // What the tests look at in one function.
    struct function_t {
        om_bc_prelude_t prelude;
        std::vector<std::string> args;   // parameter names in slot order
        std::vector<unsigned> cells;     // local slots that hold cells
        std::vector<std::string> code;   // instruction texts
        std::string error;               // from decoding, empty when clean
    };

    static function_t function(const compiled_t &c, const std::string &path) {
        function_t f;
        const om_raw_code_t *rc = find(c.rc, &c.context->constants, path);
        if (rc == nullptr) {
            f.error = "no function " + path;
            return f;
        }
        om_bc_prelude_decode(rc->fun_data, &f.prelude);
        const uint8_t *ap = f.prelude.arg_names;
        for (size_t i = 0; i < f.prelude.sig.n_pos_args + f.prelude.sig.n_kwonly_args; i++) {
            f.args.push_back(omb_dis::qstr_text(c.context->constants.qstr_table[om_decode_uint(&ap)]));
        }
        for (size_t i = 0; i < f.prelude.n_cell; i++) {
            f.cells.push_back(f.prelude.line_info_top[i]);
        }
        for (const omb_dis::insn_t &in : omb_dis::decode_function(rc, &c.context->constants, &f.error)) {
            f.code.push_back(in.text);
        }
        return f;
    }

    // Whether `want` occurs in `code` in order (other instructions between).
    static bool has_in_order(const std::vector<std::string> &code, const std::vector<std::string> &want) {
        size_t j = 0;
        for (size_t i = 0; i < code.size() && j < want.size(); i++) {
            if (code[i] == want[j]) {
                j++;
            }
        }
        return j == want.size();
    }

    static std::string join(const std::vector<std::string> &v) {
        std::string s;
        for (const std::string &x : v) {
            s += (s.empty() ? "" : " | ") + x;
        }
        return s;
    }

    // "Type: message" of an exception.
    static std::string message_of(om_obj_t exc) { return exception_text(exc); }

    // The line of the innermost traceback entry, or 0.
    static size_t line_of(om_obj_t exc) {
        size_t n;
        size_t *values;
        om_obj_exception_get_traceback(exc, &n, &values);
        return n >= 3 ? values[1] : 0;
    }
};
