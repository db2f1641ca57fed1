// Scope analysis as compiled code shows it: slot numbers of parameters and
// locals, which slots hold cells, the order of free variables (the leading
// hidden arguments) and the matching order of the cells a closure is made
// from, and which names go through the namespace, the globals or fast slots.
#include "compile_fixture.h"
#include "py/objfun.h"
#include "py/objgenerator.h"

namespace {

class Scopes : public CompileTest {};

struct scope_case_t {
    const char *what;
    const char *src;
    const char *path;
    std::vector<std::string> args;    // parameter names in slot order
    std::vector<unsigned> cells;      // cell slots
    std::vector<std::string> code;    // instructions, in this order
};

TEST_F(Scopes, SlotsCellsAndFreeVariables) {
    const scope_case_t cases[] = {
        {"*args after the keyword-only parameters, **kwargs last",
         "def f(a, *args, b, **kw):\n    return a, b, args, kw\n", "<module>/f", {"a", "b"}, {},
         {"LOAD_FAST_MULTI 0", "LOAD_FAST_MULTI 1", "LOAD_FAST_MULTI 2", "LOAD_FAST_MULTI 3"}},
        {"keyword-only parameters keep their names, not their order",
         "def f(a, *args, b, c, **kw):\n    return b, c, args\n", "<module>/f", {"a", "c", "b"}, {},
         {"LOAD_FAST_MULTI 2", "LOAD_FAST_MULTI 1", "LOAD_FAST_MULTI 3"}},
        {"a captured parameter keeps its slot and becomes a cell",
         "def f(a, b):\n    def g():\n        return b\n    return g\n", "<module>/f", {"a", "b"}, {1},
         {"LOAD_FAST_MULTI 1", "MAKE_CLOSURE child=0 n_closed=1"}},
        {"the inner function gets it as a leading hidden argument",
         "def f(a, b):\n    def g(c):\n        return b + c\n    return g\n", "<module>/f/g", {"*", "c"}, {},
         {"LOAD_DEREF 0", "LOAD_FAST_MULTI 1"}},
        {"cells that are not parameters come after all locals",
         "def f(p):\n    x = 1\n    y = 2\n    z = 3\n    return lambda: y\n", "<module>/f", {"p"}, {3},
         {"STORE_FAST_MULTI 1", "STORE_DEREF 3", "STORE_FAST_MULTI 2", "LOAD_FAST_MULTI 3"}},
        {"free variables are numbered in the parent's order",
         "def f():\n    a = 1\n    b = 2\n    def g():\n        return b, a\n    return g\n", "<module>/f/g",
         {"*", "*"}, {}, {"LOAD_DEREF 1", "LOAD_DEREF 0"}},
        {"and the closure is made from the cells in that order",
         "def f():\n    a = 1\n    b = 2\n    def g():\n        return b, a\n    return g\n", "<module>/f", {}, {1, 2},
         {"LOAD_FAST_MULTI 1", "LOAD_FAST_MULTI 2", "MAKE_CLOSURE child=0 n_closed=2"}},
        {"a middle scope passes a variable on without using it",
         "def f():\n    x = 1\n    def g():\n        def h():\n            return x\n        return h\n    return g\n",
         "<module>/f/g", {"*"}, {}, {"LOAD_FAST_MULTI 0", "MAKE_CLOSURE child=0 n_closed=1"}},
        {"free variables shift every other slot",
         "def f(a):\n    def g(p, q):\n        r = p\n        return a, r\n    return g\n", "<module>/f/g",
         {"*", "p", "q"}, {}, {"LOAD_FAST_MULTI 1", "STORE_FAST_MULTI 3", "LOAD_DEREF 0", "LOAD_FAST_MULTI 3"}},
        {"a name assigned in a class body lives in its namespace",
         "class C:\n    x = 1\n    y = x\n", "<module>/C", {}, {}, {"STORE_NAME x", "LOAD_NAME x", "STORE_NAME y"}},
        {"the same in a function is a fast local, and a read-only name is global",
         "def f():\n    x = 1\n    return x, y\n", "<module>/f", {}, {},
         {"STORE_FAST_MULTI 0", "LOAD_FAST_MULTI 0", "LOAD_GLOBAL y"}},
        {"global makes stores go to the globals",
         "def f():\n    global g\n    g = 1\n    del g\n", "<module>/f", {}, {}, {"STORE_GLOBAL g", "DELETE_GLOBAL g"}},
        {"nonlocal assigns the enclosing cell",
         "def f():\n    n = 0\n    def g():\n        nonlocal n\n        n = 5\n    return g\n", "<module>/f/g", {"*"},
         {}, {"STORE_DEREF 0"}},
        {"`x: T` alone makes x local",
         "def f():\n    x: int\n    return x\n", "<module>/f", {}, {}, {"LOAD_FAST_MULTI 0"}},
        {"the class keeps __class__ as a cell when a method needs it",
         "class C:\n    def m(self):\n        return super().m()\n", "<module>/C", {}, {0},
         {"LOAD_FAST_MULTI 0", "MAKE_CLOSURE child=0 n_closed=1", "LOAD_FAST_MULTI 0", "RETURN_VALUE"}},
        {"super() passes __class__ and the first parameter",
         "class C:\n    def m(self):\n        return super().m()\n", "<module>/C/m", {"*", "self"}, {},
         {"LOAD_GLOBAL super", "LOAD_DEREF 0", "LOAD_FAST_MULTI 1", "LOAD_SUPER_METHOD m"}},
        {"without a method that captures it, the class returns None",
         "class C:\n    def m(self):\n        pass\n", "<module>/C", {}, {}, {"LOAD_CONST_NONE", "RETURN_VALUE"}},
        {"a comprehension's argument is slot 0, its loop variable slot 1",
         "def f(y):\n    return [x for x in y]\n", "<module>/f/<listcomp>", {""}, {},
         {"LOAD_FAST_MULTI 0", "GET_ITER_STACK", "STORE_FAST_MULTI 1", "LOAD_FAST_MULTI 1"}},
        {"a comprehension closes over the function's variables",
         "def f(y, k):\n    return [x + k for x in y]\n", "<module>/f/<listcomp>", {"*", ""}, {},
         {"LOAD_FAST_MULTI 1", "STORE_FAST_MULTI 2", "LOAD_DEREF 0"}},
        {"the first iterable is evaluated outside the comprehension",
         "def f(y, k):\n    return [x + k for x in y]\n", "<module>/f", {"y", "k"}, {1},
         {"LOAD_FAST_MULTI 1", "MAKE_CLOSURE child=0 n_closed=1", "LOAD_FAST_MULTI 0", "CALL_FUNCTION n_pos=1 n_kw=0"}},
        {"an assignment expression in a comprehension binds in the function",
         "def f(y):\n    [(z := x) for x in y]\n    return z\n", "<module>/f", {"y"}, {1}, {"LOAD_DEREF 1"}},
        {"sixteen locals fit the one-byte forms, the seventeenth does not",
         "def f(a0,a1,a2,a3,a4,a5,a6,a7,a8,a9,a10,a11,a12,a13,a14,a15,a16):\n    return a15, a16\n", "<module>/f",
         {"a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9", "a10", "a11", "a12", "a13", "a14", "a15", "a16"},
         {}, {"LOAD_FAST_MULTI 15", "LOAD_FAST_N 16"}},
    };
    for (const scope_case_t &c : cases) {
        SCOPED_TRACE(c.what);
        compiled_t r = compile(c.src);
        ASSERT_EQ(r.error, OM_NO_OBJ) << message_of(r.error);
        function_t f = function(r, c.path);
        ASSERT_EQ(f.error, "");
        EXPECT_EQ(f.args, c.args);
        EXPECT_EQ(f.cells, c.cells);
        EXPECT_TRUE(has_in_order(f.code, c.code)) << join(f.code);
    }
}

TEST_F(Scopes, PreludeCountsAndFlags) {
    compiled_t r = compile(
        "def f(a, b=1, *c, d, e=2, **g):\n    pass\n"
        "def gen():\n    yield 1\n"
        "async def co():\n    pass\n"
        "def tries():\n    try:\n        try:\n            pass\n        finally:\n            pass\n    except E:\n        pass\n");
    ASSERT_EQ(r.error, OM_NO_OBJ) << message_of(r.error);
    function_t f = function(r, "<module>/f");
    EXPECT_EQ(f.prelude.sig.n_pos_args, 2u);
    EXPECT_EQ(f.prelude.sig.n_kwonly_args, 2u);
    EXPECT_EQ(f.prelude.sig.n_def_pos_args, 1u);
    EXPECT_EQ(f.prelude.sig.scope_flags, unsigned{SCOPE_FLAG_VARARGS | SCOPE_FLAG_VARKEYWORDS | SCOPE_FLAG_DEFKWARGS});
    EXPECT_EQ(f.prelude.sig.n_state, 7u);  // six parameters and the None returned
    EXPECT_EQ(function(r, "<module>/gen").prelude.sig.scope_flags, unsigned{SCOPE_FLAG_GENERATOR});
    EXPECT_EQ(function(r, "<module>/co").prelude.sig.scope_flags, unsigned{SCOPE_FLAG_GENERATOR | SCOPE_FLAG_ASYNC});
    EXPECT_EQ(function(r, "<module>/tries").prelude.sig.n_exc_stack, 2u);

    const om_raw_code_t *gen = find(r.rc, &r.context->constants, "<module>/gen");
    const om_raw_code_t *co = find(r.rc, &r.context->constants, "<module>/co");
    EXPECT_TRUE(gen->is_generator && !gen->is_async);
    EXPECT_TRUE(co->is_generator && co->is_async);
}

TEST_F(Scopes, FunctionObjectsFromRawCode) {
    compiled_t r = compile("def f():\n    pass\ndef gen():\n    yield\nasync def co():\n    pass\n");
    ASSERT_EQ(r.error, OM_NO_OBJ) << message_of(r.error);
    auto fun_of = [&](const char *path) {
        return om_make_function_from_proto_fun(find(r.rc, &r.context->constants, path), r.context, nullptr);
    };
    om_obj_t f = fun_of("<module>/f");
    EXPECT_EQ(om_obj_get_type(f), &om_type_fun_bc);
    EXPECT_EQ(om_obj_to_ptr<om_obj_fun_bc_t>(f)->bytecode, find(r.rc, &r.context->constants, "<module>/f")->fun_data);
    EXPECT_EQ(om_obj_to_ptr<om_obj_fun_bc_t>(f)->context, r.context);
    EXPECT_EQ(om_obj_get_type(fun_of("<module>/gen")), &om_type_gen_wrap);
    EXPECT_EQ(om_obj_get_type(fun_of("<module>/co")), &om_type_coro_wrap);

    // A closure: with bit 8 the defaults pair comes before the cells.
    om_obj_t cell = om_obj_new_cell(om_obj_new_small_int(5));
    om_obj_t args[3] = {OM_NO_OBJ, OM_NO_OBJ, cell};
    om_obj_t clo = om_make_closure_from_proto_fun(find(r.rc, &r.context->constants, "<module>/f"), r.context,
                                                  0x100 | 1, args);
    ASSERT_EQ(om_obj_get_type(clo), &om_type_closure);
    EXPECT_EQ(om_obj_to_ptr<om_obj_closure_t>(clo)->n_closed, 1u);
    EXPECT_EQ(om_obj_to_ptr<om_obj_closure_t>(clo)->closed[0], cell);
}

}  // namespace
