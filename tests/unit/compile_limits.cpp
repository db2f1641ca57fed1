// The limits of the bytecode's fields, each at its boundary: one-byte
// argument and unpacking counts, the star mask, closed-over values and cell
// slots, nested exception blocks, labels, state words and jump distances.
// Past a limit compiling fails cleanly with a SyntaxError (or RuntimeError
// for a jump too long); at the limit the code is right.
#include "compile_fixture.h"

namespace {

class CompileLimits : public CompileTest {
protected:
    size_t heap_size() const override { return 4 * 1024 * 1024; }

    // "a0, a1, ..., a<n-1>" with the given separator and prefix per item.
    static std::string names(size_t n, const char *prefix = "a", const char *sep = ", ") {
        std::string s;
        for (size_t i = 0; i < n; i++) {
            s += (i ? sep : "") + std::string(prefix) + std::to_string(i);
        }
        return s;
    }

    void expect_error(const std::string &src, const char *message) {
        compiled_t r = compile(src);
        ASSERT_NE(r.error, OM_NO_OBJ) << "compiled";
        EXPECT_EQ(message_of(r.error), message);
    }

    function_t expect_ok(const std::string &src, const char *path = "<module>") {
        compiled_t r = compile(src);
        EXPECT_EQ(r.error, OM_NO_OBJ) << message_of(r.error);
        if (r.error != OM_NO_OBJ) {
            return {};
        }
        function_t f = function(r, path);
        EXPECT_EQ(f.error, "");
        return f;
    }
};

TEST_F(CompileLimits, PositionalArgumentCount) {
    function_t f = expect_ok("f(" + names(255) + ")\n");
    EXPECT_TRUE(has_in_order(f.code, {"CALL_FUNCTION n_pos=255 n_kw=0"}));
    expect_error("f(" + names(256) + ")\n", "SyntaxError: too many args");
    expect_error("o.m(" + names(256) + ")\n", "SyntaxError: too many args");
    // The class body function and the name count: 253 bases are the most.
    f = expect_ok("class C(" + names(253) + "):\n    pass\n");
    EXPECT_TRUE(has_in_order(f.code, {"CALL_FUNCTION n_pos=255 n_kw=0"}));
    expect_error("class C(" + names(254) + "):\n    pass\n", "SyntaxError: too many args");
    // Keyword counts take all the operand's upper bits.
    f = expect_ok("f(" + names(300, "k", "=0, ") + "=0)\n");
    EXPECT_TRUE(has_in_order(f.code, {"CALL_FUNCTION n_pos=0 n_kw=300"}));
}

TEST_F(CompileLimits, StarMaskPositions) {
    // Bit 29 is the last the small-int mask can hold.
    function_t f = expect_ok("f(" + names(29) + ", *x)\n");
    EXPECT_TRUE(has_in_order(f.code, {"LOAD_CONST_SMALL_INT 536870912", "CALL_FUNCTION_VAR_KW n_pos=30 n_kw=0"}));
    expect_error("f(" + names(30) + ", *x)\n", "SyntaxError: too many args");
}

TEST_F(CompileLimits, TargetsBeforeAStar) {
    function_t f = expect_ok(names(255) + ", *rest = x\n");
    EXPECT_TRUE(has_in_order(f.code, {"UNPACK_EX before=255 after=0"}));
    expect_error(names(256) + ", *rest = x\n", "SyntaxError: too many args");
    f = expect_ok("first, *rest, " + names(300) + " = x\n");
    EXPECT_TRUE(has_in_order(f.code, {"UNPACK_EX before=1 after=300"}));
}

TEST_F(CompileLimits, CellSlotsAndClosedOverValues) {
    // The cell takes the slot after every other local; 255 is the last a cell can have.
    auto with_locals = [](size_t n) {
        return "def f():\n    " + names(n, "v", " = ") + " = 0\n    c = 1\n    return lambda: c\n";
    };
    function_t f = expect_ok(with_locals(255), "<module>/f");
    EXPECT_EQ(f.cells, std::vector<unsigned>{255});
    expect_error(with_locals(256), "SyntaxError: code too large");

    // 255 closed-over values fit MAKE_CLOSURE's count byte. (The cells are
    // f's only locals, so 256 of them still have slots up to 255.)
    auto closure = [](size_t n) {
        return "def f():\n    " + names(n, "v", " = ") + " = 0\n    return lambda: (" + names(n, "v") + ")\n";
    };
    f = expect_ok(closure(255), "<module>/f");
    EXPECT_TRUE(has_in_order(f.code, {"MAKE_CLOSURE child=0 n_closed=255"}));
    expect_error(closure(256), "SyntaxError: too many args");
}

TEST_F(CompileLimits, NestedExceptionBlocks) {
    auto nested = [](size_t depth) {
        std::string src = "while x:\n";
        std::string indent = " ";
        for (size_t i = 0; i < depth; i++) {
            src += indent + "try:\n";
            indent += " ";
        }
        src += indent + "break\n";
        for (size_t i = depth; i-- > 0;) {
            indent.pop_back();
            src += indent + "finally:\n" + indent + " pass\n";
        }
        return src;
    };
    // UNWIND_JUMP's count has seven bits: a break may leave 127 blocks.
    function_t f = expect_ok(nested(127));
    bool found = false;
    for (const std::string &insn : f.code) {
        found |= insn.find("UNWIND_JUMP") == 0 && insn.find("depth=127") != std::string::npos;
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(f.prelude.sig.n_exc_stack, 127u);
    expect_error(nested(128), "SyntaxError: too many statically nested blocks");
}

TEST_F(CompileLimits, LabelCount) {
    // Each `if` takes two labels; labels are below 0x7fff (bit 15 marks a for).
    auto ifs = [](size_t n) {
        std::string src;
        for (size_t i = 0; i < n; i++) {
            src += "if x:\n    y = 1\n";
        }
        return src;
    };
    expect_ok(ifs(16383));
    expect_error(ifs(16384), "SyntaxError: code too large");
}

TEST_F(CompileLimits, StateWords) {
    // n_state (locals plus stack) is a 16-bit field. A tuple display of n
    // items takes n stack words.
    auto tuple_of = [](size_t n) {
        std::string s = "(x";
        for (size_t i = 1; i < n; i++) {
            s += ", x";
        }
        return s + ")";
    };
    function_t f = expect_ok("t = " + tuple_of(65534) + "\n");
    EXPECT_EQ(f.prelude.sig.n_state, 65534u);
    f = expect_ok("t = " + tuple_of(65535) + "\n");
    EXPECT_EQ(f.prelude.sig.n_state, 65535u);
    expect_error("t = " + tuple_of(65536) + "\n", "SyntaxError: code too large");
    expect_error("def f(p):\n    t = " + tuple_of(65534) + "\n", "SyntaxError: code too large");
}

TEST_F(CompileLimits, JumpDistance) {
    // Each `y = 1` is three bytes; a conditional jump reaches 16 KiB forward.
    auto body = [](size_t n) {
        std::string src = "if x:\n";
        for (size_t i = 0; i < n; i++) {
            src += "    y = 1\n";
        }
        return src;
    };
    expect_ok(body(5000));
    compiled_t r = compile(body(6000));
    ASSERT_NE(r.error, OM_NO_OBJ);
    EXPECT_EQ(message_of(r.error), "RuntimeError: bytecode overflow");
}

}  // namespace
