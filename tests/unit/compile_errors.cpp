// Every compile error: its SyntaxError text, the line it is reported at, and
// the name of the scope it was found in (the traceback entry).
#include "compile_fixture.h"

namespace {

// Compiles small sources that are never executed and inspects the exception the compiler leaves
// behind. A table drives the failing cases: each row goes through compile, which returns the error
// instead of raising it, and then its text, line and traceback entry are compared. Two further
// tests check that compilation stops at the first error and that similar but valid sources give
// none.
class CompileErrors : public CompileTest {};

// `message` leaves out the "SyntaxError: " prefix, which the loop adds. `line` counts from 1, and
// `block` is the simple name of the innermost scope, such as "g" for a function nested in f.
struct error_case_t {
    const char *src;
    const char *message;
    size_t line;
    const char *block;
};

TEST_F(CompileErrors, MessagesLinesAndScopes) {
    const error_case_t cases[] = {
        {"x = 1\ndef f(*a, *b):\n    pass\n", "invalid syntax", 2, "f"},
        {"def f(**k, b):\n    pass\n", "invalid syntax", 1, "f"},
        {"f = lambda *a, *b: 0\n", "invalid syntax", 1, "<lambda>"},
        {"\ndef f(a, b, a):\n    pass\n", "argument name reused", 2, "f"},
        {"def f(a=1, b):\n    pass\n", "non-default argument follows default argument", 1, "<module>"},
        {"x = 1\nx = *a\n", "*x must be assignment target", 2, "<module>"},
        {"y = [*a, b]\n", "*x must be assignment target", 1, "<module>"},
        {"x = 1\n*a, *b = c\n", "multiple *x in assignment", 2, "<module>"},
        {"x = 1\nf() = 1\n", "can't assign to expression", 2, "<module>"},
        {"a + b = 1\n", "can't assign to expression", 1, "<module>"},
        {"x = 1\n() = 1\n", "can't assign to expression", 2, "<module>"},
        {"f() += 1\n", "can't assign to expression", 1, "<module>"},
        {"[x for x in y] = 1\n", "can't assign to expression", 1, "<module>"},
        {"x = 1\nif (a.b := 1):\n    pass\n", "can't assign to expression", 2, "<module>"},
        {"f(a.b := 1)\n", "can't assign to expression", 1, "<module>"},
        {"x = 1\ndel f()\n", "can't delete expression", 2, "<module>"},
        {"del (a, 1)\n", "can't delete expression", 1, "<module>"},
        {"def f():\n    x = 1\n    global x\n", "identifier redefined as global", 3, "f"},
        {"def f():\n    x = 1\n    def g():\n        x = 2\n        nonlocal x\n", "identifier redefined as nonlocal", 5, "g"},
        {"def f():\n    nonlocal q\n", "no binding for nonlocal found", 2, "f"},
        {"x = 1\nnonlocal x\n", "can't declare nonlocal in outer code", 2, "<module>"},
        {"x = 1\nbreak\n", "'break'/'continue' outside loop", 2, "<module>"},
        {"def f():\n    continue\n", "'break'/'continue' outside loop", 2, "f"},
        {"while x:\n    def f():\n        break\n", "'break'/'continue' outside loop", 3, "f"},
        {"x = 1\nreturn x\n", "'return' outside function", 2, "<module>"},
        {"class C:\n    return\n", "'return' outside function", 2, "C"},
        {"x = 1\nyield x\n", "'yield' outside function", 2, "<module>"},
        {"class C:\n    yield\n", "'yield' outside function", 2, "C"},
        {"def f():\n    return [(yield) for x in y]\n", "'yield' outside function", 2, "<listcomp>"},
        {"async def f():\n    yield from g()\n", "'yield from' inside async function", 2, "f"},
        {"x = 1\nawait x\n", "'await' outside function", 2, "<module>"},
        {"def f():\n    async for x in y:\n        pass\n", "async for/with outside async function", 2, "f"},
        {"async with a:\n    pass\n", "async for/with outside async function", 1, "<module>"},
        {"def f():\n    from m import *\n", "import * not at module level", 2, "f"},
        {"try:\n    pass\nexcept:\n    pass\nexcept E:\n    pass\n", "default 'except' must be last", 3, "<module>"},
        {"x = 1\n@ombrel.native\ndef f():\n    pass\n", "invalid ombrel decorator", 2, "<module>"},
        {"class C:\n    def f():\n        return super()\n", "super() can't find self", 3, "f"},
        {"def f(a):\n    def g():\n        super().m()\n", "super() can't find self", 3, "g"},
        {"x = 1\nf(**a, b)\n", "positional arg after **", 2, "<module>"},
        {"f(a=1, b)\n", "positional arg after keyword arg", 1, "<module>"},
        {"x = 1\nf(**a, *b)\n", "* arg after **", 2, "<module>"},
        {"f(a.b=1)\n", "LHS of keyword arg must be an id", 1, "<module>"},
        {"x = 1\ny = {1: 2, 3}\n", "expecting key:value for dict", 2, "<module>"},
        {"y = {1, 2: 3}\n", "expecting just a value for set", 1, "<module>"},
    };
    for (const error_case_t &c : cases) {
        // Adds the source text to any failure below, since the rows share the same checks.
        SCOPED_TRACE(c.src);
        compiled_t r = compile(c.src);
        // Ends the whole test, not just this row, because the checks below need an exception
        // object to read.
        ASSERT_NE(r.error, OM_NO_OBJ) << "compiled";
        EXPECT_EQ(message_of(r.error), std::string("SyntaxError: ") + c.message);
        EXPECT_EQ(line_of(r.error), c.line);
        size_t n;
        size_t *values;
        om_obj_exception_get_traceback(r.error, &n, &values);
        // Must hold before values is indexed. The traceback is a flat array with three values per
        // entry, so 3 means a single entry and values[0] to values[2] exist.
        ASSERT_EQ(n, 3u);  // exactly one entry: file, line, scope
        EXPECT_EQ(omb_dis::qstr_text(values[0]), "test.py");
        EXPECT_EQ(omb_dis::qstr_text(values[2]), c.block);
    }
}

TEST_F(CompileErrors, OnlyTheFirstErrorIsKept) {
    compiled_t r = compile("x = 1\nbreak\nreturn 2\n");
    ASSERT_NE(r.error, OM_NO_OBJ);
    EXPECT_EQ(message_of(r.error), "SyntaxError: 'break'/'continue' outside loop");
    EXPECT_EQ(line_of(r.error), 2u);
}

// Forms that look close to the errors above but are valid.
TEST_F(CompileErrors, ValidNeighbours) {
    // Many entries sit one step from a failing row: `f(k=1, *a)` is accepted while `f(**a, *b)` is
    // not, `[] = t` is accepted while `() = 1` is not, and a bare except is fine once it comes
    // last. Repeating global or nonlocal is allowed as long as the name was not assigned before
    // it.
    const char *valid[] = {
        "def f(a, b=1, *c, d, e=2, **g):\n    pass\n",
        "def f(*, k):\n    pass\n",
        "f(*a, k=1, **d)\n",
        "f(k=1, *a)\n",
        "[] = t\n",
        "del (a, b), [c]\n",
        "def f():\n    global x\n    global x\n",
        "def f():\n    x = 1\n    def g():\n        nonlocal x\n        nonlocal x\n",
        "class C:\n    def m(self):\n        return super()\n",
        "async def f():\n    async with a:\n        async for x in y:\n            pass\n",
        "try:\n    pass\nexcept E:\n    pass\nexcept:\n    pass\n",
        "@ombrel.bytecode\ndef f():\n    pass\n",
        "x = [y := 1]\n",
    };
    for (const char *src : valid) {
        compiled_t r = compile(src);
        // The streamed part is evaluated only when the check fails, so message_of is not called
        // with OM_NO_OBJ.
        EXPECT_EQ(r.error, OM_NO_OBJ) << src << message_of(r.error);
    }
}

}  // namespace
