#!/usr/bin/env python3
"""Builds the firmware's two built-in qstr pools and the OM_QSTR_ enumeration.

Inputs:
  --static FILE  the frozen static pool (qstrs 0..216), one Python string literal
                 per line, `null` for qstr 0
  --extra FILE   further texts to intern, one literal per line; texts whose
                 characters cannot stand in an identifier must be listed here (or
                 in the static list) so that their OM_QSTR_ names decode exactly
  SOURCES        every source file; each OM_QSTR_<name> found names a qstr

Outputs (in --out): qstr_enum.h and qstr_pools.cpp, rewritten only when their
contents change, so that the build does not recompile everything on each run.
The output is a pure function of the inputs (reproducible byte for byte).
"""
import argparse
import ast
import os
import re
import sys

STATIC_COUNT = 217
POOL_ALLOC = 10  # seeds the size of the first run-time pool

# Characters that cannot stand in an identifier, spelled as words.
WORDS = {
    '<': 'lt', '>': 'gt', ' ': 'space', '*': 'star', '/': 'slash', '-': 'hyphen',
    '.': 'dot', ':': 'colon', '%': 'percent', '#': 'hash', '{': 'brace_open',
    '}': 'brace_close', ',': 'comma', '=': 'equals', '(': 'paren_open',
    ')': 'paren_close', '[': 'bracket_open', ']': 'bracket_close', '!': 'bang',
    '"': 'dquote', "'": 'squote', '+': 'plus', '&': 'amp', '|': 'pipe',
    '~': 'tilde', '^': 'caret', '@': 'at', '?': 'question', '$': 'dollar',
    ';': 'semicolon', '\\': 'backslash', '`': 'backquote',
}
WORD_TOKEN = re.compile(r'_(?:%s|0x[0-9a-f]{2})_' % '|'.join(
    sorted((re.escape(w) for w in WORDS.values()), key=len, reverse=True)))


def mangle(text: bytes) -> str:
    out = []
    for b in text:
        c = chr(b)
        if c.isascii() and (c.isalnum() or c == '_'):
            out.append(c)
        elif c in WORDS:
            out.append('_%s_' % WORDS[c])
        else:
            out.append('_0x%02x_' % b)
    return ''.join(out)


def qstr_hash(data: bytes) -> int:
    h = 5381
    for b in data:
        h = ((h * 33) ^ b) & 0xFFFFFFFF
    h &= 0xFF
    return h or 1


def read_literals(path):
    entries = []
    with open(path, encoding='utf-8') as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip('\n')
            if not line.strip() or line.lstrip().startswith('#'):
                continue
            if line.strip() == 'null':
                entries.append(None)
                continue
            try:
                value = ast.literal_eval(line.strip())
            except (ValueError, SyntaxError):
                sys.exit('%s:%d: not a string literal: %s' % (path, n, line))
            if not isinstance(value, str):
                sys.exit('%s:%d: not a string literal: %s' % (path, n, line))
            entries.append(value.encode('utf-8'))
    return entries


def check_text(text, where):
    if b'\0' in text:
        sys.exit('%s: qstr %r contains NUL' % (where, text))
    if len(text) > 255:
        sys.exit('%s: qstr %r is longer than 255 bytes' % (where, text))


def collect_identifiers(sources):
    names = set()
    pat = re.compile(r'\bOM_QSTR_(\w*)')
    for src in sources:
        with open(src, encoding='utf-8', errors='replace') as f:
            for m in pat.finditer(f.read()):
                names.add(m.group(1))
    return names


def c_literal(text: bytes) -> str:
    out = ['"']
    for b in text:
        c = chr(b)
        if c == '"' or c == '\\':
            out.append('\\' + c)
        elif 0x20 <= b < 0x7f and c != '?':
            out.append(c)
        else:
            out.append('\\%03o' % b)
    out.append('"')
    return ''.join(out)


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


def build(static, extra, identifiers):
    if len(static) != STATIC_COUNT or static[0] is not None or static[1] != b'':
        sys.exit('static pool must have %d entries starting with null and the empty string'
                 % STATIC_COUNT)
    for t in static[1:] + extra:
        check_text(t, 'qstr list')
    known = {}  # mangled name -> text, for every listed text
    for t in static[1:] + extra:
        known.setdefault(mangle(t), t)
    texts = set(extra)
    for ident in identifiers:
        if ident in known:
            texts.add(known[ident])
        elif WORD_TOKEN.search(ident):
            sys.exit('OM_QSTR_%s is ambiguous: list its text in tools/qstr_extra.txt' % ident)
        else:
            texts.add(ident.encode('ascii'))
    static_set = set(static[1:])
    rest = sorted(t for t in texts if t not in static_set)
    for t in rest:
        check_text(t, 'sources')
    names = {}
    for t in static[1:] + rest:
        m = mangle(t)
        if m in names and names[m] != t:
            sys.exit('qstrs %r and %r share the name OM_QSTR_%s' % (names[m], t, m))
        names[m] = t
    return rest


def emit_enum(static, rest):
    lines = ['// Generated by tools/gen_qstr.py from tools/qstr_static.txt, tools/qstr_extra.txt',
             '// and the OM_QSTR_ names in the sources. Do not edit.',
             '#pragma once', '', 'enum : qstr {', '    OM_QSTRnull = 0,']
    for i, t in enumerate(static[1:], 1):
        lines.append('    OM_QSTR_%s = %d,' % (mangle(t), i))
    lines.append('    OM_QSTRnumber_of_static = %d,' % STATIC_COUNT)
    for i, t in enumerate(rest, STATIC_COUNT):
        lines.append('    OM_QSTR_%s = %d,' % (mangle(t), i))
    lines.append('    OM_QSTRnumber_of = %d,' % (STATIC_COUNT + len(rest)))
    lines.append('};')
    return '\n'.join(lines) + '\n'


def emit_pool(sym, prev, total_prev, sorted_flag, entries):
    n = len(entries)
    texts = [b'' if t is None else t for t in entries]
    out = []
    out.append('constinit const qstr_hash_t %s[%d] = {' % (sym['hashes'], n))
    out.append('    ' + ', '.join('%d' % (0 if e is None else qstr_hash(e)) for e in entries))
    out.append('};')
    out.append('constinit const qstr_len_t %s[%d] = {' % (sym['lengths'], n))
    out.append('    ' + ', '.join('%d' % len(t) for t in texts))
    out.append('};')
    out.append('extern constinit const qstr_pool_fixed_t<%d> %s_def __asm__("%s");'
               % (n, sym['pool'], sym['pool']))
    out.append('constinit const qstr_pool_fixed_t<%d> %s_def = {' % (n, sym['pool']))
    out.append('    %s, %d, %d, %d, %d,' % (prev, total_prev, sorted_flag, POOL_ALLOC, n))
    out.append('    const_cast<qstr_hash_t *>(%s), const_cast<qstr_len_t *>(%s),'
               % (sym['hashes'], sym['lengths']))
    out.append('    {')
    for t in texts:
        out.append('        %s,' % c_literal(t))
    out.append('    },')
    out.append('};')
    # Entries by hash byte, for finding a text without a scan of the pool:
    # the entries of hash h are entries[buckets[h]] up to entries[buckets[h + 1]].
    by_hash = [[] for _ in range(256)]
    for i, e in enumerate(entries):
        if e is not None:
            by_hash[qstr_hash(e)].append(i)
    offsets = [0]
    for b in by_hash:
        offsets.append(offsets[-1] + len(b))
    flat = [i for b in by_hash for i in b]
    out.append('constinit const uint16_t %s_buckets[257] = {' % sym['pool'])
    out.append('    ' + ', '.join('%d' % o for o in offsets))
    out.append('};')
    out.append('constinit const uint16_t %s_bucket_entries[%d] = {' % (sym['pool'], max(1, len(flat))))
    out.append('    ' + (', '.join('%d' % i for i in flat) if flat else '0'))
    out.append('};')
    return out


def emit_pools(static, rest):
    out = ['// Generated by tools/gen_qstr.py from tools/qstr_static.txt, tools/qstr_extra.txt',
           '// and the OM_QSTR_ names in the sources. Do not edit.',
           '#include "py/qstr.h"', '']
    out += emit_pool({'hashes': 'om_qstr_const_hashes_static',
                      'lengths': 'om_qstr_const_lengths_static',
                      'pool': 'om_qstr_const_pool_static'},
                     'nullptr', 0, 0, static)
    out.append('')
    out += emit_pool({'hashes': 'om_qstr_const_hashes', 'lengths': 'om_qstr_const_lengths',
                      'pool': 'om_qstr_const_pool'},
                     '&om_qstr_const_pool_static', STATIC_COUNT, 1, rest)
    return '\n'.join(out) + '\n'


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--static', required=True)
    ap.add_argument('--extra', required=True)
    ap.add_argument('--out', required=True)
    ap.add_argument('--stamp')
    ap.add_argument('sources', nargs='*')
    args = ap.parse_args()
    static = read_literals(args.static)
    extra = read_literals(args.extra)
    if any(t is None for t in extra):
        sys.exit('%s: null is only allowed in the static list' % args.extra)
    rest = build(static, extra, collect_identifiers(args.sources))
    os.makedirs(args.out, exist_ok=True)
    write_if_changed(os.path.join(args.out, 'qstr_enum.h'), emit_enum(static, rest))
    write_if_changed(os.path.join(args.out, 'qstr_pools.cpp'), emit_pools(static, rest))
    if args.stamp:
        with open(args.stamp, 'w') as f:
            f.write('')


if __name__ == '__main__':
    main()
