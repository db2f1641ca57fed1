#!/usr/bin/env python3
"""Compresses the firmware's stored messages into read-only records and tables.

Inputs:
  --extra FILE       texts to store even if no source names them yet: one C
                     string literal per line (adjacent literals are joined)
  --qstr-enum FILE   the build's qstr_enum.h and qstr_pools.cpp: the numbers
  --qstr-pools FILE  and texts of the built-in qstrs that messages may reference
  SOURCES            every firmware source; each OM_ERROR_TEXT("...") names a
                     message (C literal syntax, adjacent literals joined;
                     comments, other literals and #define lines are skipped)

Outputs (in --out), rewritten only when their contents change:
  messages.h    one extern record per message and the sorted index of texts
                that OM_ERROR_TEXT looks its literal up in at compile time
  messages.cpp  the records and the four shared tables

Record: byte 0 is n, the expanded length (0..255); then a bit stream, most
significant bit first, of canonical Huffman codes (at most 12 bits) over the
symbols: 1 = qstr reference (followed by a fixed-width number m naming qstr
m + 1), 128 + k = dictionary word k, anything else = that ASCII character.
At most 80 words of 2 to 11 bytes, so word symbols stay within 128..207.

The output is a pure function of the inputs; the stamp file holds a digest of
them so that an unchanged input set skips the encoding.
"""
import argparse
import bisect
import hashlib
import heapq
import math
import os
import re
import sys
from collections import Counter

MAX_CODE_BITS = 12     # longest Huffman code
LENGTHS_ENTRIES = 13   # lengths[i] counts codes of i + 1 bits
MAX_WORDS = 80         # word symbols 128..207
MIN_WORD, MAX_WORD = 2, 11
WLENCOUNT_ENTRIES = MAX_WORD - MIN_WORD + 1
WORD_BASE = 128
QSTR_SYMBOL = 1
MAX_MESSAGE = 255      # n is one byte
MARKER = 'OM_ERROR_TEXT'

# ---- C source scanning -----------------------------------------------------

TOKEN = re.compile(r'''
    (?P<lcomment>//[^\n]*)
  | (?P<bcomment>/\*.*?\*/)
  | (?P<raw>(?:u8|u|U|L)?R"(?P<delim>[^()\\\s"]{0,16})\(.*?\)(?P=delim)")
  | (?P<string>(?P<prefix>u8|u|U|L)?"(?:[^"\\\n]|\\.)*")
  | (?P<char>(?:u8|u|U|L)?'(?:[^'\\\n]|\\.)*')
  | (?P<number>\.?[0-9](?:[eEpP][+-]|'[0-9A-Za-z_]|[0-9A-Za-z_.])*)
  | (?P<ident>[A-Za-z_][A-Za-z_0-9]*)
  | (?P<newline>\n)
  | (?P<space>[ \t\r\f\v]+)
  | (?P<other>.)
''', re.S | re.X)

SIMPLE_ESCAPES = {"'": 0x27, '"': 0x22, '?': 0x3F, '\\': 0x5C, 'a': 7, 'b': 8,
                  'f': 12, 'n': 10, 'r': 13, 't': 9, 'v': 11}
ESCAPE = re.compile(r'\\(?:([0-7]{1,3})|x([0-9A-Fa-f]+)|u([0-9A-Fa-f]{4})|'
                    r'U([0-9A-Fa-f]{8})|(.))', re.S)


class InputError(Exception):
    pass


def decode_c_string(body: str) -> bytes:
    """The bytes of a plain C string literal's body (between the quotes)."""
    out = bytearray()
    pos = 0
    for m in ESCAPE.finditer(body):
        out += body[pos:m.start()].encode('utf-8', 'surrogateescape')
        pos = m.end()
        octal, hexa, u4, u8, simple = m.groups()
        if octal is not None:
            value = int(octal, 8)
        elif hexa is not None:
            value = int(hexa, 16)
        elif u4 is not None or u8 is not None:
            out += chr(int(u4 or u8, 16)).encode('utf-8')
            continue
        elif simple in SIMPLE_ESCAPES:
            value = SIMPLE_ESCAPES[simple]
        else:
            raise InputError('unknown escape sequence \\%s' % simple)
        if value > 0xFF:
            raise InputError('escape sequence out of range: %s' % m.group(0))
        out.append(value)
    out += body[pos:].encode('utf-8', 'surrogateescape')
    return bytes(out)


class Scanner:
    """Significant tokens of one C++ source, with physical line numbers and
    whether each lies on a preprocessor directive line."""

    def __init__(self, text):
        # Line splices go first, as in the compiler; each removed one newline.
        splices = [m.start() for m in re.finditer(r'\\\n', text)]
        self.cuts = [s - 2 * j for j, s in enumerate(splices)]
        self.text = text.replace('\\\n', '')
        self.newlines = [m.start() for m in re.finditer(r'\n', self.text)]

    def line(self, pos):
        return bisect.bisect_right(self.newlines, pos - 1) + bisect.bisect_right(self.cuts, pos) + 1

    def tokens(self):
        at_line_start, directive = True, False
        for m in TOKEN.finditer(self.text):
            kind = m.lastgroup  # the outermost group: raw and string nest theirs
            if kind == 'newline':
                at_line_start, directive = True, False
                continue
            if kind in ('space', 'lcomment', 'bcomment'):
                continue
            if at_line_start and kind == 'other' and m.group() == '#':
                directive = True
            at_line_start = False
            yield kind, m, directive


def marker_texts(path, source):
    """Yields (text, "file:line") for every OM_ERROR_TEXT("...") of one source."""
    scanner = Scanner(source)
    toks = list(scanner.tokens())
    i = 0
    while i < len(toks):
        kind, m, directive = toks[i]
        i += 1
        if kind != 'ident' or m.group() != MARKER:
            continue
        where = '%s:%d' % (path, scanner.line(m.start()))
        j = i
        pieces = []
        if j < len(toks) and toks[j][1].group() == '(':
            j += 1
            while j < len(toks) and toks[j][0] == 'string' and not toks[j][1].group('prefix'):
                pieces.append(toks[j][1].group()[1:-1])
                j += 1
        if pieces and j < len(toks) and toks[j][1].group() == ')':
            try:
                text = b''.join(decode_c_string(p) for p in pieces)
            except InputError as e:
                raise InputError('%s: %s' % (where, e))
            yield text, where
            i = j + 1
        elif not directive:
            # The marker's own definition and macros that pass a parameter on
            # sit on directive lines; anywhere else the text must be literal.
            raise InputError('%s: %s takes plain string literals only' % (where, MARKER))


def collect_sources(paths):
    found = {}
    for path in paths:
        with open(path, encoding='utf-8', errors='surrogateescape') as f:
            source = f.read()
        if MARKER not in source:
            continue
        for text, where in marker_texts(path, source):
            found.setdefault(text, where)
    return found


def read_extra(path):
    found = {}
    with open(path, encoding='utf-8') as f:
        for n, line in enumerate(f, 1):
            stripped = line.strip()
            if not stripped or stripped.startswith('#'):
                continue
            where = '%s:%d' % (path, n)
            pieces = re.fullmatch(r'(?:\s*"(?:[^"\\]|\\.)*")+\s*', line.rstrip('\n'))
            if not pieces:
                raise InputError('%s: not a C string literal: %s' % (where, stripped))
            bodies = re.findall(r'"((?:[^"\\]|\\.)*)"', line)
            try:
                text = b''.join(decode_c_string(b) for b in bodies)
            except InputError as e:
                raise InputError('%s: %s' % (where, e))
            found.setdefault(text, where)
    return found


def check_message(text, where):
    if len(text) > MAX_MESSAGE:
        raise InputError('%s: message is %d bytes, longer than %d' % (where, len(text), MAX_MESSAGE))
    for b in text:
        if b == 0:
            raise InputError('%s: message contains NUL' % where)
        if b == QSTR_SYMBOL:
            raise InputError('%s: message contains byte 1, the qstr-reference symbol' % where)
        if b >= 0x80:
            # Symbols are one byte and 128 up name words.
            raise InputError('%s: message contains a non-ASCII byte 0x%02x' % (where, b))


# ---- qstrs -------------------------------------------------------------------

def read_qstrs(enum_path, pools_path):
    """Texts of the built-in qstrs, indexed by qstr number."""
    with open(enum_path, encoding='utf-8') as f:
        enum = f.read()
    counts = dict(re.findall(r'\b(OM_QSTRnumber_of(?:_static)?) = (\d+)', enum))
    if len(counts) != 2:
        raise InputError('%s: no OM_QSTRnumber_of constants' % enum_path)
    with open(pools_path, encoding='utf-8') as f:
        lines = f.read().split('\n')
    pools, current = [], None
    for line in lines:
        if line == '    {':
            current = []
        elif line == '    },':
            pools.append(current)
            current = None
        elif current is not None:
            m = re.fullmatch(r'\s*"((?:[^"\\]|\\.)*)",', line)
            if not m:
                raise InputError('%s: unexpected pool line: %s' % (pools_path, line))
            current.append(decode_c_string(m.group(1)))
    texts = [t for pool in pools for t in pool]
    if len(pools) != 2 or len(pools[0]) != int(counts['OM_QSTRnumber_of_static']) \
            or len(texts) != int(counts['OM_QSTRnumber_of']):
        raise InputError('%s does not match %s' % (pools_path, enum_path))
    return texts


def qstr_width(count):
    # The width of m covers the highest qstr number; m names qstr m + 1.
    return max(1, (count - 1).bit_length())


# ---- Encoding ----------------------------------------------------------------
#
# A message is parsed into symbol keys: an int for a character, the bytes of a
# dictionary word, or QREF for a qstr reference (whose numbers are kept in a
# second list, in order). Costs are bits per key.

QREF = 'q'
UNKNOWN_COST = 16.0


def occurrences(text, word):
    """Start positions of every occurrence of word in text, overlapping ones
    included."""
    found, i = set(), text.find(word)
    while i >= 0:
        found.add(i)
        i = text.find(word, i + 1)
    return found


class Parser:
    """Cheapest split of each message into characters, dictionary words and
    qstr references, for given symbol costs. Keeps, per message and position,
    the words and qstrs that match there."""

    def __init__(self, texts, qstrs, qbits):
        self.texts = texts
        self.qbits = qbits
        by_text = {}
        for q, t in enumerate(qstrs):
            if q >= 2 and len(t) >= 2 and all(2 <= b < 0x80 for b in t):
                by_text.setdefault(t, q)
        lens = sorted({len(t) for t in by_text})
        self.options = []  # per message: position -> [(length, key, qstr)]
        for t in texts:
            per = {}
            for i in range(len(t)):
                for n in lens:
                    q = by_text.get(t[i:i + n]) if i + n <= len(t) else None
                    if q is not None:
                        per.setdefault(i, []).append((n, QREF, q))
            self.options.append(per)

    def add_word(self, word):
        for t, per in zip(self.texts, self.options):
            for i in sorted(occurrences(t, word)):
                per.setdefault(i, []).append((len(word), word, None))

    def parse(self, index, cost, extra=None):
        """(keys, qstr numbers) of one message; `extra` is a word on trial."""
        t = self.texts[index]
        options = self.options[index]
        qcost = cost.get(QREF, 8.0) + self.qbits
        extra_at = occurrences(t, extra) if extra else ()
        n = len(t)
        best = [0.0] * (n + 1)
        step = [None] * n
        for i in range(n - 1, -1, -1):
            c = t[i]
            b, s = cost.get(c, UNKNOWN_COST) + best[i + 1], (1, c, None)
            for opt in options.get(i, ()):
                v = (qcost if opt[2] is not None else cost.get(opt[1], UNKNOWN_COST)) \
                    + best[i + opt[0]]
                if v < b:
                    b, s = v, opt
            if i in extra_at:
                v = cost[extra] + best[i + len(extra)]
                if v < b:
                    b, s = v, (len(extra), extra, None)
            best[i], step[i] = b, s
        keys, qnums, i = [], [], 0
        while i < n:
            length, key, q = step[i]
            keys.append(key)
            if q is not None:
                qnums.append(q)
            i += length
        return keys, qnums

    def parse_all(self, cost):
        return [self.parse(i, cost) for i in range(len(self.texts))]


def frequencies(parsed):
    freq = Counter()
    for keys, _ in parsed:
        freq.update(keys)
    return freq


def sort_key(k):
    # A total order over symbol keys: qstr reference, characters, words.
    if k == QREF:
        return (0, b'')
    if isinstance(k, int):
        return (1, bytes([k]))
    return (2, len(k), k)


def entropy_costs(freq):
    total = sum(freq.values())
    return {k: math.log2(total / f) for k, f in freq.items() if f > 0}


def entropy_bits(freq, qbits):
    """Size in bits of all records under an ideal code for these counts."""
    total = sum(freq.values())
    bits = sum(f * math.log2(total / f) for f in freq.values() if f > 0)
    return bits + qbits * freq.get(QREF, 0)


def char_runs(keys):
    """The stretches of a parsed message still spelled as characters."""
    runs, run = [], bytearray()
    for k in keys:
        if isinstance(k, int):
            run.append(k)
        elif run:
            runs.append(bytes(run))
            run = bytearray()
    if run:
        runs.append(bytes(run))
    return runs


class WordChooser:
    """Greedy dictionary: each round ranks the repeated substrings of the
    character runs by an estimate, re-parses the messages holding the best few
    and adds the one that shrinks the whole set most, dictionary bytes and its
    `values` entry included. Substring counts are kept up to date message by
    message."""

    TRIALS = 12

    def __init__(self, parser):
        self.parser = parser
        self.words = []
        cost = entropy_costs(frequencies(parser.parse_all({})))
        self.parsed = parser.parse_all(cost)
        self.counted = [Counter(keys) for keys, _ in self.parsed]
        self.freq = frequencies(self.parsed)
        self.counts = {}
        for keys, _ in self.parsed:
            self.count(keys, 1)

    def count(self, keys, sign):
        counts = self.counts
        for run in char_runs(keys):
            for i in range(len(run) - 1):
                for n in range(MIN_WORD, min(MAX_WORD, len(run) - i) + 1):
                    s = run[i:i + n]
                    c = counts.get(s, 0) + sign
                    if c:
                        counts[s] = c
                    else:
                        del counts[s]

    def trial(self, word, cost, total, uses):
        cost = dict(cost)
        cost[word] = math.log2(total / uses)
        freq = Counter(self.freq)
        reparsed = {}
        for i, text in enumerate(self.parser.texts):
            if word in text:
                parsed = self.parser.parse(i, cost, word)
                freq.subtract(self.counted[i])
                freq.update(parsed[0])
                reparsed[i] = parsed
        qbits = self.parser.qbits
        gain = entropy_bits(self.freq, qbits) - entropy_bits(freq, qbits) - 8 * (len(word) + 1)
        return gain, reparsed, freq

    def round(self):
        cost = entropy_costs(self.freq)
        total = sum(self.freq.values())
        rough = []
        for s, c in self.counts.items():
            if c > 1:
                spelled = sum(map(cost.__getitem__, s))
                rough.append((c * (spelled - math.log2(total / c)) - 8 * (len(s) + 1), s, c))
        rough.sort(key=lambda x: (-x[0], x[1]))
        best = None
        for _, word, uses in rough[:self.TRIALS]:
            gain, reparsed, freq = self.trial(word, cost, total, uses)
            if best is None or gain > best[0]:
                best = (gain, word, reparsed, freq)
        if best is None or best[0] <= 0:
            return False
        _, word, reparsed, freq = best
        self.freq = +freq
        self.words.append(word)
        self.parser.add_word(word)
        for i, parsed in reparsed.items():
            self.count(self.parsed[i][0], -1)
            self.count(parsed[0], 1)
            self.parsed[i] = parsed
            self.counted[i] = Counter(parsed[0])
        return True

    def choose(self):
        while len(self.words) < MAX_WORDS and self.round():
            pass
        return self.words, entropy_costs(self.freq)


def limited_code_lengths(freq, limit):
    """Optimal code lengths of at most `limit` bits (package-merge)."""
    keys = sorted(freq, key=lambda k: (freq[k], sort_key(k)))
    n = len(keys)
    if n == 0:
        return {}
    if n == 1:
        return {keys[0]: 1}
    if n > (1 << limit):
        raise InputError('too many symbols for %d-bit codes' % limit)
    leaves = [(freq[k], 0, i, (i,)) for i, k in enumerate(keys)]
    current = list(leaves)
    for _ in range(limit - 1):
        packages = []
        for j in range(0, len(current) - 1, 2):
            a, b = current[j], current[j + 1]
            packages.append((a[0] + b[0], 1, len(packages), a[3] + b[3]))
        current = list(heapq.merge(leaves, packages, key=lambda x: x[:3]))
    lengths = [0] * n
    for item in current[:2 * n - 2]:
        for i in item[3]:
            lengths[i] += 1
    return {k: lengths[i] for i, k in enumerate(keys)}


def record_bytes(parsed, lengths, qbits):
    """Stream bytes of every record, length byte not counted."""
    return sum((sum(lengths[k] for k in keys) + qbits * len(qnums) + 7) // 8
               for keys, qnums in parsed)


def refine(parser, cost):
    """Alternates parsing and Huffman coding while the records shrink."""
    best = None
    for _ in range(8):
        parsed = parser.parse_all(cost)
        lengths = limited_code_lengths(frequencies(parsed), MAX_CODE_BITS)
        size = record_bytes(parsed, lengths, parser.qbits)
        if best is not None and size >= best[0]:
            break
        best = (size, parsed, lengths)
        cost = {k: float(v) for k, v in lengths.items()}
    return best[1], best[2]


class Encoding:
    """The chosen dictionary, the canonical code and every record."""

    def __init__(self, texts, qstrs):
        self.texts = texts
        self.qbits = qstr_width(len(qstrs))
        parser = Parser(texts, qstrs, self.qbits)
        words, cost = WordChooser(parser).choose()
        parsed, lengths = refine(parser, cost)
        # Words the final parse no longer uses are dropped.
        self.words = sorted((w for w in words if w in lengths), key=lambda w: (len(w), w))
        number = {w: WORD_BASE + i for i, w in enumerate(self.words)}
        number[QREF] = QSTR_SYMBOL
        self.symbol = lambda k: number.get(k, k)
        self.code_len = {self.symbol(k): v for k, v in lengths.items()}
        # Canonical code: by length, then by symbol; each length continues
        # from twice one past the last code of the length before.
        self.values = sorted(self.code_len, key=lambda s: (self.code_len[s], s))
        self.lengths = [0] * LENGTHS_ENTRIES
        self.codes = {}
        code, prev = 0, 0
        for s in self.values:
            self.lengths[self.code_len[s] - 1] += 1
            code <<= self.code_len[s] - prev
            prev = self.code_len[s]
            self.codes[s] = code
            code += 1
        self.wlencount = [sum(1 for w in self.words if len(w) == n)
                          for n in range(MIN_WORD, MAX_WORD + 1)]
        self.records = [self.record(t, p) for t, p in zip(texts, parsed)]

    def record(self, text, parsed):
        keys, qnums = parsed
        qnums = iter(qnums)
        bits = []
        for k in keys:
            s = self.symbol(k)
            bits.append(format(self.codes[s], '0%db' % self.code_len[s]))
            if k == QREF:
                bits.append(format(next(qnums) - 1, '0%db' % self.qbits))
        stream = ''.join(bits)
        stream += '0' * (-len(stream) % 8)
        return bytes([len(text)]) + bytes(int(stream[i:i + 8], 2) for i in range(0, len(stream), 8))


# ---- Output ------------------------------------------------------------------

def c_literal(text: bytes) -> str:
    out = ['"']
    for b in text:
        c = chr(b)
        if c in '"\\':
            out.append('\\' + c)
        elif 0x20 <= b < 0x7f and c != '?':
            out.append(c)
        else:
            out.append('\\%03o' % b)
    out.append('"')
    return ''.join(out)


def byte_rows(data, indent='    ', per_row=16):
    rows = []
    for i in range(0, len(data), per_row):
        rows.append(indent + ', '.join('0x%02x' % b for b in data[i:i + per_row]) + ',')
    return rows


HEADER_NOTE = ('// Generated by tools/gen_messages.py from tools/messages_extra.txt, the\n'
               '// OM_ERROR_TEXT texts of the sources and the built-in qstrs. Do not edit.\n')


def emit_header(enc):
    out = [HEADER_NOTE.rstrip('\n'),
           '// Included by supervisor/translate.h only, after the record types.',
           '#pragma once', '']
    for i in range(len(enc.texts)):
        out.append('extern const compressed_string_t om_message_%d;' % i)
    out += ['', 'inline constexpr size_t om_message_count = %d;' % len(enc.texts), '',
            '// Sorted by bytes, so that the compile-time lookup can bisect.',
            'inline constexpr om_message_index_entry_t om_message_index[%d] = {'
            % max(1, len(enc.texts))]
    for i, t in enumerate(enc.texts):
        out.append('    {%s, %d, &om_message_%d},' % (c_literal(t), len(t), i))
    if not enc.texts:
        out.append('    {"", 0, nullptr},')
    out.append('};')
    return '\n'.join(out) + '\n'


def emit_source(enc):
    words = b''.join(enc.words)
    out = [HEADER_NOTE.rstrip('\n'), '#include "supervisor/translate.h"', '',
           'namespace {', '',
           'constinit const uint8_t lengths[%d] = {%s};'
           % (LENGTHS_ENTRIES, ', '.join(map(str, enc.lengths))),
           'constinit const mchar_t values[%d] = {' % max(1, len(enc.values))]
    out += byte_rows(enc.values or [0])
    out.append('};')
    out.append('constinit const uint8_t words[%d] = {' % max(1, len(words)))
    out += byte_rows(words or b'\0')
    out.append('};')
    out.append('constinit const uint8_t wlencount[%d] = {%s};'
               % (WLENCOUNT_ENTRIES, ', '.join(map(str, enc.wlencount))))
    out += ['', '} // namespace', '',
            'constinit const om_message_tables_t om_message_tables = {',
            '    lengths, values, %d, words, wlencount, %d, %d,'
            % (len(enc.values), len(enc.words), enc.qbits),
            '};', '']
    for i, (t, rec) in enumerate(zip(enc.texts, enc.records)):
        out.append('// %s' % c_literal(t))
        out.append('constinit const compressed_string_t om_message_%d = {%d, {%s}};'
                   % (i, rec[0], ', '.join('0x%02x' % b for b in rec[1:])))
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


def input_digest(texts, qstrs):
    h = hashlib.sha256()
    with open(os.path.abspath(__file__), 'rb') as f:
        h.update(f.read())
    for part in (texts, qstrs):
        h.update(b'%d\0' % len(part))
        for t in part:
            h.update(b'%d\0' % len(t) + t)
    return h.hexdigest()


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--extra', required=True)
    ap.add_argument('--qstr-enum', required=True)
    ap.add_argument('--qstr-pools', required=True)
    ap.add_argument('--out', required=True)
    ap.add_argument('--stamp')
    ap.add_argument('sources', nargs='*')
    args = ap.parse_args()
    try:
        found = read_extra(args.extra)
        for text, where in collect_sources(args.sources).items():
            found.setdefault(text, where)
        for text, where in found.items():
            check_message(text, where)
        texts = sorted(found)
        qstrs = read_qstrs(args.qstr_enum, args.qstr_pools)
        digest = input_digest(texts, qstrs)
        outputs = [os.path.join(args.out, n) for n in ('messages.h', 'messages.cpp')]
        try:
            with open(args.stamp) as f:
                unchanged = f.read() == digest and all(map(os.path.exists, outputs))
        except (TypeError, FileNotFoundError):
            unchanged = False
        if not unchanged:
            enc = Encoding(texts, qstrs)
            os.makedirs(args.out, exist_ok=True)
            write_if_changed(outputs[0], emit_header(enc))
            write_if_changed(outputs[1], emit_source(enc))
    except InputError as e:
        sys.exit('gen_messages: %s' % e)
    if args.stamp:
        with open(args.stamp, 'w') as f:
            f.write(digest)


if __name__ == '__main__':
    main()
