// tests/unit/parse_tree.cpp: the shape of parse trees: rules that stand for
// their only child, parentheses, constant folding with the runtime's own
// operators, constant tuples, const() declarations, dropped doc strings and
// the three input kinds.
#include <gtest/gtest.h>

#include <string>

#include "interpreter_heap.h"
#include "parse_run.h"
#include "py/gc.h"
#include "py/objmodule.h"

// Parses short sources through parse_run and compares the text form of each tree with an expected
// string, so a change in node kind, source line or constant value shows up as a text difference. A
// table feeds one parameterised test for the plain shapes, and separate tests cover errno lookups,
// limits on folding, chunk boundaries, collections during a parse, deep nesting and the node
// helpers. The fixtures differ in the heap size they ask for. A test that calls parse_run::parse
// owns the tree and clears it after its last look at the nodes, while parse_run::tree clears its
// own and hands back only text.
[[gnu::weak]] extern const om_obj_module_t om_module_errno;

namespace {

struct tree_case_t {
    const char *name;
    om_parse_input_kind_t kind;
    const char *src;
    const char *tree;
};

constexpr om_parse_input_kind_t FILE_IN = OM_PARSE_FILE_INPUT;
constexpr om_parse_input_kind_t SINGLE_IN = OM_PARSE_SINGLE_INPUT;
constexpr om_parse_input_kind_t EVAL_IN = OM_PARSE_EVAL_INPUT;

// Some rows need arithmetic to check. (1 << 4 | 3) ^ 6 & 7 is 19 ^ 6, since & binds tighter than
// ^, and gives 21. -7 // 2 rounds down to -4, which leaves a remainder of 1. In y or 0 or 1 or z
// the 0 is dropped, and the true 1 ends the chain, so z goes too. 1 + y + 2 keeps all its operands
// because one of them is not constant. A ten-character string is still a str leaf, and an
// eleven-character one becomes a const object.
const tree_case_t tree_cases[] = {
    // Parentheses and tuples.
    {"parens_around_one_value_vanish", FILE_IN, "x = (1)", "expr_stmt #1\n  id x\n  int 1\n"},
    {"empty_parens_stay", FILE_IN, "x = ()", "expr_stmt #1\n  id x\n  atom_paren #1\n    null\n"},
    {"const_tuple_in_parens", FILE_IN, "x = (1, 2, 'a')", "expr_stmt #1\n  id x\n  const (1, 2, 'a')\n"},
    {"const_tuple_of_two_in_parens", FILE_IN, "x = (1, 2)", "expr_stmt #1\n  id x\n  const (1, 2)\n"},
    {"const_tuple_of_one", FILE_IN, "x = (1,)", "expr_stmt #1\n  id x\n  const (1,)\n"},
    {"const_tuple_bare", FILE_IN, "x = 1, 2", "expr_stmt #1\n  id x\n  const (1, 2)\n"},
    {"const_tuple_nested", FILE_IN, "x = ((1, 2), (), None)", "expr_stmt #1\n  id x\n  const ((1, 2), (), None)\n"},
    {"const_tuple_returned", FILE_IN, "def f():\n    return 1, 2\n",
     "funcdef #1\n  id f\n  null\n  null\n  return_stmt #2\n    const (1, 2)\n  null\n"},
    {"tuple_with_a_name", FILE_IN, "x = (1, 2, b)",
     "expr_stmt #1\n  id x\n  atom_paren #1\n    testlist_comp #1\n      int 1\n      int 2\n      id b\n"},
    {"tuple_of_two_with_a_name", FILE_IN, "x = (a, 2)",
     "expr_stmt #1\n  id x\n  atom_paren #1\n    testlist_comp #1\n      id a\n      int 2\n"},
    {"list_display_stays", FILE_IN, "x = [1, 2]",
     "expr_stmt #1\n  id x\n  atom_bracket #1\n    testlist_comp #1\n      int 1\n      int 2\n"},
    {"subscript_tuple", FILE_IN, "x = d[1, 2]",
     "expr_stmt #1\n  id x\n  atom_expr_normal #1\n    id d\n    trailer_bracket #1\n      const (1, 2)\n"},
    {"generator_keeps_parens", FILE_IN, "g = (x for x in y)",
     "expr_stmt #1\n  id g\n  atom_paren #1\n    testlist_comp #1\n      id x\n      comp_for #1\n"
     "        id x\n        id y\n        null\n        null\n"},

    // Folding.
    {"fold_arithmetic", FILE_IN, "x = 1 + 2 * 3", "expr_stmt #1\n  id x\n  int 7\n"},
    {"fold_shift_and_bits", FILE_IN, "x = (1 << 4 | 3) ^ 6 & 7", "expr_stmt #1\n  id x\n  int 21\n"},
    {"fold_unary", FILE_IN, "x = -1, ~5, +3", "expr_stmt #1\n  id x\n  const (-1, -6, 3)\n"},
    {"fold_floor_and_modulo", FILE_IN, "x = -7 // 2, -7 % 2", "expr_stmt #1\n  id x\n  const (-4, 1)\n"},
    {"fold_big_power", FILE_IN, "x = 2 ** 100",
     "expr_stmt #1\n  id x\n  const 1267650600228229401496703205376\n"},
    {"fold_float", FILE_IN, "x = 1.5 * 2", "expr_stmt #1\n  id x\n  const 3.0\n"},
    {"fold_negative_power_to_float", FILE_IN, "x = 2 ** -1", "expr_stmt #1\n  id x\n  const 0.5\n"},
    {"no_fold_of_division_by_zero", FILE_IN, "x = 1 / 0",
     "expr_stmt #1\n  id x\n  term #1\n    int 1\n    tok OP_SLASH\n    int 0\n"},
    {"no_partial_fold", FILE_IN, "x = 1 + y + 2",
     "expr_stmt #1\n  id x\n  arith_expr #1\n    int 1\n    tok OP_PLUS\n    id y\n    tok OP_PLUS\n    int 2\n"},
    {"no_fold_of_invert_on_float", FILE_IN, "x = ~1.5",
     "expr_stmt #1\n  id x\n  factor_2 #1\n    tok OP_TILDE\n    const 1.5\n"},
    {"no_fold_of_strings", FILE_IN, "x = 'a' * 3",
     "expr_stmt #1\n  id x\n  term #1\n    str 'a'\n    tok OP_STAR\n    int 3\n"},
    {"or_stops_at_true", FILE_IN, "x = True or f()", "expr_stmt #1\n  id x\n  tok KW_TRUE\n"},
    {"and_keeps_unknown_operand", FILE_IN, "x = f() and False",
     "expr_stmt #1\n  id x\n  and_test #1\n    atom_expr_normal #1\n      id f\n      trailer_paren #1\n"
     "        null\n    tok KW_FALSE\n"},
    {"or_drops_false_operands", FILE_IN, "x = 0 or '' or y", "expr_stmt #1\n  id x\n  id y\n"},
    {"or_keeps_last_operand", FILE_IN, "x = y or 0 or 1 or z",
     "expr_stmt #1\n  id x\n  or_test #1\n    id y\n    int 1\n"},
    {"not_of_constant", FILE_IN, "x = not 0, not 'a'", "expr_stmt #1\n  id x\n  const (True, False)\n"},

    // const() declarations.
    {"const_value_replaces_name", FILE_IN, "X = const(10)\ny = X + 1",
     "file_input_2 #1\n  expr_stmt #1\n    id X\n    int 10\n  expr_stmt #2\n    id y\n    int 11\n"},
    {"private_const_makes_no_variable", FILE_IN, "_Y = const(2)\ny = _Y",
     "file_input_2 #1\n  pass_stmt #1\n  expr_stmt #2\n    id y\n    int 2\n"},
    {"const_of_folded_value", FILE_IN, "X = const(1 << 3)\ny = X", "file_input_2 #1\n  expr_stmt #1\n    id X\n"
                                                                   "    int 8\n  expr_stmt #2\n    id y\n    int 8\n"},
    {"const_not_substituted_in_attribute", FILE_IN, "X = const(1)\ny = a.X",
     "file_input_2 #1\n  expr_stmt #1\n    id X\n    int 1\n  expr_stmt #2\n    id y\n    atom_expr_normal #2\n"
     "      id a\n      trailer_period #2\n        id X\n"},

    // Strings and other constants.
    {"short_string_is_interned", FILE_IN, "x = 'abcdefghij'", "expr_stmt #1\n  id x\n  str 'abcdefghij'\n"},
    {"long_string_is_an_object", FILE_IN, "x = 'abcdefghijk'", "expr_stmt #1\n  id x\n  const 'abcdefghijk'\n"},
    {"bytes_are_objects", FILE_IN, "x = b'ab'", "expr_stmt #1\n  id x\n  const b'ab'\n"},
    {"fstring_call", FILE_IN, "x = f'{a}!'",
     "expr_stmt #1\n  id x\n  atom_expr_normal #1\n    str '{}!'\n    atom_expr_trailers #1\n"
     "      trailer_period #1\n        id format\n      trailer_paren #1\n        arglist #1\n          id a\n"},

    // Statements and input kinds.
    {"doc_string_dropped", FILE_IN, "'doc'\nx", "file_input_2 #1\n  pass_stmt #1\n  expr_stmt #2\n    id x\n    null\n"},
    {"long_doc_string_dropped", FILE_IN, "'a long doc string'", "pass_stmt #1\n"},
    {"lone_constants_dropped", FILE_IN, "1\n...\nNone", "file_input_2 #1\n  pass_stmt #1\n  pass_stmt #2\n  pass_stmt #3\n"},
    {"single_input_keeps_constant", SINGLE_IN, "'doc'\n", "expr_stmt #1\n  str 'doc'\n  null\n"},
    {"single_input_blank_line", SINGLE_IN, "\n", "tok NEWLINE\n"},
    {"empty_file", FILE_IN, "", "null\n"},
    {"eval_input", EVAL_IN, "a + 1", "eval_input #1\n  arith_expr #1\n    id a\n    tok OP_PLUS\n    int 1\n  eval_input_2 #1\n"},
    {"blank_slots_of_scopes", FILE_IN, "class C:\n    f = lambda: 0\n",
     "classdef #1\n  id C\n  null\n  expr_stmt #2\n    id f\n    lambdef #2\n      null\n      int 0\n      null\n  null\n"},
    {"statements_and_lines", FILE_IN, "if a:\n    b = 1\nelif c:\n    pass\nelse:\n    d\n",
     "if_stmt #1\n  id a\n  expr_stmt #2\n    id b\n    int 1\n  if_stmt_elif #3\n    id c\n    pass_stmt #4\n"
     "  expr_stmt #6\n    id d\n    null\n"},
    {"chained_and_augmented_assignment", FILE_IN, "a = b = 1\na += 2",
     "file_input_2 #1\n  expr_stmt #1\n    id a\n    expr_stmt_assign_list #1\n      id b\n      int 1\n"
     "  expr_stmt #2\n    id a\n    expr_stmt_augassign #2\n      tok DEL_PLUS_EQUAL\n      int 2\n"},
};

// Parsing makes strings, big integers and tuples as interpreter objects, so the heap of the base
// class has to be up before a row is parsed.
class ParseTree : public InterpreterHeap, public ::testing::WithParamInterface<tree_case_t> {};

TEST_P(ParseTree, Shape) {
    const tree_case_t &c = GetParam();
    // An exception comes back as text beginning with raise, so a row that fails to parse is
    // reported as a mismatch that shows the error and its line.
    EXPECT_EQ(parse_run::tree(c.src, c.kind), c.tree);
}

// The row name becomes the end of the test name, so googletest needs it to be unique in the table
// and made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Cases, ParseTree, ::testing::ValuesIn(tree_cases),
                         [](const ::testing::TestParamInfo<tree_case_t> &info) { return info.param.name; });

// For tests that bring their own sources and need no special heap size.
class Parse : public InterpreterHeap {};

// errno.ENOENT folds to its number, like any int attribute of the errno
// module; other attributes and other modules stay lookups.
TEST_F(Parse, ErrnoConstantsFold) {
    // A weak symbol that nothing defines has a null address, so this tells at run time whether the
    // module was linked in. It has to come before the checks, because without the module the name
    // would have nothing to fold to.
    if (&om_module_errno == nullptr) {
        GTEST_SKIP() << "no errno module in this build";
    }
    EXPECT_EQ(parse_run::tree("x = errno.ENOENT"), "expr_stmt #1\n  id x\n  int 2\n");
    EXPECT_EQ(parse_run::tree("x = errno.errorcode"),
              "expr_stmt #1\n  id x\n  atom_expr_normal #1\n    id errno\n    trailer_period #1\n"
              "      id errorcode\n");
    // The attribute name is the same as in the first check, so this fails if folding looks at the
    // attribute without looking at the module name.
    EXPECT_EQ(parse_run::tree("x = os.ENOENT"),
              "expr_stmt #1\n  id x\n  atom_expr_normal #1\n    id os\n    trailer_period #1\n      id ENOENT\n");
}

// Constants that would take unbounded work to build are left to run time,
// where the work can be interrupted; the tree keeps the operator.
TEST_F(Parse, HugeConstantsAreNotFolded) {
    // Power groups from the right, so 10 ** 9 folds first to 1000000000 and only the outer power
    // is left. A power node holds just its two operands, whereas the shift below also keeps its
    // operator token.
    EXPECT_EQ(parse_run::tree("x = 2 ** 10 ** 9"),
              "expr_stmt #1\n  id x\n  power #1\n    int 2\n    int 1000000000\n");
    EXPECT_EQ(parse_run::tree("x = 1 << 10 ** 9"),
              "expr_stmt #1\n  id x\n  shift_expr #1\n    int 1\n    tok OP_DBL_LESS\n    int 1000000000\n");
    // The inner power folds here as well, but 10000000000 is too large for a small int, so it
    // prints as a const object and not as an int leaf.
    EXPECT_EQ(parse_run::tree("x = 10 ** 10 ** 10"),
              "expr_stmt #1\n  id x\n  power #1\n    int 10\n    const 10000000000\n");
    // Each 2 ** 1000 is small enough to fold on its own. Their product would be 2 ** 2000, and
    // that step is left to run time, so the limit also applies to multiplication of operands that
    // were themselves folded.
    std::string product = parse_run::tree("x = 2 ** 1000 * 2 ** 1000");
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test. It spares the test from spelling out all 302 digits of the operand.
    EXPECT_EQ(product.rfind("expr_stmt #1\n  id x\n  term #1\n    const 107150860718626732094842504906", 0), 0u)
        << product;
    // Small ones still fold, and 1 or 0 to any power stays small.
    EXPECT_EQ(parse_run::tree("x = 1 << 1000 >> 1000, 1 ** 10 ** 9, 0 ** 10 ** 9"),
              "expr_stmt #1\n  id x\n  const (1, 1, 0)\n");
}

// A constant tuple gives its children's node bytes back to the chunk only
// when they are the chunk's last bytes. Long strings are heap objects made
// between the children, so the chunk often cannot grow in place and children
// end up in different chunks; the rest of the tree must survive that.
TEST_F(Parse, ConstantTuplesAcrossChunks) {
    std::string src, expect = "file_input_2 #1\n";
    for (int i = 1; i <= 200; i += 2) {
        std::string n = std::to_string(i);
        std::string s1 = "'long string " + n + "'", s2 = "'and another " + n + "'";
        // The name b keeps the list from becoming a constant, so its nodes stay in the chunks
        // between the tuples that fold away. For i = 1 the lines are a = [b, 1] and x = (1.5,
        // 'long string 1', ('and another 1', 2.5), 3.5). Both strings are over ten characters,
        // which makes them objects and not interned leaves.
        src += "a = [b, " + n + "]\nx = (1.5, " + s1 + ", (" + s2 + ", 2.5), 3.5)\n";
        expect += "  expr_stmt #" + n + "\n    id a\n    atom_bracket #" + n + "\n      testlist_comp #" + n +
                  "\n        id b\n        int " + n + "\n";
        // The tuple statement is on the second line of the pair, so its number is one higher than
        // that of the list.
        std::string m = std::to_string(i + 1);
        expect += "  expr_stmt #" + m + "\n    id x\n    const (1.5, " + s1 + ", (" + s2 + ", 2.5), 3.5)\n";
    }
    om_parse_tree_t tree;
    // An empty type means nothing was raised. The test stops here otherwise, since a failed parse
    // leaves a null root and no chunks to walk.
    ASSERT_EQ(parse_run::parse(src, OM_PARSE_FILE_INPUT, &tree).type, "");
    size_t chunks = 0;
    for (om_parse_chunk_t *c = tree.chunk; c != nullptr; c = c->union_.next) {
        chunks++;
    }
    // This guards the premise of the test: if everything fitted in one chunk, the comparison below
    // could pass without a tuple ever crossing a boundary.
    EXPECT_GE(chunks, 2u);
    EXPECT_EQ(parse_dump::tree(tree.root), expect);
    om_parse_tree_clear(&tree);
    // Clearing also resets the head pointer, so the structure no longer refers to chunks it has
    // given up.
    EXPECT_EQ(tree.chunk, nullptr);
}

class ParseSmallHeap : public InterpreterHeap {
protected:
    // 1u << 20 is 1048576, which has to hold the source's whole tree and its constants at once.
    ParseSmallHeap() : InterpreterHeap(1u << 20) {}
};

// Every node, interned name and constant object of a tree stays reachable
// while the tree is built and afterwards: the same source parsed with a
// collection before every allocation gives the same tree, and the tree is
// still whole after one more collection.
TEST_F(ParseSmallHeap, TreeSurvivesCollections) {
    // The statements mix the kinds of constant a parse creates: a doc string, a const() value,
    // nested tuples, bytes, and an f-string joined to a plain string whose braces are ordinary
    // text. Collections therefore fall between many different steps of building.
    std::string src =
        "'''A module doc string long enough to be an object.'''\n"
        "import os, sys as system\n"
        "LIMIT = const(1 << 10)\n"
        "class Shape(Base, metaclass=Meta):\n"
        "    names = ('a rather long name', 'another long name', 2.5, -3, (None, ...))\n"
        "    def area(self, w=LIMIT, *args, scale: float = 1.5, **kw) -> float:\n"
        "        s = f'{self.name!r:>10} has {w * scale}' 'and a plain {part}'\n"
        "        table = {k: v for k, v in kw.items() if k not in self.names}\n"
        "        try:\n"
        "            return [x ** 2 for x in args if x] or (lambda y=b'bytes': y)()\n"
        "        except (KeyError, ValueError) as e:\n"
        "            raise RuntimeError('failed with ' + str(e)) from e\n"
        "        finally:\n"
        "            del table[0], s\n";
    for (int i = 0; i < 20; i++) {
        std::string n = std::to_string(i);
        // The exponent is the digit 4 followed by n, so n = 3 gives 2 ** 43 and n = 12 gives 2 **
        // 412. Even the smallest, 2 ** 40, is past the small-int range, so each line adds an
        // integer object to its string and bytes.
        src += "value_" + n + " = ('string constant number " + n + "', 2 ** 4" + n + ", [b'" + n + "'])\n";
    }
    // This first parse runs without forced collections and serves as the reference for both
    // comparisons below.
    std::string expect = parse_run::tree(src);
    // A source that failed to parse would give an error text here, and the later comparisons would
    // no longer be about trees.
    ASSERT_EQ(expect.rfind("file_input_2", 0), 0u) << expect;

    gc_set_stress(true);
    om_parse_tree_t tree;
    parse_run::raised_t r = parse_run::parse(src, OM_PARSE_FILE_INPUT, &tree);
    // Stress is switched off before any assertion, because a failing ASSERT returns at once and
    // would leave it on. A raise cannot skip this line, since parse_run::parse catches it and
    // returns a description.
    gc_set_stress(false);
    ASSERT_EQ(r.type, "");
    EXPECT_EQ(parse_dump::tree(tree.root), expect);
    gc_collect();
    EXPECT_EQ(parse_dump::tree(tree.root), expect);
    om_parse_tree_clear(&tree);
}

class ParseLargeHeap : public InterpreterHeap {
protected:
    // 96u << 20 is 100663296. The parser's record of 100000 open brackets has to fit in it along
    // with the finished tree.
    ParseLargeHeap() : InterpreterHeap(96u << 20) {}
};

// Nesting is limited by memory, not by the native stack.
TEST_F(ParseLargeHeap, DeepNesting) {
    const size_t depth = 100000;
    // Parentheses around one value leave no node, so all the levels reduce to a single int and the
    // dump stays three lines long.
    EXPECT_EQ(parse_run::tree("x = " + std::string(depth, '(') + "1" + std::string(depth, ')')),
              "expr_stmt #1\n  id x\n  int 1\n");
    om_parse_tree_t tree;
    // Square brackets do leave a node each, so this tree really is 100000 levels deep. Its dump
    // would need about ten thousand million spaces of indentation, so the levels are counted in a
    // loop.
    std::string src = "x = " + std::string(depth, '[') + std::string(depth, ']');
    ASSERT_EQ(parse_run::parse(src, OM_PARSE_FILE_INPUT, &tree).type, "");
    size_t levels = 0;
    // With a single statement the root is the expr_stmt itself, without a file_input_2 around it.
    // Slot 0 holds the name x and slot 1 the value.
    om_parse_node_t pn = om_parse_node_struct(tree.root)->nodes[1];
    while (om_parse_node_is_struct_kind(pn, OM_RULE_atom_bracket)) {
        levels++;
        // Slot 0 of a list node is its content. The innermost list has a null there, which ends
        // the loop after that list was counted, so [[]] would give 2.
        pn = om_parse_node_struct(pn)->nodes[0];
    }
    EXPECT_EQ(levels, depth);
    om_parse_tree_clear(&tree);
}

// The helpers the compiler uses.
TEST_F(Parse, NodeHelpers) {
    om_parse_tree_t tree;
    ASSERT_EQ(parse_run::parse("f(a, b, c)\ng(a)\nh()\n", OM_PARSE_FILE_INPUT, &tree).type, "");
    om_parse_node_t *stmts;
    // The list is handed out as a pointer to the statement nodes, so stmts is used only until the
    // tree is cleared.
    ASSERT_EQ(om_parse_node_extract_list(&tree.root, OM_RULE_file_input_2, &stmts), 3u);
    size_t expect[] = {3, 1, 0};
    for (size_t i = 0; i < 3; i++) {
        om_parse_node_t call = om_parse_node_struct(stmts[i])->nodes[0];
        // Slot 1 of the call is its parenthesised trailer, and slot 0 of that is the argument
        // part: an arglist for f(a, b, c), the bare id for g(a) and null for h(). The helper has
        // to turn these three forms into the counts 3, 1 and 0.
        om_parse_node_t args = om_parse_node_struct(om_parse_node_struct(call)->nodes[1])->nodes[0];
        om_parse_node_t *items;
        EXPECT_EQ(om_parse_node_extract_list(&args, OM_RULE_arglist, &items), expect[i]);
        if (expect[i] == 1) {
            EXPECT_EQ(items, &args);  // a single item is the node itself
        }
    }
    om_parse_tree_clear(&tree);

    om_obj_t o;
    // From here on the leaves are built by hand, so no tree is needed and there is nothing to
    // clear.
    EXPECT_TRUE(om_parse_node_get_int_maybe(om_parse_node_new_small_int(-5), &o));
    EXPECT_EQ(o, om_obj_new_small_int(-5));
    // A name is refused even though it might hold an integer at run time, since only its leaf kind
    // counts.
    EXPECT_FALSE(om_parse_node_get_int_maybe(om_parse_node_new_leaf(OM_PARSE_NODE_ID, qstr_from_str("x")), &o));
    om_parse_node_t tok_none = om_parse_node_new_leaf(OM_PARSE_NODE_TOKEN, OM_TOKEN_KW_NONE);
    EXPECT_TRUE(om_parse_node_is_const_false(tok_none));
    EXPECT_EQ(om_parse_node_convert_to_obj(tok_none), OM_NONE);
    om_parse_node_t empty_str = om_parse_node_new_leaf(OM_PARSE_NODE_STRING, OM_QSTR_);
    EXPECT_TRUE(om_parse_node_is_const_false(empty_str));
    EXPECT_FALSE(om_parse_node_is_const_true(empty_str));
    EXPECT_EQ(om_parse_node_convert_to_obj(empty_str), om_obj_new_qstr(OM_QSTR_));
    // Being a token is not enough to count as a constant: None above is one, an operator is not.
    EXPECT_FALSE(om_parse_node_is_const(om_parse_node_new_leaf(OM_PARSE_NODE_TOKEN, OM_TOKEN_OP_PLUS)));
}

}  // namespace
