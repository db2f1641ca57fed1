// tests/unit/omb_verify.cpp: the bytecode verifier. Hand-assembled functions
// in pairs: one the interpreter runs safely, and the same with one fault of
// the kind a damaged or crafted file can carry (operands outside their
// tables, jumps into instructions, stacks that overflow into the locals or
// below a handler's entry, values of the wrong kind where the interpreter
// trusts them, cells that are not cells, defaults that do not match the
// signature, handler blocks whose addresses disagree with their state), which
// must be refused. Compiled programs, large and small, must all pass.
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "omb_fixture.h"
#include "py/bcverify.h"
#include "py/objtuple.h"

namespace {

// One function to assemble: its signature, parameter names (string-table
// indexes), cell slots, line table, code, and children.
struct fn_t {
    om_bc_signature_t sig = {1, 0, 0, 0, 0, 0};
    std::vector<size_t> args;
    std::vector<uint8_t> cells;
    std::string lines;
    std::string code;
    std::vector<fn_t> children;
    std::string raw;  // when set, the whole function data block as given
};

// Leaves everything but n_state and n_exc_stack at the defaults. A case that needs arguments,
// cells, flags or children sets them on the returned value before it is assembled.
fn_t fn(size_t n_state, const std::string &code, size_t n_exc_stack = 0) {
    fn_t f;
    f.sig.n_state = n_state;
    f.sig.n_exc_stack = n_exc_stack;
    f.code = code;
    return f;
}

// The encoder fills buf and returns the length it wrote. Both constructor arguments are evaluated
// before the string copies, so the bytes are in place by then.
std::string uint_bytes(size_t v) {
    uint8_t buf[OM_ENCODE_UINT_MAX_BYTES];
    return std::string(reinterpret_cast<const char *>(buf), om_encode_uint(buf, static_cast<om_uint_t>(v)));
}

// Signed counterpart of uint_bytes, with one more byte of room. It takes a full om_int_t so that a
// case can encode a value just outside the small int range.
std::string int_bytes(om_int_t v) {
    uint8_t buf[OM_ENCODE_UINT_MAX_BYTES + 1];
    return std::string(reinterpret_cast<const char *>(buf), om_encode_int(buf, v));
}

// Lays the block out in the order signature, sizes, info area, cell slots, code. The sizes come
// ahead of the info area but depend on its length, so info is collected in its own string first.
// Nothing is checked here, so a faulty description is encoded as faithfully as a sound one.
std::string fun_data(const fn_t &f) {
    if (!f.raw.empty()) {
        return f.raw;
    }
    uint8_t buf[OM_BC_SIGNATURE_MAX_BYTES];
    std::string d(reinterpret_cast<const char *>(buf), om_bc_encode_signature(buf, f.sig));
    std::string info = uint_bytes(1);  // the simple name: "<module>"
    for (size_t a : f.args) {
        info += uint_bytes(a);
    }
    info += f.lines;
    // buf can be reused because the signature bytes were already copied into d. Each cell slot
    // takes one byte, so the number of cells is also their length in the block.
    d.append(reinterpret_cast<const char *>(buf), om_bc_encode_sizes(buf, info.size(), f.cells.size()));
    d += info;
    d.append(f.cells.begin(), f.cells.end());
    return d + f.code;
}

class Verifier : public OmbTest {
protected:
    // The table the functions name: 0 the file, 1 "<module>", 2 "x".
    static constexpr size_t N_QSTR = 3;
    // Objects: 0 the tuple (1, 2), 1 None.
    static constexpr size_t N_OBJ = 2;

    // Assembles f and, by recursion, its children into raw code. The bytes are copied to an
    // interpreter heap block because d goes away on return, and the length passed on covers the
    // whole block, signature included.
    om_raw_code_t *build(const fn_t &f) {
        std::string d = fun_data(f);
        auto *code = static_cast<uint8_t *>(m_malloc(d.size()));
        memcpy(code, d.data(), d.size());
        om_raw_code_t **children = f.children.empty() ? nullptr : m_new<om_raw_code_t *>(f.children.size());
        for (size_t i = 0; i < f.children.size(); i++) {
            children[i] = build(f.children[i]);
        }
        om_raw_code_t *rc = om_emit_glue_new_raw_code();
        om_emit_glue_assign_bytecode(rc, code, d.size(), children, f.children.size(), f.sig.scope_flags);
        return rc;
    }

    // Verifies f against a freshly built constant table and tells whether it passed. A refusal
    // must also carry the INCOMPATIBLE text, so a faulty form that raises something else fails the
    // test even though false is returned.
    bool accepted(const fn_t &f) {
        om_module_constants_t consts;
        consts.qstr_table = m_new<qstr_short_t>(N_QSTR);
        consts.qstr_table[0] = static_cast<qstr_short_t>(qstr_from_str("t.py"));
        consts.qstr_table[1] = OM_QSTR__lt_module_gt_;
        consts.qstr_table[2] = static_cast<qstr_short_t>(qstr_from_str("x"));
        consts.obj_table = m_new<om_obj_t>(N_OBJ);
        om_obj_t pair[2] = {om_obj_new_small_int(1), om_obj_new_small_int(2)};
        consts.obj_table[0] = om_obj_new_tuple(2, pair);
        consts.obj_table[1] = OM_NONE;
        om_raw_code_t *rc = build(f);
        // The table sizes passed here set the limits the cases probe: with 3 strings and 2
        // objects, string operand 3 and object operand 2 are the first ones out of range.
        om_obj_t exc = raised_by([&] { om_bc_verify_module(rc, &consts, N_QSTR, N_OBJ); });
        if (exc != OM_NO_OBJ) {
            EXPECT_EQ(exception_text(exc), INCOMPATIBLE);
        }
        return exc == OM_NO_OBJ;
    }
};

// make(false) gives the sound function and make(true) the faulty one; what names the rule that
// separates them and labels a failure.
struct pair_case_t {
    const char *what;
    std::function<fn_t(bool faulty)> make;
};

// Bytes of a literal, NULs included.
template <size_t N> std::string B(const char (&s)[N]) { return std::string(s, N - 1); }

// Opcode bytes, for reading the cases.
constexpr char NONE = '\x51', RETURN = '\x63', POP = '\x59', DUP = '\x57', NUL = '\x53';
const std::string LOAD_NAME_X = B("\x11\x02");

// Works on its own copy, so the code stays the same and only the signature flag differs.
fn_t generator_flag(fn_t f) {
    f.sig.scope_flags |= SCOPE_FLAG_GENERATOR;
    return f;
}

// One-byte signed jump operands are biased by 0x40 and count from the end of the jump: 0x42 0x40
// goes to the next instruction, 0x42 0x42 skips two bytes, and 0x42 0x3b goes back five. The setup
// instructions and FOR_ITER take a plain forward offset, so 0x49 0x01 puts the handler one byte
// further on.
const pair_case_t PAIRS[] = {
    {"an opcode byte", [](bool bad) { return fn(1, std::string(bad ? B("\x00") : "") + NONE + RETURN); }},
    {"a string operand within the table",
     [](bool bad) { return fn(1, std::string(bad ? "\x11\x03" : "\x11\x02") + RETURN); }},
    {"an object operand within the table",
     [](bool bad) { return fn(1, std::string(bad ? "\x23\x02" : "\x23\x01") + RETURN); }},
    {"a child operand within the children",
     [](bool bad) {
         // There is a single child, so operand 1 is the first index out of range.
         fn_t f = fn(1, std::string(bad ? "\x32\x01" : B("\x32\x00")) + RETURN);
         f.children.push_back(fn(1, std::string() + NONE + RETURN));
         return f;
     }},
    {"a jump onto an instruction",
     [](bool bad) { return fn(1, std::string() + NONE + "\x42" + (bad ? "\x41" : "\x42") + B("\x22\x00") + RETURN); }},
    {"a jump within the code",
     [](bool bad) { return fn(1, std::string() + NONE + "\x42" + (bad ? "\x7f" : "\x40") + RETURN); }},
    {"no path past the end", [](bool bad) { return fn(1, bad ? std::string(1, NONE) : std::string() + NONE + RETURN); }},
    {"no pop of an empty stack",
     [](bool bad) { return fn(1, bad ? std::string() + POP + NONE + RETURN : std::string() + NONE + RETURN); }},
    {"n_state holds the deepest stack",
     [](bool bad) { return fn(bad ? 1 : 2, std::string() + NONE + NONE + POP + RETURN); }},
    {"locals above the stack",
     [](bool bad) { return fn(2, std::string(bad ? "\xb1" : "\xb0") + RETURN); }},
    {"cell operations on cells",
     [](bool bad) {
         // The code reads slot 0 through a cell in both forms; only the cell list decides whether
         // slot 0 holds one.
         fn_t f = fn(2, B("\x25\x00") + RETURN);
         if (!bad) f.cells = {0};
         return f;
     }},
    {"cells not overwritten",
     [](bool bad) {
         // 0xc0 stores into local 0. That is fine for a plain local, but it would replace the cell
         // when slot 0 is listed as one.
         fn_t f = fn(2, std::string() + NONE + "\xc0" + NONE + RETURN);
         if (bad) f.cells = {0};
         return f;
     }},
    {"cell slots within n_state",
     [](bool bad) {
         fn_t f = fn(2, std::string() + NONE + RETURN);
         // With n_state 2 the valid slots are 0 and 1, so 5 lies outside the state.
         f.cells = {uint8_t(bad ? 5 : 0)};
         return f;
     }},
    {"small ints that fit",
     [](bool bad) { return fn(1, "\x22" + int_bytes(bad ? OM_SMALL_INT_MAX + 1 : OM_SMALL_INT_MAX) + RETURN); }},
    {"negative small ints that fit",
     [](bool bad) { return fn(1, "\x22" + int_bytes(bad ? OM_SMALL_INT_MIN - 1 : OM_SMALL_INT_MIN) + RETURN); }},
    {"FOR_ITER over an iterator buffer",
     [](bool bad) {
         // The iterator buffer takes four stack slots and the item a fifth, which is why n_state
         // is 5. The jump back by five covers the two-byte FOR_ITER, POP and the two-byte jump;
         // the exit offset 3 lands on the final NONE.
         return fn(5, LOAD_NAME_X + (bad ? "\x5e" : "\x5f") + "\x4b\x03" + POP + "\x42\x3b" + NONE + RETURN);
     }},
    {"iterator slots are no values",
     [](bool bad) { return fn(6, LOAD_NAME_X + "\x5f" + (bad ? DUP : NONE) + POP + POP + POP + POP + POP + NONE + RETURN); }},
    {"END_FINALLY of what a handler gives",
     [](bool bad) { return fn(2, std::string("\x49\x01") + (bad ? '\x81' : NONE) + "\x5d" + NONE + RETURN, 1); }},
    {"handlers within n_exc_stack",
     [](bool bad) { return fn(2, std::string("\x49\x01") + NONE + "\x5d" + NONE + RETURN, bad ? 0 : 1); }},
    {"a protected entry's stack kept",
     [](bool bad) {
         // Both forms have the same depth at each end of the protected body. The faulty one pops
         // the value pushed before the block and pushes another in its place, so depth alone would
         // not show that the handler's stack was disturbed.
         return fn(2, std::string() + NONE + "\x48\x04" + (bad ? POP : NONE) + (bad ? NONE : POP) + "\x4a\x03" +
                                POP + B("\x4a\x00") + RETURN,
                         1);
     }},
    {"yields only in generators",
     [](bool bad) {
         // The bytes are identical in both forms; only the generator flag in the signature
         // differs.
         fn_t f = fn(1, std::string() + NONE + "\x67" + RETURN);
         return bad ? f : generator_flag(f);
     }},
    {"positional defaults as the child declares",
     [](bool bad) {
         // Object 0 is the tuple (1, 2), so the child must declare two positional defaults;
         // declaring one disagrees with the tuple. The NUL fills the place of the keyword
         // defaults.
         fn_t f = fn(2, B("\x23\x00") + NUL + B("\x33\x00") + RETURN);
         fn_t child = fn(3, std::string() + NONE + RETURN);
         child.sig.n_pos_args = 2;
         child.sig.n_def_pos_args = bad ? 1 : 2;
         child.args = {2, 2};
         f.children.push_back(child);
         return f;
     }},
    {"keyword defaults when the child declares them",
     [](bool bad) {
         // The first NUL stands for absent positional defaults. The child's flag promises keyword
         // defaults, so the second value must be the map made by 0x2c with operand 0; the faulty
         // form leaves a null there.
         fn_t f = fn(2, std::string() + NUL + (bad ? NUL : '\x2c') + (bad ? "" : B("\x00")) + B("\x33\x00") + RETURN);
         fn_t child = fn(2, std::string() + NONE + RETURN);
         child.sig.n_kwonly_args = 1;
         child.sig.scope_flags = SCOPE_FLAG_DEFKWARGS;
         child.args = {2};
         f.children.push_back(child);
         return f;
     }},
    {"closures over cells",
     [](bool bad) {
         // 0xb0 pushes local 0 and 0x20 0x00 0x01 closes child 0 over that one value. The child
         // reads its slot 0 as a cell, so the parent's slot 0 has to be one.
         fn_t f = fn(2, B("\xb0\x20\x00\x01") + RETURN);
         if (!bad) f.cells = {0};
         fn_t child = fn(2, B("\x25\x00") + RETURN);
         child.sig.n_pos_args = 1;
         child.args = {2};
         f.children.push_back(child);
         return f;
     }},
    {"closed-over slots are cells only in closures",
     [](bool bad) {
         // Made as a plain function, the child would get an ordinary argument in slot 0, yet its
         // code reads a cell there. The parent is given its cell in both forms so that only the
         // way the child is made differs.
         fn_t f = fn(2, std::string(bad ? B("\x32\x00") : B("\xb0\x20\x00\x01")) + RETURN);
         f.cells = {0};
         fn_t child = fn(2, B("\x25\x00") + RETURN);
         child.sig.n_pos_args = 1;
         child.args = {2};
         f.children.push_back(child);
         return f;
     }},
    {"one child made one way",
     [](bool bad) {
         // The faulty form makes child 0 first as a plain function and then as a closure, so its
         // slot 0 could not be settled as either a value or a cell.
         fn_t f = fn(3, (bad ? B("\x32\x00") : B("\xb0\x20\x00\x01")) + POP + B("\xb0\x20\x00\x01") + RETURN);
         f.cells = {0};
         fn_t child = fn(2, B("\x25\x00") + RETURN);
         child.sig.n_pos_args = 1;
         child.args = {2};
         f.children.push_back(child);
         return f;
     }},
    {"a return from a finally block has its entry value below",
     [](bool bad) {
         // The return has to find the block's entry value directly beneath the value returned. A
         // second 0x81 comes between the two; n_state 4 leaves room for it, so depth is not the
         // reason for the refusal.
         return fn(4, B("\x49\x01") + NONE + (bad ? "\x81\x81" : "\x81") + RETURN, 1);
     }},
    {"comprehension stores into their container",
     [](bool bad) { return fn(2, std::string(bad ? B("\x2d\x00") : B("\x2b\x00")) + NONE + "\x2f\x04" + RETURN); }},
    {"keyword names are strings",
     [](bool bad) { return fn(3, LOAD_NAME_X + (bad ? "\x11\x02" : "\x10\x02") + NONE + B("\x34\x82\x00") + RETURN); }},
    {"an unwinding jump leaves the stack its finally block was set up with",
     [](bool bad) {
         // Room for the two extra values, so that only their place is wrong.
         return fn(8, LOAD_NAME_X + "\x5f\x4b\x0b" + POP + "\x49\x05" + NONE + (bad ? NONE : POP) +
                                "\x40\x44\x81" + "\x5d" + "\x42\x33" + NONE + RETURN,
                         1);
     }},
    {"handler addresses agree with the blocks' state",
     [](bool bad) {
         // The handler is the 0x5d three bytes past the setup. Jump operand 0x40 falls through to
         // NONE and then into the handler, while 0x42 skips both and lands behind the handler with
         // the block still set up.
         return fn(2, std::string("\x49\x03") + "\x42" + (bad ? "\x42" : "\x40") + NONE + "\x5d" + NONE + RETURN, 1);
     }},
    {"a signature that ends",
     [](bool bad) {
         fn_t f;
         // The high bit of a signature byte says that another follows, so 24 bytes of 0x80 keep
         // the signature going far beyond what its fields need. The rest is the sound block:
         // signature 0x00, sizes 0x02 for one info byte and no cells, then the name.
         f.raw = bad ? std::string(24, '\x80') + B("\x00\x02\x01") + NONE + RETURN : B("\x00\x02\x01") + NONE + RETURN;
         return f;
     }},
    {"n_state within 16 bits",
     [](bool bad) { return fn(bad ? 0x10000 : 0xffff, std::string() + NONE + RETURN); }},
    {"an info area within the block",
     [](bool bad) {
         fn_t f;
         // The block is five bytes long. A size byte of 0x14 claims an info area that runs past
         // its end, where 0x02 covers just the name.
         f.raw = B("\x00") + (bad ? "\x14" : "\x02") + "\x01" + NONE + RETURN;
         return f;
     }},
    {"whole line-table entries",
     [](bool bad) {
         fn_t f = fn(1, std::string() + NONE + RETURN);
         // 0x81 opens a two-byte entry. Without its second byte the entry would run out of the
         // info area and into the code.
         f.lines = bad ? "\x81" : "\x81\x05";
         return f;
     }},
};

// The sound form is checked as well, since otherwise a faulty form could be refused for some
// unrelated mistake in the hand-written bytes.
TEST_F(Verifier, EachFaultRefusedAndItsRepairAccepted) {
    for (const pair_case_t &c : PAIRS) {
        EXPECT_TRUE(accepted(c.make(false))) << "the sound form of: " << c.what;
        EXPECT_FALSE(accepted(c.make(true))) << "the faulty form of: " << c.what;
    }
}

// Every form the compiler makes passes, at every nesting, in big functions:
// the forms of the compiler's catalogue and programs built to be large.
TEST_F(Verifier, CompiledProgramsPass) {
    std::string big = "def f(a):\n    s = 0\n";
    for (int i = 0; i < 1500; i++) {
        // Each line adds a conditional and an "or", so the function is long and also full of
        // branches that meet again. For i = 0 the line is "s += (a if s % 2 else -a) or 0".
        big += "    s += (a if s % " + std::to_string(i + 2) + " else -a) or " + std::to_string(i) + "\n";
    }
    big += "    return s\n";
    std::string nested;
    for (int i = 0; i < 40; i++) {
        // Loop i + 1 is indented like the try of loop i, so it follows that try inside the body of
        // loop i. The loops thus nest 40 deep, and each has a finally block that leaves it by a
        // jump.
        nested += std::string(4 * i, ' ') + "for v" + std::to_string(i) + " in range(2):\n";
        nested += std::string(4 * i + 4, ' ') + "try:\n";
        nested += std::string(4 * i + 8, ' ') + "pass\n";
        nested += std::string(4 * i + 4, ' ') + "finally:\n";
        nested += std::string(4 * i + 8, ' ') + "break\n";
    }
    const std::string programs[] = {
        big,
        nested.substr(0, nested.rfind("break")) + "continue\n",
        "async def co(m):\n"
        "    async with m as a, m:\n"
        "        return a\n"
        "    async for x in m:\n"
        "        break\n",
        "def g():\n"
        "    try:\n"
        "        yield 1\n"
        "    except (A, B) as e:\n"
        "        return e\n"
        "    else:\n"
        "        with x, y as (p, q):\n"
        "            return [lambda v=w: v for w in p]\n"
        "    finally:\n"
        "        del x\n",
    };
    for (const std::string &src : programs) {
        std::string file = file_of(src);
        loaded_t l = load(file);
        // Only the first 200 characters are printed on failure, because the generated programs are
        // very long.
        EXPECT_TRUE(l.ok()) << outcome(l) << "\n" << src.substr(0, 200);
    }
}

// The analysis stays linear: states that would have to be joined deep down
// are refused at once, and a large straight function is quick.
TEST_F(Verifier, WorkStaysLinear) {
    // Two branches push a value at the bottom, then 10000 values each, and
    // meet. When the bottom values are of one kind the states are equal;
    // when not, they differ 10000 slots down.
    std::string pushes;
    for (int i = 0; i < 10000; i++) pushes += NONE;
    std::string pops;
    // One more pop than pushes holds, to take off the bottom value that each branch pushes first.
    for (int i = 0; i < 10001; i++) pops += POP;
    // A two-byte signed jump (up to 16383 forward): the offset biased by 0x4000.
    auto jump = [](unsigned op, size_t offset) {
        // The low seven bits go first with the continuation bit set, then the rest. For offset
        // 10001, v is 26385, giving the bytes 0x91 and 0xce.
        size_t v = offset + 0x4000;
        return std::string(1, char(op)) + char(0x80 | (v & 0x7f)) + char(v >> 7);
    };
    for (bool differ : {false, true}) {
        std::string branch_b = (differ ? std::string("\x81") : std::string(1, NONE)) + pushes;
        // The closing jump skips branch_b, so both branches arrive at the pops with 10001 values
        // on the stack.
        std::string branch_a = std::string(1, NONE) + pushes + jump(0x42, branch_b.size());
        // The conditional jump skips the whole of branch_a, its closing jump included, and so
        // lands on the first byte of branch_b.
        std::string code = LOAD_NAME_X + jump(0x44, branch_a.size()) + branch_a + branch_b + pops + NONE + RETURN;
        auto start = std::chrono::steady_clock::now();
        // The deepest stack is 10001 values, so n_state 10010 is ample and the kind of the bottom
        // value alone decides the outcome.
        EXPECT_EQ(accepted(fn(10010, code)), !differ);
        // The time includes assembling the function and building its tables, not just verifying
        // it.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
}

}  // namespace
