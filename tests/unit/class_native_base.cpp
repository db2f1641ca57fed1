// User classes derived from a native type, seen from both sides: a small
// native fixture type (Gauge) with every slot, a method and a property is
// subclassed by Python code, and the tests check that each operation reaches
// the native implementation with the native object (never the instance),
// that the native part is refused before super().__init__ has made it, and
// that it is made from the constructor's arguments otherwise. Also: a
// generator keeps its own module's globals whoever resumes it.
#include <string>

#include <gtest/gtest.h>

#include "interp_fixture.h"
#include "py/lexer.h"
#include "py/objtype.h"
#include "py/parse.h"

namespace {

// Defines a small native type at run time, publishes it to scripts as the global Gauge, and runs
// short scripts that subclass it. The state under test is one integer, level, and the native
// functions that read or change it take their object through as_gauge, so being handed the user
// instance raises TypeError instead of giving a plausible result. SetUp must have filled the name,
// dictionary and gauge_type before any script runs. Most tests collect values in the script's
// global `out` and compare its printed text; the others load globals and call the runtime
// directly.
struct gauge_t {
    om_obj_base_t base;
    om_int_t level;
};

// The fixture type, built in SetUp (its name and dictionary hold qstrs of
// the test's own interpreter).
const om_obj_type_t *gauge_type;

// Compares with the Gauge type itself, so an instance of a Python subclass does not pass; as_gauge
// depends on that to notice an instance that was not unwrapped.
bool is_gauge(om_obj_t o) { return om_obj_is_type(o, gauge_type); }

gauge_t *as_gauge(om_obj_t o) {
    // Native code must only ever see its own objects.
    if (!is_gauge(o)) {
        om_raise_msg_str(&om_type_TypeError, "native code got a foreign object");
    }
    return om_obj_to_ptr<gauge_t>(o);
}

// Allocates with gauge_type, so the result passes is_gauge even when the operation started from a
// subclass instance.
om_obj_t new_gauge(om_int_t level) {
    auto *g = om_obj_malloc<gauge_t>(gauge_type);
    g->level = level;
    return g;
}

// Takes at most one positional argument and no keywords; without an argument the level is 0, which
// is why bool(G()) is False. The type passed in is ignored and a plain Gauge is made.
om_obj_t gauge_make_new(const om_obj_type_t *, size_t n_args, size_t n_kw, const om_obj_t *args) {
    om_arg_check_num(n_args, n_kw, 0, 1, false);
    return new_gauge(n_args == 0 ? 0 : om_obj_get_int(args[0]));
}

void gauge_print(const om_print_t *print, om_obj_t self, om_print_kind_t) {
    om_printf(print, "Gauge(%d)", static_cast<int>(as_gauge(self)->level));
}

// Needs exactly one positional argument. At level 6, g(5) gives 30.
om_obj_t gauge_call(om_obj_t self, size_t n_args, size_t n_kw, const om_obj_t *args) {
    om_arg_check_num(n_args, n_kw, 1, 1, false);
    return om_obj_new_small_int(as_gauge(self)->level * om_obj_get_int(args[0]));
}

om_obj_t gauge_unary_op(om_unary_op_t op, om_obj_t self) {
    om_int_t level = as_gauge(self)->level;
    switch (op) {
        case OM_UNARY_OP_BOOL: return om_obj_new_bool(level != 0);
        case OM_UNARY_OP_LEN: return om_obj_new_small_int(level);
        case OM_UNARY_OP_NEGATIVE: return new_gauge(-level);
        // Derived from the level alone, so gauges that compare equal also hash equally. The level
        // must therefore stay unchanged while a gauge is a dictionary key.
        case OM_UNARY_OP_HASH: return om_obj_new_small_int(level * 7);
        default: return OM_NO_OBJ;
    }
}

// The left side must be a native Gauge, but the right side may be a Gauge or a small int. In g -
// G(2) both operands are user instances, so the right one has to arrive unwrapped too, or is_gauge
// fails and OM_NO_OBJ reports the operation as unsupported.
om_obj_t gauge_binary_op(om_binary_op_t op, om_obj_t lhs, om_obj_t rhs) {
    gauge_t *self = as_gauge(lhs);
    om_int_t other;
    if (is_gauge(rhs)) {
        other = om_obj_to_ptr<gauge_t>(rhs)->level;
    } else if (om_obj_is_small_int(rhs)) {
        other = om_obj_small_int_value(rhs);
    } else {
        return OM_NO_OBJ;
    }
    switch (op) {
        case OM_BINARY_OP_ADD: return new_gauge(self->level + other);
        case OM_BINARY_OP_SUBTRACT: return new_gauge(self->level - other);
        // Changes the object and returns it rather than a new one. The script still expects `g is
        // h` after g += 5, so the name must go on holding the user instance although this slot
        // hands back the native part.
        case OM_BINARY_OP_INPLACE_ADD: self->level += other; return lhs;
        case OM_BINARY_OP_EQUAL: return om_obj_new_bool(self->level == other);
        case OM_BINARY_OP_LESS: return om_obj_new_bool(self->level < other);
        // The container is lhs here, though it stands on the right in the script: at level 6, `3
        // in g` holds and `9 in g` does not.
        case OM_BINARY_OP_CONTAINS: return om_obj_new_bool(other <= self->level);
        default: return OM_NO_OBJ;
    }
}

// One slot serves three operations, told apart by value: OM_MARKER_OBJ loads, OM_NO_OBJ deletes,
// anything else is stored. A load multiplies, so g[2] at level 6 is 12; store and delete ignore
// the index, and delete resets the level to 0.
om_obj_t gauge_subscr(om_obj_t self_in, om_obj_t index, om_obj_t value) {
    gauge_t *self = as_gauge(self_in);
    if (value == OM_MARKER_OBJ) {
        return om_obj_new_small_int(self->level * om_obj_get_int(index));
    }
    self->level = value == OM_NO_OBJ ? 0 : om_obj_get_int(value);
    return OM_NONE;
}

// Starts with base and iternext because om_type_polymorph_iter steps an object through the
// function pointer that follows its base.
struct gauge_iter_t {
    om_obj_base_t base;
    om_iternext_fun_t iternext;
    om_obj_t gauge;
    om_int_t cur;
};

om_obj_t gauge_iternext(om_obj_t it_in) {
    auto *it = om_obj_to_ptr<gauge_iter_t>(it_in);
    // The level is read again at each step, so changing it during a loop moves the end. G(3)
    // yields 0, 1, 2; a level of 0 or below yields nothing.
    if (it->cur >= as_gauge(it->gauge)->level) {
        return OM_NO_OBJ;
    }
    return om_obj_new_small_int(it->cur++);
}

om_obj_t gauge_getiter(om_obj_t self, om_obj_iter_buf_t *iter_buf) {
    // Called only for its type check, so a foreign object is refused here and not at the first
    // step.
    as_gauge(self);
    // The iterator is built inside the caller's buffer without a heap allocation, so it must fit
    // there and lasts no longer than that buffer.
    static_assert(sizeof(gauge_iter_t) <= sizeof(om_obj_iter_buf_t));
    auto *it = reinterpret_cast<gauge_iter_t *>(iter_buf);
    it->base.type = &om_type_polymorph_iter;
    it->iternext = gauge_iternext;
    it->gauge = self;
    it->cur = 0;
    return it;
}

// Exposes the storage of level itself, not a copy, so the pointer is good only while the native
// object lives. The length is in bytes, and 0 reports success.
int gauge_buffer(om_obj_t self, om_buffer_info_t *info, unsigned) {
    info->buf = &as_gauge(self)->level;
    info->len = sizeof(om_int_t);
    info->typecode = 'B';
    return 0;
}

// `raw` answered by the attr slot, like a native attribute without a
// dictionary entry.
void gauge_attr(om_obj_t self, qstr attr, om_obj_t *dest) {
    // An empty dest[0] marks a load. For a store or delete neither branch runs and dest is left as
    // it came.
    if (dest[0] == OM_NO_OBJ && attr == qstr_from_str("raw")) {
        dest[0] = om_obj_new_small_int(as_gauge(self)->level);
    } else if (dest[0] == OM_NO_OBJ) {
        dest[1] = OM_MARKER_OBJ;  // go on with the dictionary
    }
}

// Returns the native self, which is why Gauge.bump(Gauge(1), 1) shows up as Gauge(2).
om_obj_t gauge_bump(om_obj_t self, om_obj_t n) {
    as_gauge(self)->level += om_obj_get_int(n);
    return self;
}
const om_obj_fun_builtin_fixed_t gauge_bump_obj = om_fun_2(gauge_bump);

om_obj_t gauge_get_doubled(om_obj_t self) { return om_obj_new_small_int(2 * as_gauge(self)->level); }
// Integer division drops the odd unit: setting 8 stores level 4, while setting 7 stores 3 and
// reads back as 6.
om_obj_t gauge_set_doubled(om_obj_t self, om_obj_t v) {
    as_gauge(self)->level = om_obj_get_int(v) / 2;
    return OM_NONE;
}
const om_obj_fun_builtin_fixed_t gauge_get_doubled_obj = om_fun_1(gauge_get_doubled);
const om_obj_fun_builtin_fixed_t gauge_set_doubled_obj = om_fun_2(gauge_set_doubled);
// The three entries are getter, setter and deleter; None in the last place means the property has
// no deleter. The casts are needed because the array holds pointers to non-const objects.
const om_obj_property_t gauge_doubled_obj = {
    {&om_type_property},
    {const_cast<om_obj_fun_builtin_fixed_t *>(&gauge_get_doubled_obj),
     const_cast<om_obj_fun_builtin_fixed_t *>(&gauge_set_doubled_obj), OM_NONE}};

om_rom_map_elem_t gauge_locals_table[6];
om_obj_dict_t gauge_locals;
// Not const, because the name is only a placeholder until SetUp writes the real one. The accessor
// flag goes with the property `doubled` in the dictionary.
auto gauge_type_def =
    om_type_def(OM_QSTRnull, OM_TYPE_FLAG_HAS_ACCESSORS, om_slot_make_new(gauge_make_new),
                om_slot_print(gauge_print), om_slot_call(gauge_call), om_slot_unary_op(gauge_unary_op),
                om_slot_binary_op(gauge_binary_op), om_slot_attr(gauge_attr), om_slot_subscr(gauge_subscr),
                om_slot_getiter(gauge_getiter), om_slot_buffer(gauge_buffer), om_slot_locals_dict(&gauge_locals));

// The native part held by a user instance. The argument must be an instance, since the cast is
// unchecked.
om_obj_t instance_sub(om_obj_t o) { return om_obj_to_ptr<om_obj_instance_t>(o)->subobj[0]; }

class NativeBase : public InterpTest {
protected:
    void SetUp() override {
        // Has to come first: the interpreter must exist before any qstr can be made or a global
        // stored.
        InterpTest::SetUp();
        gauge_type_def.name = static_cast<uint16_t>(qstr_from_str("Gauge"));
        gauge_locals_table[0] = {om_rom_qstr(qstr_from_str("bump")), om_rom_ptr(&gauge_bump_obj)};
        gauge_locals_table[1] = {om_rom_qstr(qstr_from_str("doubled")), om_rom_ptr(&gauge_doubled_obj)};
        // The shared methods that native containers put into their dictionaries.
        gauge_locals_table[2] = {om_rom_qstr(OM_QSTR___getitem__), om_rom_ptr(&om_op_getitem_obj)};
        gauge_locals_table[3] = {om_rom_qstr(OM_QSTR___setitem__), om_rom_ptr(&om_op_setitem_obj)};
        gauge_locals_table[4] = {om_rom_qstr(OM_QSTR___delitem__), om_rom_ptr(&om_op_delitem_obj)};
        gauge_locals_table[5] = {om_rom_qstr(OM_QSTR___contains__), om_rom_ptr(&om_op_contains_obj)};
        gauge_locals = om_rom_dict(gauge_locals_table);
        gauge_type = reinterpret_cast<const om_obj_type_t *>(&gauge_type_def);
        om_store_global(qstr_from_str("Gauge"), om_obj_from_ptr(gauge_type));
    }

    // Runs src in __main__; answers str(out) or "raised TYPE: MESSAGE".
    std::string run(const std::string &src) {
        om_obj_t exc = raised_by([&] {
            om_lexer_t *lex = om_lexer_new_from_str_len(qstr_from_str("test.py"), src.data(), src.size(), 0);
            om_parse_compile_execute(lex, OM_PARSE_FILE_INPUT, &OM_STATE_VM(dict_main), &OM_STATE_VM(dict_main));
        });
        if (exc != OM_NO_OBJ) {
            return "raised " + exception_text(exc);
        }
        // Loaded outside raised_by, so a script that finishes normally must have defined `out`,
        // even if only as an empty list.
        return printed(om_load_global(qstr_from_str("out")));
    }
};

// After the first list the level goes 6, 10 by the store, 0 by del, 4 by the property setter, 7 by
// bump and 12 by +=. The final dictionary lookup needs both the hash and the equality slot.
TEST_F(NativeBase, EverySlotReachesTheNativeObject) {
    EXPECT_EQ(run(R"(
class G(Gauge):
    def half(self):
        return self.raw // 2
g = G(6)
out = [str(g), type(g).__name__, g.raw, g.half(), bool(g), bool(G()), -g, g + 1, g - G(2), g == G(6), g < 7,
       3 in g, 9 in g, g[2], g(5), [x for x in G(3)], g.doubled, type(g) is G, isinstance(g, Gauge)]
g[0] = 10
out.append(g.raw)
del g[0]
out.append(g.raw)
g.doubled = 8
out.append(g.raw)
g.bump(3)
out.append(g.raw)
h = g
g += 5
out.append(g is h)
out.append(g.raw)
d = {g: 1}
out.append(d[g])
)"),
              "['Gauge(6)', 'G', 6, 3, True, False, Gauge(-6), Gauge(7), Gauge(4), True, True, True, False, "
              "12, 30, [0, 1, 2], 12, True, True, 10, 0, 4, 7, True, 12, 1]");
}

// G(1, extra=2) makes the native part with 1 + 2 = 3. The user bump passes 1 * 10 to the native
// one, giving 13, while g - 1 has no override and still reaches the slot. H inherits the whole
// chain.
TEST_F(NativeBase, OverridesAndSuperReachTheNativeMethods) {
    EXPECT_EQ(run(R"(
class G(Gauge):
    def __init__(self, start, extra=0):
        super().__init__(start + extra)
        self.extra = extra
    def bump(self, n):
        return super().bump(n * 10)
    def __add__(self, other):
        return "user add"
    @property
    def doubled(self):
        return "user property"
g = G(1, extra=2)
out = [g.raw, g.extra, g + 1, g.doubled, g - 1]
g.bump(1)
out.append(g.raw)
class H(G):
    pass
out.append(H(5).raw)
)"),
              "[3, 2, 'user add', 'user property', Gauge(2), 13, 5]");
}

TEST_F(NativeBase, NativePartFromConstructorArgumentsWithoutSuperInit) {
    EXPECT_EQ(run(R"(
class G(Gauge):
    def __init__(self, level):
        self.note = "no super"
out = [G(4).raw, G(4).note]
class New(Gauge):
    def __new__(cls, level):
        o = object.__new__(cls)
        o.made_by_new = True
        return o
n = New(9)
out.append(n.raw)
out.append(n.made_by_new)
)"),
              "[4, 'no super', 9, True]");
}

// Each use runs as the first statement of __init__, so the super().__init__() after it is not
// reached. The last entry covers storing to a property as well as loading it.
TEST_F(NativeBase, NativePartRefusedBeforeItIsMade) {
    const char *uses[] = {"self.bump(1)", "self.doubled", "self + 1", "bool(self)", "self[0]", "self(1)",
                          "[x for x in self]", "str(self)", "self.doubled = 2"};
    for (const char *use : uses) {
        std::string src = std::string("class G(Gauge):\n    def __init__(self):\n        ") + use +
                          "\n        super().__init__()\nG()\n";
        EXPECT_EQ(run(src), "raised NotImplementedError: Call super().__init__() before accessing native object.")
            << use;
    }
}

// At level 3, g[2] gives 6 natively before the prefix is added. `2 in g` asks about 4 and fails,
// `1 in g` asks about 2 and holds, and storing 6 leaves 7.
TEST_F(NativeBase, SharedContainerMethodsThroughSuper) {
    EXPECT_EQ(run(R"(
class G(Gauge):
    def __getitem__(self, i):
        return "user " + str(super().__getitem__(i))
    def __setitem__(self, i, v):
        super().__setitem__(i, v + 1)
    def __delitem__(self, i):
        super().__delitem__(i)
    def __contains__(self, n):
        return super().__contains__(n * 2)
g = G(3)
out = [g[2], g.__getitem__(4), Gauge(5).__getitem__(2), 2 in g, 1 in g]
g[0] = 6
out.append(g.raw)
del g[0]
out.append(g.raw)
)"),
              "['user 6', 'user 12', 10, False, True, 7, 0]");
}

TEST_F(NativeBase, CallableThroughTheNativeBase) {
    run("class G(Gauge):\n    pass\nclass P:\n    pass\nclass C:\n    def __call__(self):\n        pass\n"
        "g = G(2)\np = P()\nc = C()\nout = []\n");
    auto get = [](const char *name) { return om_load_global(qstr_from_str(name)); };
    EXPECT_TRUE(om_obj_is_callable(get("g")));
    EXPECT_FALSE(om_obj_is_callable(get("p")));
    EXPECT_TRUE(om_obj_is_callable(get("c")));
    // An attribute of the instance named __call__ does not make it callable.
    om_store_attr(get("p"), OM_QSTR___call__, get("c"));
    EXPECT_FALSE(om_obj_is_callable(get("p")));
}

// The expected text differs from the one as_gauge raises, so the refusal has to come before
// gauge_bump runs.
TEST_F(NativeBase, NativeMethodsThroughTheClassCheckTheirSelf) {
    EXPECT_EQ(run(R"(
class G(Gauge):
    pass
out = [Gauge.bump(Gauge(1), 1)]
try:
    Gauge.bump(G(1), 1)
except TypeError as e:
    out.append(str(e))
)"),
              "[Gauge(2), 'self must be of type Gauge, not G']");
}

TEST_F(NativeBase, TwoNativeBasesAreRefused) {
    EXPECT_EQ(run("class G(Gauge, Exception):\n    pass\n"),
              "raised TypeError: multiple bases have instance lay-out conflict");
}

TEST_F(NativeBase, BufferOfTheNativePart) {
    om_obj_t exc = raised_by([&] {
        run("class G(Gauge):\n    pass\ng = G(5)\nout = []\n");
        om_obj_t g = om_load_global(qstr_from_str("g"));
        om_buffer_info_t info;
        // ASSERT_TRUE leaves only the lambda, not the test, but it keeps info from being read when
        // no buffer was given.
        ASSERT_TRUE(om_get_buffer(g, &info, OM_BUFFER_READ));
        EXPECT_EQ(*static_cast<om_int_t *>(info.buf), 5);
        EXPECT_EQ(om_obj_cast_to_native_base(g, gauge_type), instance_sub(g));
    });
    EXPECT_EQ(exc, OM_NO_OBJ);
}

// A generator from another module's globals runs with those globals and
// gives the resumer's back after each step.
TEST_F(NativeBase, GeneratorKeepsItsModuleGlobals) {
    om_obj_t exc = raised_by([&] {
        om_obj_t other = om_obj_new_dict(0);
        const std::string lib = R"(
prefix = "other"
count = 0
def tagged(items):
    global count
    for item in items:
        count = count + 1
        yield prefix + str(item) + "/" + str(count)
)";
        // `other` serves as both globals and locals, so prefix, count and tagged all land in it
        // and tagged keeps it as its globals.
        om_lexer_t *lex = om_lexer_new_from_str_len(qstr_from_str("lib.py"), lib.data(), lib.size(), 0);
        om_parse_compile_execute(lex, OM_PARSE_FILE_INPUT, om_obj_to_ptr<om_obj_dict_t>(other),
                                 om_obj_to_ptr<om_obj_dict_t>(other));
        om_store_global(qstr_from_str("tagged"), om_obj_dict_get(other, om_obj_new_qstr(qstr_from_str("tagged"))));
        om_store_global(qstr_from_str("lib"), other);
    });
    ASSERT_EQ(exc, OM_NO_OBJ);
    // The first next(g) raises the library's count to 1 and must leave the 100 of __main__ alone.
    // Inside mine, g is resumed from another running generator, and the following `yield prefix`
    // shows that the globals of __main__ are back.
    EXPECT_EQ(run(R"(
prefix = "main"
count = 100
g = tagged([1, 2])
out = [next(g), prefix, count]
def mine():
    yield prefix
    yield next(g)
    yield prefix
out.append([v for v in mine()])
out.append(lib["count"])
)"),
              "['other1/1', 'main', 100, ['main', 'other2/2', 'main'], 2]");
}

}  // namespace
