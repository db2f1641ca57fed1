// How classes, instances, super objects and instances of exception
// subclasses print with each print kind, including the forms that hold an
// address (which the Python test programs cannot compare).
#include <string>

#include <gtest/gtest.h>

#include "interp_fixture.h"
#include "py/lexer.h"
#include "py/parse.h"

namespace {

class ClassPrinting : public InterpTest {
protected:
    // Runs src in __main__ and answers the global `name`.
    om_obj_t run_and_get(const std::string &src, const char *name) {
        om_obj_t exc = raised_by([&] {
            om_lexer_t *lex = om_lexer_new_from_str_len(qstr_from_str("test.py"), src.data(), src.size(), 0);
            om_parse_compile_execute(lex, OM_PARSE_FILE_INPUT, &OM_STATE_VM(dict_main), &OM_STATE_VM(dict_main));
        });
        EXPECT_EQ(exc, OM_NO_OBJ) << (exc == OM_NO_OBJ ? "" : exception_text(exc));
        return om_load_global(qstr_from_str(name));
    }

    static std::string address_of(om_obj_t o) {
        char buf[16];
        snprintf(buf, sizeof(buf), "0x%08x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(o)));
        return buf;
    }
};

TEST_F(ClassPrinting, ClassesAndPlainInstances) {
    om_obj_t a = run_and_get("class Plain:\n    pass\na = Plain()\n", "a");
    om_obj_t cls = om_load_global(qstr_from_str("Plain"));
    EXPECT_EQ(printed(cls), "<class 'Plain'>");
    EXPECT_EQ(printed(cls, PRINT_REPR), "<class 'Plain'>");
    std::string expected = "<Plain object at " + address_of(a) + ">";
    EXPECT_EQ(printed(a), expected);
    EXPECT_EQ(printed(a, PRINT_REPR), expected);
}

TEST_F(ClassPrinting, StrFallsBackToRepr) {
    run_and_get(R"(
class Both:
    def __str__(self):
        return "S"
    def __repr__(self):
        return "R"
class ReprOnly:
    def __repr__(self):
        return "R only"
class StrOnly:
    def __str__(self):
        return 42
b = Both()
r = ReprOnly()
s = StrOnly()
)",
                "b");
    auto get = [](const char *name) { return om_load_global(qstr_from_str(name)); };
    EXPECT_EQ(printed(get("b")), "S");
    EXPECT_EQ(printed(get("b"), PRINT_REPR), "R");
    EXPECT_EQ(printed(get("r")), "R only");
    EXPECT_EQ(printed(get("r"), PRINT_REPR), "R only");
    // The method's result is printed as str, whatever it is.
    EXPECT_EQ(printed(get("s")), "42");
    EXPECT_EQ(printed(get("s"), PRINT_REPR).rfind("<StrOnly object at 0x", 0), 0u);
}

TEST_F(ClassPrinting, SuperObjects) {
    om_obj_t s = run_and_get("class A:\n    pass\nclass B(A):\n    pass\nb = B()\ns = super(B, b)\n", "s");
    om_obj_t b = om_load_global(qstr_from_str("b"));
    EXPECT_EQ(printed(s), "<super: <class 'B'>, <B object at " + address_of(b) + ">>");
}

TEST_F(ClassPrinting, ExceptionSubclassesPrintTheirOwnName) {
    om_obj_t e = run_and_get(R"(
class AppError(ValueError):
    pass
class Custom(Exception):
    def __repr__(self):
        return "Custom!"
e = AppError("bad", 2)
one = AppError("one")
c = Custom("x")
)",
                             "e");
    EXPECT_EQ(printed(e), "('bad', 2)");
    EXPECT_EQ(printed(e, PRINT_REPR), "AppError('bad', 2)");
    EXPECT_EQ(exception_text(e), "AppError: ('bad', 2)");
    EXPECT_EQ(exception_text(om_load_global(qstr_from_str("one"))), "AppError: one");
    // A __repr__ of the class replaces the native printer for every kind but str.
    om_obj_t c = om_load_global(qstr_from_str("c"));
    EXPECT_EQ(printed(c), "x");
    EXPECT_EQ(printed(c, PRINT_REPR), "Custom!");
}

}  // namespace
