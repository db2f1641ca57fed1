#!/usr/bin/env python3
"""tests/tools/gen_grammar_test.py: tools/gen_grammar.py from the outside.

- the real grammar: the rule numbers, action bytes, argument encoding and the
  256-offset split of the emitted tables; identical output under different
  hash seeds, and no rewrite when nothing changed;
- grammar files the generator must refuse: numbering, names, argument counts
  and kinds, and offsets that do not fit their byte.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import unittest

ARGS = None


def grammar_path():
    return os.path.join(ARGS.source, 'tools', 'grammar.txt')


def run_generator(grammar, out, seed='0'):
    env = dict(os.environ, PYTHONHASHSEED=seed)
    return subprocess.run([sys.executable, os.path.join(ARGS.source, 'tools', 'gen_grammar.py'),
                           '--grammar', grammar, '--out', out], capture_output=True, text=True, env=env)


def read(path):
    with open(path, encoding='utf-8') as f:
        return f.read()


def table(text, name):
    """The entries of a generated C++ array, comments dropped."""
    m = re.search(r'%s\[\d+\] = \{(.*?)\n\};' % name, text, re.S)
    body = re.sub(r'//[^\n]*', '', m.group(1))
    return [e.strip() for e in body.split(',') if e.strip()]


class RealGrammar(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        r = run_generator(grammar_path(), cls.tmp.name)
        assert r.returncode == 0, r.stderr
        cls.rules_h = read(os.path.join(cls.tmp.name, 'grammar_rules.h'))
        cls.tables_h = read(os.path.join(cls.tmp.name, 'grammar_tables.h'))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_rule_numbers(self):
        numbers = dict(re.findall(r'OM_RULE_(\w+) = (\d+),', self.rules_h))
        self.assertEqual(len(numbers), 176)
        for name, num in [('file_input', 0), ('funcdef', 3), ('yield_expr', 57), ('const_object', 58),
                          ('generic_colon_test', 59), ('import_as_names_paren', 100), ('yield_arg_from', 175)]:
            self.assertEqual(numbers[name], str(num), name)
        self.assertIn('OM_RULE_NUM_COMPILED = 58;', self.rules_h)

    def test_action_bytes(self):
        act = table(self.tables_h, 'rule_act_table')
        self.assertEqual(len(act), 176)
        for rule, byte in [(0, 0x61),     # and_ident(1)
                           (1, 0x32),     # one_or_more
                           (3, 0xa8),     # and_blank(8)
                           (5, 0x22),     # and(2)
                           (30, 0x31),    # list
                           (54, 0x33),    # list_with_end
                           (58, 0x00),    # special
                           (144, 0x1c)]:  # or(12)
            self.assertEqual(int(act[rule], 16), byte, rule)

    def test_arguments_and_offsets(self):
        args = table(self.tables_h, 'rule_arg_combined_table')
        offsets = [int(o) for o in table(self.tables_h, 'rule_arg_offset_table')]
        self.assertEqual(len(args), 452)
        self.assertEqual(offsets[99], 253)
        self.assertEqual(offsets[100], 0)  # 256 is added from rule 100 on
        funcdef = args[offsets[3]:offsets[3] + 8]
        self.assertEqual(funcdef, ['tok(OM_TOKEN_KW_DEF)', 'tok(OM_TOKEN_NAME)', 'tok(OM_TOKEN_DEL_PAREN_OPEN)',
                                   'opt(OM_RULE_typedargslist)', 'tok(OM_TOKEN_DEL_PAREN_CLOSE)',
                                   'opt(OM_RULE_funcdefrettype)', 'tok(OM_TOKEN_DEL_COLON)', 'rule(OM_RULE_suite)'])
        self.assertEqual(args[256 + offsets[175]:], ['tok(OM_TOKEN_KW_FROM)', 'rule(OM_RULE_test)'])

    def test_deterministic_and_rewritten_only_on_change(self):
        with tempfile.TemporaryDirectory() as a, tempfile.TemporaryDirectory() as b:
            self.assertEqual(run_generator(grammar_path(), a, seed='1').returncode, 0)
            self.assertEqual(run_generator(grammar_path(), b, seed='2').returncode, 0)
            for name in ('grammar_rules.h', 'grammar_tables.h'):
                self.assertEqual(read(os.path.join(a, name)), read(os.path.join(b, name)))
            path = os.path.join(a, 'grammar_tables.h')
            os.utime(path, (1, 1))
            self.assertEqual(run_generator(grammar_path(), a).returncode, 0)
            self.assertEqual(os.stat(path).st_mtime, 1)


# A valid grammar in the generator's form, then edits it must refuse.
def real_lines():
    return [l for l in read(grammar_path()).splitlines() if l and not l.startswith('#')]


def replace(lines, num, text):
    return [text if l.startswith('%d ' % num) else l for l in lines]


BAD_GRAMMARS = [
    ('numbering gap', lambda ls: ls[:10] + ls[11:], 'numbered'),
    ('duplicate name', lambda ls: replace(ls, 9, '9 pass_stmt: and(1) KW_BREAK'), 'defined twice'),
    ('unknown rule', lambda ls: replace(ls, 12, '12 yield_stmt: and(1) yield_expression'), 'unknown rule'),
    ('count mismatch', lambda ls: replace(ls, 12, '12 yield_stmt: and(2) yield_expr'), 'says 2 arguments'),
    ('optional in an or rule', lambda ls: replace(ls, 62, '62 file_input_3: or(2) NEWLINE [stmt]'),
     'outside an and rule'),
    ('optional token', lambda ls: replace(ls, 13, '13 raise_stmt: and(2) [KW_RAISE] raise_stmt_arg'),
     'cannot be optional'),
    ('list with three arguments', lambda ls: replace(ls, 30, '30 or_test: list and_test KW_OR KW_OR'),
     'takes 2 arguments'),
    ('unknown kind', lambda ls: replace(ls, 8, '8 pass_stmt: seq(1) KW_PASS'), 'unknown rule kind'),
    ('no const_object', lambda ls: replace(ls, 58, '58 const_object: and(1) NEWLINE'), 'const_object'),
    ('offset past its byte', lambda ls: replace(ls, 8, '8 pass_stmt: and(15) ' + ' '.join(['KW_PASS'] * 15)),
     'does not fit'),
]


class BadGrammars(unittest.TestCase):
    def test_refused(self):
        for name, edit, message in BAD_GRAMMARS:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                path = os.path.join(tmp, 'grammar.txt')
                with open(path, 'w', encoding='utf-8') as f:
                    f.write('\n'.join(edit(real_lines())) + '\n')
                r = run_generator(path, os.path.join(tmp, 'out'))
                self.assertNotEqual(r.returncode, 0)
                self.assertIn(message, r.stderr)
                self.assertFalse(os.path.exists(os.path.join(tmp, 'out', 'grammar_tables.h')))


def main():
    global ARGS
    ap = argparse.ArgumentParser()
    ap.add_argument('--source', required=True)
    ARGS, rest = ap.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == '__main__':
    main()
