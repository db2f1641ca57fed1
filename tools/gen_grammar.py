#!/usr/bin/env python3
"""Builds the parser's grammar tables from tools/grammar.txt.

Outputs (in --out), each rewritten only when its contents change:
  grammar_rules.h   the rule numbers, enum om_parse_rule_t (OM_RULE_<name>)
  grammar_tables.h  rule_act_table, rule_arg_combined_table,
                    rule_arg_offset_table and rule_name_table

Table encoding:
  rule_act_table[r]          bits 0-3 argument count (for a list: its form,
                             1 list, 2 one_or_more, 3 list_with_end), bits 4-5
                             kind (1 or, 2 and, 3 list), 0x40 ident, 0x80 blank
  rule_arg_combined_table[]  bits 12-15 argument kind (1 token, 2 rule,
                             3 optional rule), bits 0-11 token kind or rule
  rule_arg_offset_table[r]   index of rule r's first argument, less 256 for
                             rules 100 and up

The output is a pure function of the grammar file.
"""
import argparse
import os
import re
import sys

RULE_COMPILED = 58         # rules 0..57 have compile functions
CONST_OBJECT = 58          # the constant-object node
HIGH_OFFSET_RULE = 100     # from this rule on, offsets are stored less 256

KIND_OR, KIND_AND, KIND_LIST = 0x10, 0x20, 0x30
FLAG_IDENT, FLAG_BLANK = 0x40, 0x80
ARG_TOKEN, ARG_RULE, ARG_OPT_RULE = 1, 2, 3

KINDS = {
    'or': (KIND_OR, 0),
    'and': (KIND_AND, 0),
    'and_ident': (KIND_AND, FLAG_IDENT),
    'and_blank': (KIND_AND, FLAG_BLANK),
    'list': (KIND_LIST, 0),
    'one_or_more': (KIND_LIST, 0),
    'list_with_end': (KIND_LIST, 0),
    'special': (0, 0),
}
LIST_FORM = {'list': 1, 'one_or_more': 2, 'list_with_end': 3}
LIST_ARGS = {'list': 2, 'one_or_more': 1, 'list_with_end': 2}

LINE = re.compile(r'^(\d+) ([a-z_0-9]+): ([a-z_]+)(?:\((\d+)\))?((?: \S+)*)$')


class Rule:
    def __init__(self, num, name, kind, args, where):
        self.num, self.name, self.kind, self.args, self.where = num, name, kind, args, where


def fail(where, msg):
    sys.exit('%s: %s' % (where, msg))


def read_grammar(path):
    rules = []
    with open(path, encoding='utf-8') as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip()
            where = '%s:%d' % (path, n)
            if not line or line.startswith('#'):
                continue
            m = LINE.match(line)
            if not m:
                fail(where, 'cannot read rule: %s' % line)
            num, name, kind, count, args = m.groups()
            if kind not in KINDS:
                fail(where, 'unknown rule kind %s' % kind)
            args = args.split()
            if count is not None and int(count) != len(args):
                fail(where, '%s says %s arguments, has %d' % (name, count, len(args)))
            rules.append(Rule(int(num), name, kind, args, where))
    return rules


def check(rules):
    names = {}
    for i, r in enumerate(rules):
        if r.num != i:
            fail(r.where, 'rule %s numbered %d, expected %d' % (r.name, r.num, i))
        if r.name in names:
            fail(r.where, 'rule %s defined twice' % r.name)
        names[r.name] = r.num
    if len(rules) > 256:
        fail(rules[-1].where, 'more than 256 rules do not fit the 8-bit rule field')
    if rules[CONST_OBJECT].name != 'const_object' or rules[CONST_OBJECT].kind != 'special':
        fail(rules[CONST_OBJECT].where, 'rule %d must be const_object: special' % CONST_OBJECT)
    for r in rules:
        if r.kind == 'special':
            if r.num != CONST_OBJECT or r.args:
                fail(r.where, 'only const_object is special, and it takes no arguments')
            continue
        if not r.args:
            fail(r.where, '%s has no arguments' % r.name)
        if len(r.args) > 15:
            fail(r.where, '%s has more than 15 arguments' % r.name)
        if r.kind in LIST_ARGS and len(r.args) != LIST_ARGS[r.kind]:
            fail(r.where, '%s %s takes %d arguments' % (r.kind, r.name, LIST_ARGS[r.kind]))
        for a in r.args:
            opt = a.startswith('[')
            base = a.strip('[]')
            if opt and not KINDS[r.kind][0] == KIND_AND:
                fail(r.where, 'optional argument %s outside an and rule' % a)
            if base.isupper():
                if opt:
                    fail(r.where, 'token %s cannot be optional' % base)
                if not re.fullmatch(r'[A-Z_0-9]+', base):
                    fail(r.where, 'bad token name %s' % base)
            elif base not in names:
                fail(r.where, 'unknown rule %s' % base)
            elif names[base] == CONST_OBJECT:
                fail(r.where, 'const_object is never an argument')
    return names


def encode(rules, names):
    act, combined, offsets = [], [], []
    for r in rules:
        kind, flags = KINDS[r.kind]
        n = LIST_FORM.get(r.kind, len(r.args))
        act.append(kind | flags | n)
        start = len(combined)
        base = 256 if r.num >= HIGH_OFFSET_RULE else 0
        if not 0 <= start - base < 256:
            fail(r.where, 'argument offset %d of rule %d does not fit its byte' % (start, r.num))
        offsets.append(start - base)
        for a in r.args:
            name = a.strip('[]')
            if name.isupper():
                combined.append('tok(OM_TOKEN_%s)' % name)
            elif a.startswith('['):
                combined.append('opt(OM_RULE_%s)' % name)
            else:
                combined.append('rule(OM_RULE_%s)' % name)
    return act, combined, offsets


def emit_rules(rules):
    out = ['// Generated by tools/gen_grammar.py from tools/grammar.txt. Do not edit.',
           '#pragma once', '', '#include <cstdint>', '',
           '// Rule numbers of the grammar; a struct parse node carries one in its kind.',
           'enum om_parse_rule_t : uint8_t {']
    for r in rules:
        out.append('    OM_RULE_%s = %d,' % (r.name, r.num))
    out.append('};')
    out.append('// Rules below this number have a compile function of their own.')
    out.append('constexpr unsigned OM_RULE_NUM_COMPILED = %d;' % RULE_COMPILED)
    out.append('constexpr unsigned OM_RULE_NUM = %d;' % len(rules))
    return '\n'.join(out) + '\n'


def emit_tables(rules, act, combined, offsets):
    out = ['// Generated by tools/gen_grammar.py from tools/grammar.txt. Do not edit.',
           '// Included by the parser only.', '#pragma once', '',
           '#include "gen/grammar_rules.h"', '#include "py/lexer.h"', '',
           'namespace grammar {', '',
           'constexpr uint8_t RULE_ACT_KIND_MASK = 0x30;',
           'constexpr uint8_t RULE_ACT_ARG_MASK = 0x0f;',
           'constexpr uint8_t RULE_ACT_OR = 0x%02x;' % KIND_OR,
           'constexpr uint8_t RULE_ACT_AND = 0x%02x;' % KIND_AND,
           'constexpr uint8_t RULE_ACT_LIST = 0x%02x;' % KIND_LIST,
           'constexpr uint8_t RULE_ACT_ALLOW_IDENT = 0x%02x;' % FLAG_IDENT,
           'constexpr uint8_t RULE_ACT_ADD_BLANK = 0x%02x;' % FLAG_BLANK,
           'constexpr uint16_t RULE_ARG_KIND_MASK = 0xf000;',
           'constexpr uint16_t RULE_ARG_ARG_MASK = 0x0fff;',
           'constexpr uint16_t RULE_ARG_TOK = 0x%x000;' % ARG_TOKEN,
           'constexpr uint16_t RULE_ARG_RULE = 0x%x000;' % ARG_RULE,
           'constexpr uint16_t RULE_ARG_OPT_RULE = 0x%x000;' % ARG_OPT_RULE,
           '',
           'constexpr uint16_t tok(om_token_kind_t t) { return static_cast<uint16_t>(RULE_ARG_TOK | t); }',
           'constexpr uint16_t rule(om_parse_rule_t r) { return static_cast<uint16_t>(RULE_ARG_RULE | r); }',
           'constexpr uint16_t opt(om_parse_rule_t r) { return static_cast<uint16_t>(RULE_ARG_OPT_RULE | r); }',
           '',
           'constexpr uint8_t rule_act_table[%d] = {' % len(rules)]
    for r, a in zip(rules, act):
        out.append('    0x%02x,  // %d %s' % (a, r.num, r.name))
    out.append('};')
    out.append('')
    out.append('constexpr uint16_t rule_arg_combined_table[%d] = {' % len(combined))
    i = 0
    for r in rules:
        if r.args:
            out.append('    // %d %s' % (r.num, r.name))
            out.append('    ' + ', '.join(combined[i:i + len(r.args)]) + ',')
            i += len(r.args)
    out.append('};')
    out.append('')
    out.append('constexpr uint8_t rule_arg_offset_table[%d] = {' % len(rules))
    for r, o in zip(rules, offsets):
        out.append('    %d,  // %d %s' % (o, r.num, r.name))
    out.append('};')
    out.append('')
    out.append('constexpr const char *rule_name_table[%d] = {' % len(rules))
    for r in rules:
        out.append('    "%s",' % r.name)
    out.append('};')
    out.append('')
    out.append('static_assert(om_array_len(rule_act_table) == OM_RULE_NUM);')
    out.append('static_assert(om_array_len(rule_arg_offset_table) == OM_RULE_NUM);')
    out.append('static_assert(om_array_len(rule_name_table) == OM_RULE_NUM);')
    out.append('constexpr uint8_t HIGH_OFFSET_RULE = %d;  // offsets of rules from here on are less 256'
               % HIGH_OFFSET_RULE)
    out.append('')
    out.append('}  // namespace grammar')
    return '\n'.join(out) + '\n'


def write_if_changed(path, text):
    try:
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    tmp = path + '.tmp'
    with open(tmp, 'w', encoding='utf-8') as f:
        f.write(text)
    os.replace(tmp, path)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--grammar', required=True)
    ap.add_argument('--out', required=True)
    ap.add_argument('--stamp')
    args = ap.parse_args()
    rules = read_grammar(args.grammar)
    names = check(rules)
    act, combined, offsets = encode(rules, names)
    os.makedirs(args.out, exist_ok=True)
    write_if_changed(os.path.join(args.out, 'grammar_rules.h'), emit_rules(rules))
    write_if_changed(os.path.join(args.out, 'grammar_tables.h'),
                     emit_tables(rules, act, combined, offsets))
    if args.stamp:
        with open(args.stamp, 'w') as f:
            f.write('')


if __name__ == '__main__':
    main()
