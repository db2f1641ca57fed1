// tests/unit/omb_file.cpp: compiled-module files: what the writer makes
// loads back to the same tables and code; every header and entry fault gives
// its message; truncated files and damaged counts end cleanly, whether the
// input's length is known or not; the reader is closed however loading ends.
#include <cmath>
#include <cstring>

#include "omb_fixture.h"
#include "py/objtuple.h"

namespace {

class OmbFile : public OmbTest {
protected:
    // Same type and value, floats to the bit, tuples item by item.
    static bool same_object(om_obj_t a, om_obj_t b) {
        if (om_obj_get_type(a) != om_obj_get_type(b)) {
            return false;
        }
        if (om_obj_is_float(a) || om_obj_is_type(a, &om_type_complex)) {
            return printed(a, PRINT_REPR) == printed(b, PRINT_REPR) &&
                   (!om_obj_is_float(a) || om_obj_word(a) == om_obj_word(b));
        }
        if (om_obj_is_type(a, &om_type_tuple)) {
            auto *ta = om_obj_to_ptr<om_obj_tuple_t>(a);
            auto *tb = om_obj_to_ptr<om_obj_tuple_t>(b);
            if (ta->len != tb->len) {
                return false;
            }
            for (size_t i = 0; i < ta->len; i++) {
                if (!same_object(ta->items[i], tb->items[i])) {
                    return false;
                }
            }
            return true;
        }
        return om_obj_equal(a, b);
    }

    static void expect_same_code(const om_raw_code_t *a, const om_raw_code_t *b) {
        ASSERT_EQ(a->fun_data_len, b->fun_data_len);
        EXPECT_EQ(0, memcmp(a->fun_data, b->fun_data, a->fun_data_len));
        EXPECT_EQ(a->is_generator, b->is_generator);
        EXPECT_EQ(a->is_async, b->is_async);
        EXPECT_EQ(b->kind, OM_CODE_BYTECODE);
        ASSERT_EQ(a->n_children, b->n_children);
        for (size_t i = 0; i < a->n_children; i++) {
            expect_same_code(a->children[i], b->children[i]);
        }
    }
};

// Each program's tables and code come back from its file exactly.
TEST_F(OmbFile, RoundTripKeepsTablesAndCode) {
    const char *const programs[] = {
        "x = 1\n",
        // Every kind of constant object.
        "t = (None, True, False, ..., 'a longer string constant', b'', b'\\x00\\xff', 10**20, -10**25,\n"
        "     1.5, -0.0, 1e-45, 3.4e38, float('inf'), 2.5j, -1j, ('x', (1, ())), 'ünïcode text here')\n",
        // Functions two levels deep, defaults, closures, generators, async.
        "def f(a, b=1, *c, d, e=2, **g):\n"
        "    def h(x):\n"
        "        def k():\n"
        "            return x + a\n"
        "        return k\n"
        "    return h\n"
        "def gen():\n"
        "    yield 1\n"
        "async def co():\n"
        "    await gen()\n"
        "class C:\n"
        "    def m(self):\n"
        "        return __class__\n",
        // Handlers, loops, comprehensions.
        "for i in range(3):\n"
        "    try:\n"
        "        with open('x') as f:\n"
        "            break\n"
        "    except OSError as e:\n"
        "        continue\n"
        "    finally:\n"
        "        pass\n"
        "y = [j for j in range(4) if j] + list(k for k in 'ab')\n",
    };
    for (const char *src : programs) {
        SCOPED_TRACE(src);
        compiled_t c = compile(src);
        ASSERT_NE(c.rc, nullptr);
        std::string file, error;
        ASSERT_TRUE(omb_write::write_module(c.rc, &c.context->constants, &file, &error)) << error;
        loaded_t l = load(file);
        ASSERT_TRUE(l.ok()) << outcome(l);
        size_t n_qstr = 1, n_obj = 0;
        omb_dis::table_sizes(c.rc, &n_qstr, &n_obj);
        ASSERT_EQ(l.cm.n_qstr, n_qstr);
        ASSERT_EQ(l.cm.n_obj, n_obj);
        for (size_t i = 0; i < n_qstr; i++) {
            EXPECT_EQ(l.cm.context->constants.qstr_table[i], c.context->constants.qstr_table[i]) << "qstr " << i;
        }
        for (size_t i = 0; i < n_obj; i++) {
            EXPECT_TRUE(same_object(l.cm.context->constants.obj_table[i], c.context->constants.obj_table[i]))
                << printed(c.context->constants.obj_table[i], PRINT_REPR) << " came back as "
                << printed(l.cm.context->constants.obj_table[i], PRINT_REPR);
        }
        expect_same_code(c.rc, l.cm.rc);
    }
}

// Loaded code runs: the module function sets its globals, and a function
// nested two levels deep is reached through its parents' child tables.
TEST_F(OmbFile, LoadedModuleRuns) {
    std::string file = file_of(
        "def outer(a):\n"
        "    def middle(b):\n"
        "        def inner(c):\n"
        "            return a * 100 + b * 10 + c\n"
        "        return inner\n"
        "    return middle\n"
        "def other():\n"
        "    return 'other'\n"
        "result = (outer(1)(2)(3), other(), 'x' * 3)\n");
    om_obj_t got = OM_NO_OBJ;
    om_obj_t exc = raised_by([&] {
        om_obj_t fun = om_persistent_code_function_from_mem(reinterpret_cast<const uint8_t *>(file.data()),
                                                            file.size());
        om_call_function_0(fun);
        got = om_load_name(qstr_from_str("result"));
    });
    ASSERT_EQ(exc, OM_NO_OBJ) << exception_text(exc);
    EXPECT_EQ(printed(got, PRINT_REPR), "(123, 'other', 'xxx')");
}

// Only the frozen static pool travels by number, so a file of one build loads
// in another: "__init__" (17) is the odd entry 35; "mem_alloc", built in but
// in the sorted pool whose numbers change between builds, travels as text.
TEST_F(OmbFile, OnlyStaticQstrsTravelAsNumbers) {
    ASSERT_EQ(qstr_from_str("__init__"), 17u);
    qstr sorted = qstr_from_str("mem_alloc");
    ASSERT_GE(sorted, static_cast<qstr>(OM_QSTRnumber_of_static));
    ASSERT_LT(sorted, static_cast<qstr>(OM_QSTRnumber_of));
    std::string file = file_of("def __init__(): pass\nimport gc\ngc.mem_alloc()\n");
    EXPECT_EQ(file.find("__init__"), std::string::npos);
    EXPECT_NE(file.find(std::string("\x12mem_alloc\x00", 11)), std::string::npos);
    loaded_t l = load(file);
    ASSERT_TRUE(l.ok()) << outcome(l);
    bool saw_init = false;
    for (size_t i = 0; i < l.cm.n_qstr; i++) {
        saw_init |= l.cm.context->constants.qstr_table[i] == 17;
    }
    EXPECT_TRUE(saw_init);
    // The entry reads as a static qstr without any text.
    bytes_t b;
    b.header().uint(2).uint(0).qstr_static(17).qstr_static(OM_QSTR__lt_module_gt_).code(return_none_code());
    loaded_t hand = load(b.s);
    ASSERT_TRUE(hand.ok()) << outcome(hand);
    EXPECT_EQ(hand.cm.context->constants.qstr_table[0], 17);
}

// Short strings come back interned, as the parser makes them; long ones as
// str objects; an empty bytes constant is the shared empty bytes.
TEST_F(OmbFile, StringsComeBackAsTheParserMakesThem) {
    bytes_t objs;
    objs.obj_text(OM_PERSISTENT_OBJ_STR, "short", true)
        .obj_text(OM_PERSISTENT_OBJ_STR, "a string longer than ten bytes", true)
        .obj_text(OM_PERSISTENT_OBJ_BYTES, "", true);
    loaded_t l = load(file_with_objects(objs.s, 3));
    ASSERT_TRUE(l.ok()) << outcome(l);
    om_obj_t *objects = l.cm.context->constants.obj_table;
    EXPECT_TRUE(om_obj_is_qstr(objects[0]));
    EXPECT_TRUE(om_obj_is_type(objects[1], &om_type_str));
    EXPECT_EQ(printed(objects[1], PRINT_STR), "a string longer than ten bytes");
    EXPECT_EQ(objects[2], om_obj_from_ptr(&om_const_empty_bytes_obj));
}

struct header_case_t {
    uint8_t bytes[4];
    const char *outcome;  // "" when the file loads
};

TEST_F(OmbFile, HeaderFieldsAndTheirMessages) {
    static const header_case_t cases[] = {
        {{0x4f, 6, 3, 31}, "ValueError: Ombrel .omb file; use Tavelo omb-cross"},
        {{0x4f, 5, 0, 0}, "ValueError: Ombrel .omb file; use Tavelo omb-cross"},
        {{0x53, 6, 3, 31}, INCOMPATIBLE},
        {{0x54, 5, 3, 31}, INCOMPATIBLE},
        {{0x54, 7, 3, 31}, INCOMPATIBLE},
        // Native architectures: bits 2 to 5 and 7.
        {{0x54, 6, 3 | 0x04, 31}, "ValueError: native code in .omb unsupported"},
        {{0x54, 6, 3 | 0x20, 31}, "ValueError: native code in .omb unsupported"},
        {{0x54, 6, 3 | 0x80, 16}, "ValueError: native code in .omb unsupported"},
        {{0x54, 6, 2 | 0x04, 31}, INCOMPATIBLE},
        {{0x54, 6, 3 | 0x04, 32}, INCOMPATIBLE},
        {{0x54, 6, 3 | 0x40, 31}, INCOMPATIBLE},
        {{0x54, 6, 3, 32}, INCOMPATIBLE},
        // Bytecode-only files of any sub-version and of fewer small-int bits load.
        {{0x54, 6, 0, 31}, ""},
        {{0x54, 6, 3, 16}, ""},
    };
    for (const header_case_t &c : cases) {
        bytes_t b;
        for (uint8_t byte : c.bytes) {
            b.byte(byte);
        }
        b.uint(2).uint(0).qstr_text("m.py").qstr_static(OM_QSTR__lt_module_gt_).code(return_none_code());
        EXPECT_EQ(outcome(load(b.s)), c.outcome) << std::hex << int(c.bytes[0]) << " " << int(c.bytes[1]) << " "
                                                  << int(c.bytes[2]) << " " << int(c.bytes[3]);
    }
}

struct entry_case_t {
    const char *what;
    std::string qstrs;  // the two string entries
    std::string objects;
    size_t n_obj;
    const char *outcome;
};

TEST_F(OmbFile, EntryFaultsAndTheirMessages) {
    bytes_t name, module;
    name.qstr_text("m.py");
    module.qstr_static(OM_QSTR__lt_module_gt_);
    const std::string good = name.s + module.s;
    auto obj = [](unsigned kind, const std::string &t, bool term) {
        return bytes_t().obj_text(kind, t, term).s;
    };
    const entry_case_t cases[] = {
        {"static qstr 0 names nothing", bytes_t().qstr_static(0).s + module.s, "", 0, INCOMPATIBLE},
        {"beyond the static pool", bytes_t().qstr_static(OM_QSTRnumber_of_static).s + module.s, "", 0,
         INCOMPATIBLE},
        {"last of the static pool", bytes_t().qstr_static(OM_QSTRnumber_of_static - 1).s + module.s, "", 0, ""},
        {"255-byte name", bytes_t().qstr_text(std::string(255, 'n')).s + module.s, "", 0, ""},
        {"256-byte name", bytes_t().qstr_text(std::string(256, 'n')).s + module.s, "", 0, INCOMPATIBLE},
        {"name not UTF-8", bytes_t().qstr_text("a\xff").s + module.s, "", 0, INCOMPATIBLE},
        {"name cut UTF-8", bytes_t().qstr_text("a\xc3").s + module.s, "", 0, INCOMPATIBLE},
        {"str not UTF-8", good, obj(OM_PERSISTENT_OBJ_STR, "bad \xe2\x82 text here", true), 1, INCOMPATIBLE},
        {"str UTF-8", good, obj(OM_PERSISTENT_OBJ_STR, "good \xe2\x82\xac text here", true), 1, ""},
        {"function-table object", good, "\x00", 1, INCOMPATIBLE},
        {"unknown object kind", good, "\x0b", 1, INCOMPATIBLE},
        {"int text", good, obj(OM_PERSISTENT_OBJ_INT, "-123456789012345678901234567890", false), 1, ""},
        {"bad int text", good, obj(OM_PERSISTENT_OBJ_INT, "12a", false), 1,
         "ValueError: invalid syntax for integer with base 10"},
        {"int text in another base", good, obj(OM_PERSISTENT_OBJ_INT, "0x10", false), 1,
         "ValueError: invalid syntax for integer with base 10"},
        {"bad float text", good, obj(OM_PERSISTENT_OBJ_FLOAT, "1.5.2", false), 1,
         "ValueError: invalid syntax for number"},
        {"float text that is imaginary", good, obj(OM_PERSISTENT_OBJ_FLOAT, "2j", false), 1,
         "ValueError: invalid syntax for number"},
        {"complex text that is real", good, obj(OM_PERSISTENT_OBJ_COMPLEX, "1.5", false), 1, INCOMPATIBLE},
        {"tuple of fewer items than it says", good, "\x0a\x02\x01", 1, INCOMPATIBLE},
        {"no string table", "", "", 0, INCOMPATIBLE},
    };
    for (const entry_case_t &c : cases) {
        bytes_t b;
        size_t n_qstr = c.qstrs.empty() ? 0 : 2;
        b.header().uint(n_qstr).uint(c.n_obj).text(c.qstrs).text(c.objects).code(return_none_code());
        EXPECT_EQ(outcome(load(b.s)), c.outcome) << c.what;
    }
}

struct count_case_t {
    const char *what;
    std::string tail;  // after a good header and string table
};

// Counts and lengths the input does not hold end with "incompatible", from
// memory (length known) and from a reader (length unknown, so read as the
// bytes come): never a large allocation and MemoryError, never a long read.
TEST_F(OmbFile, DamagedCountsEndCleanly) {
    bytes_t prefix;
    prefix.header();
    const std::string tables = bytes_t().qstr_text("m.py").qstr_static(OM_QSTR__lt_module_gt_).s;
    const size_t huge = size_t{1} << 27;
    const count_case_t cases[] = {
        {"string table", bytes_t().uint(huge).uint(0).s},
        {"object table", bytes_t().uint(2).uint(huge).text(tables).s},
        {"str length", bytes_t().uint(2).uint(1).text(tables).byte(OM_PERSISTENT_OBJ_STR).uint(huge).text("ab").s},
        {"int length", bytes_t().uint(2).uint(1).text(tables).byte(OM_PERSISTENT_OBJ_INT).uint(huge).text("12").s},
        {"tuple count", bytes_t().uint(2).uint(1).text(tables).byte(OM_PERSISTENT_OBJ_TUPLE).uint(huge).byte(1).s},
        {"code length", bytes_t().uint(2).uint(0).text(tables).uint(huge << 3).text(return_none_code()).s},
        {"child count",
         bytes_t().uint(2).uint(0).text(tables).uint(return_none_code().size() << 3 | 4).text(return_none_code())
             .uint(huge).s},
        {"number of 36 bits", bytes_t().uint(2).uint(0).text(tables).text("\x81\x80\x80\x80\x80\x00").s},
    };
    for (const count_case_t &c : cases) {
        std::string file = prefix.s + c.tail;
        EXPECT_EQ(outcome(load(file)), INCOMPATIBLE) << c.what << " (memory)";
        EXPECT_EQ(outcome(load_stream(file)), INCOMPATIBLE) << c.what << " (reader)";
    }
}

// Every proper prefix of a real module's file is refused the same way.
TEST_F(OmbFile, EveryTruncationIsIncompatible) {
    std::string file = file_of(
        "def f(a, b=(1, 'two', 3.0), *c, **d):\n"
        "    try:\n"
        "        return [x for x in c if x]\n"
        "    finally:\n"
        "        print(b, 10**30, 'a long string constant')\n"
        "class K:\n"
        "    pass\n");
    ASSERT_TRUE(load(file).ok());
    for (size_t n = 0; n < file.size(); n++) {
        std::string cut = file.substr(0, n);
        ASSERT_EQ(outcome(load(cut)), INCOMPATIBLE) << "prefix of " << n << " bytes (memory)";
        ASSERT_EQ(outcome(load_stream(cut)), INCOMPATIBLE) << "prefix of " << n << " bytes (reader)";
    }
}

// The reader is closed exactly once, however loading ends.
TEST_F(OmbFile, ReaderClosedOnceWhateverHappens) {
    std::string good = file_of("x = [1, 2.5, 'text']\n");
    std::string bad_code = good;
    bad_code[bad_code.size() - 1] = char(0x00);  // the last opcode is no opcode
    const std::string files[] = {good, good.substr(0, good.size() / 2), bad_code, std::string("\x4f", 1)};
    for (const std::string &f : files) {
        int closes = -1;
        load_stream(f, &closes);
        EXPECT_EQ(closes, 1);
    }
}

// Nesting is followed without recursion: a constant nested 100000 tuples
// deep loads whatever the native stack.
TEST_F(OmbFile, DeeplyNestedTuplesLoad) {
    const size_t depth = 100000;
    bytes_t objs;
    for (size_t i = 0; i < depth; i++) {
        objs.byte(OM_PERSISTENT_OBJ_TUPLE).uint(1);
    }
    objs.byte(OM_PERSISTENT_OBJ_NONE);
    loaded_t l = load(file_with_objects(objs.s, 1));
    ASSERT_TRUE(l.ok()) << outcome(l);
    om_obj_t o = l.cm.context->constants.obj_table[0];
    size_t seen = 0;
    while (om_obj_is_type(o, &om_type_tuple)) {
        o = om_obj_to_ptr<om_obj_tuple_t>(o)->items[0];
        seen++;
    }
    EXPECT_EQ(seen, depth);
    EXPECT_EQ(o, OM_NONE);
}

// The reader of a named file raises what the filesystem raises.
TEST_F(OmbFile, FileReaderErrorsPassThrough) {
    om_compiled_module_t cm = {};
    cm.context = om_module_context_new(OM_STATE_THREAD(dict_globals));
    om_obj_t exc = raised_by([&] { om_raw_code_load_file(qstr_from_str("/nowhere/x.omb"), &cm); });
    ASSERT_NE(exc, OM_NO_OBJ);
    EXPECT_TRUE(om_obj_exception_match(exc, &om_type_OSError)) << exception_text(exc);
}

// Floats travel as texts that read back to the same bits, including those
// whose shortest form is not enough.
TEST_F(OmbFile, FloatTextsReadBackExactly) {
    uint32_t seed = 12345;
    for (int i = 0; i < 2000; i++) {
        seed = seed * 1103515245u + 12345u;
        uint32_t bits = seed ^ (seed >> 13);
        om_float_t f;
        memcpy(&f, &bits, sizeof f);
        om_obj_t o = om_obj_new_float(f);
        std::string text;
        ASSERT_TRUE(omb_write::float_text(om_obj_float_get(o), false, &text)) << bits;
        om_obj_t back = om_parse_num_decimal(text.data(), text.size(), false, false, nullptr);
        ASSERT_EQ(om_obj_word(back), om_obj_word(o)) << text;
    }
}

}  // namespace
