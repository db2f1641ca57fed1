// The emitter's jumps and passes: the one- and two-byte boundaries of each
// jump kind, overflow beyond the two-byte form, and a property test over
// random programs with many jumps near the limits: the passes must end and
// every jump must land exactly on its label. Also the module's constant
// table (strict equality of constants).
#include <functional>
#include <random>

#include "interp_fixture.h"
#include "py/emit.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "tools/omb_dis.h"

namespace {

class Emitter : public InterpTest {
protected:
    size_t heap_size() const override { return 1024 * 1024; }

    struct run_t {
        om_emit_end_t end;
        int emit_passes;
        const om_raw_code_t *rc;
    };

    // Runs body through the stack-size, code-size and repeated emit passes,
    // as the compiler does, ending the code with `return None`.
    static run_t run(const std::function<void(emit_t *)> &body, size_t n_labels) {
        om_emit_common_t ec;
        om_emit_common_init(&ec, qstr_from_str("t.py"));
        scope_t *scope = scope_new(SCOPE_MODULE, OM_PARSE_NODE_NULL, OM_EMIT_OPT_NONE);
        emit_t *emit = emit_bc_new(&ec);
        emit_bc_set_max_num_labels(emit, n_labels);
        auto pass = [&](om_pass_kind_t p) {
            ec.pass = p;
            om_emit_bc_start_pass(emit, p, scope);
            body(emit);
            om_emit_bc_load_const_tok(emit, OM_TOKEN_KW_NONE);
            om_emit_bc_return_value(emit);
            return om_emit_bc_end_pass(emit);
        };
        run_t r = {pass(OM_PASS_STACK_SIZE), 0, scope->raw_code};
        if (r.end == om_emit_end_t::COMPLETE) {
            r.end = pass(OM_PASS_CODE_SIZE);
        }
        while (r.end == om_emit_end_t::COMPLETE || r.end == om_emit_end_t::INCOMPLETE) {
            r.end = pass(OM_PASS_EMIT);
            r.emit_passes++;
            if (r.end != om_emit_end_t::INCOMPLETE || r.emit_passes > 1000) {
                break;
            }
        }
        return r;
    }

    // Exactly n bytes (n != 1) of code with no net stack effect.
    static void fill(emit_t *emit, size_t n) {
        if (n % 2 == 1) {
            om_emit_bc_load_const_small_int(emit, 48);  // two bytes
            om_emit_bc_pop_top(emit);
            n -= 3;
        }
        for (; n > 0; n -= 2) {
            om_emit_bc_load_const_small_int(emit, 0);
            om_emit_bc_pop_top(emit);
        }
    }

    static std::vector<uint8_t> code_of(const om_raw_code_t *rc) {
        const uint8_t *start = om_bc_prelude_skip(rc->fun_data);
        return std::vector<uint8_t>(start, rc->fun_data + rc->fun_data_len);
    }
};

TEST_F(Emitter, JumpFormBoundaries) {
    using bytes = std::vector<uint8_t>;
    struct {
        const char *what;
        std::function<void(emit_t *)> body;
        size_t jump_at;
        bytes jump;
    } cases[] = {
        // Backward: the label at 0, the jump after k bytes; offset = -k - 2.
        {"backward -64 in one byte", [](emit_t *e) { om_emit_bc_label_assign(e, 0); fill(e, 62); om_emit_bc_jump(e, 0); },
         62, {OM_BC_JUMP, 0x00}},
        {"backward -65 in two", [](emit_t *e) { om_emit_bc_label_assign(e, 0); fill(e, 63); om_emit_bc_jump(e, 0); },
         63, {OM_BC_JUMP, 0x80 | 0x3e, 0x7f}},
        // Forward jumps are sized against the label's offset in the previous
        // pass, where the jump itself took two bytes: the one-byte form is
        // chosen when the offset measured that way fits. Over 62 bytes that
        // is 63 (one byte); over 63 it is 64, which needs two.
        {"forward over 62 in one byte",
         [](emit_t *e) { om_emit_bc_load_const_small_int(e, 0); om_emit_bc_pop_jump_if(e, false, 0); fill(e, 62); om_emit_bc_label_assign(e, 0); },
         1, {OM_BC_POP_JUMP_IF_FALSE, 0x40 + 62}},
        {"forward over 63 in two",
         [](emit_t *e) { om_emit_bc_load_const_small_int(e, 0); om_emit_bc_pop_jump_if(e, false, 0); fill(e, 63); om_emit_bc_label_assign(e, 0); },
         1, {OM_BC_POP_JUMP_IF_FALSE, 0x80 | 0x3f, 0x80}},
        // Unsigned: the same over 126 and 127.
        {"unsigned over 126 in one byte", [](emit_t *e) { om_emit_bc_setup_block(e, 0, OM_EMIT_SETUP_BLOCK_EXCEPT); fill(e, 126); om_emit_bc_label_assign(e, 0); },
         0, {OM_BC_SETUP_EXCEPT, 0x7e}},
        {"unsigned over 127 in two", [](emit_t *e) { om_emit_bc_setup_block(e, 0, OM_EMIT_SETUP_BLOCK_EXCEPT); fill(e, 127); om_emit_bc_label_assign(e, 0); },
         0, {OM_BC_SETUP_EXCEPT, 0xff, 0x00}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        run_t r = run(c.body, 1);
        ASSERT_EQ(r.end, om_emit_end_t::COMPLETE);
        bytes code = code_of(r.rc);
        ASSERT_GE(code.size(), c.jump_at + c.jump.size());
        EXPECT_EQ(bytes(code.begin() + c.jump_at, code.begin() + c.jump_at + c.jump.size()), c.jump);
        std::string error;
        omb_dis::decode_function(r.rc, nullptr, &error);
        EXPECT_EQ(error, "");
    }
}

TEST_F(Emitter, TwoByteLimitsAndOverflow) {
    struct {
        const char *what;
        size_t fill_bytes;
        int kind;  // 0 forward signed, 1 backward signed, 2 forward unsigned
        om_emit_end_t end;
    } cases[] = {
        {"forward signed at the limit", 16383, 0, om_emit_end_t::COMPLETE},
        {"forward signed past it", 16384, 0, om_emit_end_t::OVERFLOW},
        {"backward signed at the limit", 16380, 1, om_emit_end_t::COMPLETE},
        {"backward signed past it", 16381, 1, om_emit_end_t::OVERFLOW},
        {"unsigned at the limit", 32767, 2, om_emit_end_t::COMPLETE},
        {"unsigned past it", 32768, 2, om_emit_end_t::OVERFLOW},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        run_t r = run(
            [&](emit_t *e) {
                switch (c.kind) {
                    case 0:
                        om_emit_bc_load_const_small_int(e, 0);
                        om_emit_bc_pop_jump_if(e, false, 0);
                        fill(e, c.fill_bytes);
                        om_emit_bc_label_assign(e, 0);
                        break;
                    case 1:
                        om_emit_bc_label_assign(e, 0);
                        fill(e, c.fill_bytes);
                        om_emit_bc_load_const_small_int(e, 0);
                        om_emit_bc_pop_jump_if(e, false, 0);
                        break;
                    default:
                        om_emit_bc_setup_block(e, 0, OM_EMIT_SETUP_BLOCK_EXCEPT);
                        fill(e, c.fill_bytes);
                        om_emit_bc_label_assign(e, 0);
                        break;
                }
            },
            1);
        EXPECT_EQ(r.end, c.end);
        if (r.end == om_emit_end_t::COMPLETE) {
            std::string error;
            omb_dis::decode_function(r.rc, nullptr, &error);
            EXPECT_EQ(error, "");
        }
    }
}

// ---- Property: random programs with crossing jumps near the size limits ----------

struct op_t {
    enum kind_t { LABEL, FILL, JUMP, POP_JUMP, JUMP_OR_POP, SETUP, FOR_ITER, UNWIND } kind;
    size_t arg;  // label number or fill size
};

constexpr om_int_t kMarkerBase = 100000;

// Replays the program; after each label a marker instruction names it.
void replay(emit_t *e, const std::vector<op_t> &ops) {
    for (const op_t &op : ops) {
        unsigned l = static_cast<unsigned>(op.arg);
        switch (op.kind) {
            case op_t::LABEL:
                om_emit_bc_label_assign(e, l);
                om_emit_bc_load_const_small_int(e, kMarkerBase + static_cast<om_int_t>(l));
                om_emit_bc_pop_top(e);
                break;
            case op_t::FILL:
                if (op.arg % 2 == 1) {
                    om_emit_bc_load_const_small_int(e, 48);
                    om_emit_bc_pop_top(e);
                }
                for (size_t n = op.arg - (op.arg % 2 == 1 ? 3 : 0); n > 0; n -= 2) {
                    om_emit_bc_load_const_small_int(e, 1);
                    om_emit_bc_pop_top(e);
                }
                break;
            case op_t::JUMP: om_emit_bc_jump(e, l); break;
            case op_t::POP_JUMP:
                om_emit_bc_load_const_small_int(e, 0);
                om_emit_bc_pop_jump_if(e, l % 2 == 0, l);
                break;
            case op_t::JUMP_OR_POP:
                om_emit_bc_load_const_small_int(e, 0);
                om_emit_bc_jump_if_or_pop(e, l % 2 == 0, l);
                break;
            case op_t::SETUP: om_emit_bc_setup_block(e, l, OM_EMIT_SETUP_BLOCK_FINALLY); break;
            case op_t::FOR_ITER:
                om_emit_bc_for_iter(e, l);
                om_emit_bc_pop_top(e);
                break;
            case op_t::UNWIND: om_emit_bc_unwind_jump(e, l, 1 + l % 3); break;
        }
    }
}

// Fill sizes cluster where jump forms change size.
size_t fill_size(std::mt19937 &rng) {
    static const size_t centres[] = {2, 30, 62, 64, 126, 128, 250};
    size_t c = centres[rng() % om_array_len(centres)];
    size_t n = c + rng() % 7;
    n = n < 3 ? 2 : n - 3;
    return n == 1 ? 2 : n;
}

// Jumps of every kind scattered over labels in order; signed ones to any
// label, forward-only ones to later labels.
std::vector<op_t> scattered_program(std::mt19937 &rng, size_t n_labels) {
    std::vector<op_t> ops;
    size_t next_label = 0;
    size_t n_ops = 20 + rng() % 120;
    for (size_t i = 0; i < n_ops; i++) {
        unsigned r = rng() % 16;
        if (r < 3 && next_label < n_labels) {
            ops.push_back({op_t::LABEL, next_label++});
        } else if (r < 8) {
            ops.push_back({op_t::FILL, fill_size(rng)});
        } else {
            static const op_t::kind_t kinds[] = {op_t::POP_JUMP, op_t::POP_JUMP, op_t::JUMP_OR_POP, op_t::SETUP,
                                                  op_t::FOR_ITER, op_t::JUMP, op_t::UNWIND, op_t::POP_JUMP};
            op_t::kind_t k = kinds[rng() % om_array_len(kinds)];
            bool forward_only = k == op_t::JUMP_OR_POP || k == op_t::SETUP || k == op_t::FOR_ITER;
            size_t lo = forward_only ? next_label : 0;
            if (lo >= n_labels) {
                continue;
            }
            ops.push_back({k, lo + rng() % (n_labels - lo)});
        }
    }
    while (next_label < n_labels) {
        ops.push_back({op_t::FILL, fill_size(rng)});
        ops.push_back({op_t::LABEL, next_label++});
    }
    return ops;
}

TEST_F(Emitter, RandomProgramsJumpExactlyToTheirLabels) {
    int max_passes = 0, multi_pass_programs = 0;
    for (unsigned seed = 1; seed <= 1500; seed++) {
        std::mt19937 rng(seed);
        size_t n_labels = 2 + rng() % 40;
        std::vector<op_t> ops = scattered_program(rng, n_labels);
        run_t r = run([&](emit_t *e) { replay(e, ops); }, n_labels);
        ASSERT_EQ(r.end, om_emit_end_t::COMPLETE) << "seed " << seed << " after " << r.emit_passes << " passes";
        max_passes = std::max(max_passes, r.emit_passes);
        multi_pass_programs += r.emit_passes > 1;

        std::string error;
        std::vector<omb_dis::insn_t> insns = omb_dis::decode_function(r.rc, nullptr, &error);
        ASSERT_EQ(error, "") << "seed " << seed;
        // Where each label's marker sits, and the jumps that were written.
        std::vector<size_t> label_at(n_labels, SIZE_MAX);
        std::vector<const omb_dis::insn_t *> jumps;
        for (const omb_dis::insn_t &in : insns) {
            if (in.op == OM_BC_LOAD_CONST_SMALL_INT) {
                const uint8_t *p = om_bc_prelude_skip(r.rc->fun_data) + in.offset + 1;
                om_int_t v = om_decode_int(&p);
                if (v >= kMarkerBase) {
                    label_at[static_cast<size_t>(v - kMarkerBase)] = in.offset;
                }
            } else if (in.is_jump) {
                jumps.push_back(&in);
            }
        }
        // The jumps of the program that are live code, in order.
        std::vector<size_t> expected_targets;
        bool dead = false;
        for (const op_t &op : ops) {
            if (op.kind == op_t::LABEL) {
                dead = false;
            } else if (op.kind != op_t::FILL && !dead) {
                expected_targets.push_back(op.arg);
                dead = op.kind == op_t::JUMP || op.kind == op_t::UNWIND;
            }
        }
        ASSERT_EQ(jumps.size(), expected_targets.size()) << "seed " << seed;
        for (size_t i = 0; i < jumps.size(); i++) {
            ASSERT_EQ(jumps[i]->target, label_at[expected_targets[i]])
                << "seed " << seed << ": jump at " << jumps[i]->offset << " to label " << expected_targets[i];
        }
    }
    // Some programs need the repeated emit pass, and it settles.
    EXPECT_GT(multi_pass_programs, 10);
    EXPECT_LE(max_passes, 16);
}

// Nested forward jumps (J0 .. Jn-1, then all their labels at one point): a
// jump can take its short form only after the jumps inside it have, so the
// sizes settle one pass after another. Every jump must still reach the end.
TEST_F(Emitter, NestedJumpsSettleOverSeveralPasses) {
    int max_passes = 0;
    for (unsigned seed = 1; seed <= 400; seed++) {
        std::mt19937 rng(seed);
        bool is_signed = seed % 2 == 0;
        size_t n = 8 + rng() % 56;
        std::vector<size_t> fills(n);
        for (size_t &f : fills) {
            f = rng() % 4 == 0 ? 2 + 2 * (rng() % 3) : 0;
        }
        run_t r = run(
            [&](emit_t *e) {
                for (size_t i = 0; i < n; i++) {
                    if (is_signed) {
                        om_emit_bc_load_const_small_int(e, 0);
                        om_emit_bc_pop_jump_if(e, true, static_cast<unsigned>(i));
                    } else {
                        om_emit_bc_setup_block(e, static_cast<unsigned>(i), OM_EMIT_SETUP_BLOCK_EXCEPT);
                    }
                    fill(e, fills[i]);
                }
                for (size_t i = 0; i < n; i++) {
                    om_emit_bc_label_assign(e, static_cast<unsigned>(i));
                }
            },
            n);
        ASSERT_EQ(r.end, om_emit_end_t::COMPLETE) << "seed " << seed;
        max_passes = std::max(max_passes, r.emit_passes);
        std::string error;
        std::vector<omb_dis::insn_t> insns = omb_dis::decode_function(r.rc, nullptr, &error);
        ASSERT_EQ(error, "") << "seed " << seed;
        // The labels sit at the `return None` after the last jump's fill.
        size_t end = insns[insns.size() - 2].offset;
        size_t n_jumps = 0;
        for (const omb_dis::insn_t &in : insns) {
            if (in.is_jump) {
                ASSERT_EQ(in.target, end) << "seed " << seed << ": jump at " << in.offset;
                n_jumps++;
            }
        }
        ASSERT_EQ(n_jumps, n);
    }
    EXPECT_GE(max_passes, 3);
    EXPECT_LE(max_passes, 64);
}

// ---- Constant table ---------------------------------------------------------------------

TEST_F(Emitter, ConstantsShareOneEntryOnlyWhenStrictlyEqual) {
    om_emit_common_t ec;
    om_emit_common_init(&ec, qstr_from_str("t.py"));
    auto idx = [&](om_obj_t o) { return om_emit_common_use_const_obj(&ec, o); };
    auto tuple2 = [](om_obj_t a, om_obj_t b) {
        om_obj_t items[2] = {a, b};
        return om_obj_new_tuple(2, items);
    };
    const char *text = "a string longer than ten bytes";
    size_t zero = idx(om_obj_new_float(0.0f));
    size_t neg_zero = idx(om_obj_new_float(-0.0f));
    EXPECT_NE(zero, neg_zero);
    EXPECT_EQ(idx(om_obj_new_float(0.0f)), zero);
    size_t s1 = idx(om_obj_new_str(text, strlen(text)));
    EXPECT_EQ(idx(om_obj_new_str(text, strlen(text))), s1);
    size_t t_int = idx(tuple2(om_obj_new_small_int(1), om_obj_new_small_int(2)));
    size_t t_bool = idx(tuple2(OM_TRUE, om_obj_new_small_int(2)));
    size_t t_float = idx(tuple2(om_obj_new_float(1.0f), om_obj_new_small_int(2)));
    EXPECT_NE(t_int, t_bool);
    EXPECT_NE(t_int, t_float);
    EXPECT_NE(t_bool, t_float);
    EXPECT_EQ(idx(tuple2(om_obj_new_small_int(1), om_obj_new_small_int(2))), t_int);
    EXPECT_EQ(idx(tuple2(OM_TRUE, om_obj_new_small_int(2))), t_bool);
    size_t nested = idx(tuple2(tuple2(om_obj_new_float(-0.0f), OM_NONE), OM_CONST_ELLIPSIS));
    EXPECT_NE(idx(tuple2(tuple2(om_obj_new_float(0.0f), OM_NONE), OM_CONST_ELLIPSIS)), nested);
    EXPECT_EQ(idx(tuple2(tuple2(om_obj_new_float(-0.0f), OM_NONE), OM_CONST_ELLIPSIS)), nested);
    EXPECT_EQ(ec.const_obj_len, 8u);
    EXPECT_EQ(ec.qstr_len, 1u);  // the file name

    // The qstr table: the file name first, then names in order of first use.
    EXPECT_EQ(om_emit_common_use_qstr(&ec, qstr_from_str("t.py")), 0u);
    EXPECT_EQ(om_emit_common_use_qstr(&ec, OM_QSTR___init__), 1u);
    EXPECT_EQ(om_emit_common_use_qstr(&ec, OM_QSTR_append), 2u);
    EXPECT_EQ(om_emit_common_use_qstr(&ec, OM_QSTR___init__), 1u);
    om_module_constants_t consts;
    om_emit_common_build_tables(&ec, &consts);
    EXPECT_EQ(consts.qstr_table[0], qstr_from_str("t.py"));
    EXPECT_EQ(consts.qstr_table[2], OM_QSTR_append);
    EXPECT_EQ(consts.obj_table[s1], ec.const_obj_list[s1]);
}

}  // namespace
