#!/usr/bin/env python3
"""tests/tools/gen_messages_test.py: tools/gen_messages.py from the outside.

- which OM_ERROR_TEXT literals a source yields (escapes, adjacent literals,
  comments, other literals, directives, line splices) and which it refuses;
- texts the build must refuse (too long, NUL, byte 1, non-ASCII);
- small message sets run through the generator, their records decoded here
  from the emitted C++ tables with a canonical-code map: the empty text, a
  255-byte text, a text that is a whole qstr, a set of one symbol (a 1-bit
  code); identical output under different hash seeds, no rewrite when nothing
  changed;
- OM_ERROR_TEXT of a collected text compiles, of any other text does not.
"""
import argparse
import ast
import os
import re
import subprocess
import sys
import tempfile
import unittest

ARGS = None


def generator():
    sys.path.insert(0, os.path.join(ARGS.source, 'tools'))
    import gen_messages
    return gen_messages


def qstr_files():
    gen = os.path.join(ARGS.build, 'gen')
    return os.path.join(gen, 'qstr_enum.h'), os.path.join(gen, 'qstr_pools.cpp')


def run_generator(out, extra_lines, sources=(), seed='0'):
    extra = os.path.join(out, 'extra.txt')
    with open(extra, 'w', encoding='utf-8') as f:
        f.write('# test set\n' + ''.join(line + '\n' for line in extra_lines))
    enum, pools = qstr_files()
    env = dict(os.environ, PYTHONHASHSEED=seed)
    return subprocess.run(
        [sys.executable, os.path.join(ARGS.source, 'tools', 'gen_messages.py'),
         '--extra', extra, '--qstr-enum', enum, '--qstr-pools', pools, '--out', out,
         *sources], capture_output=True, text=True, env=env)


def read_bytes(path):
    with open(path, 'rb') as f:
        return f.read()


def builtin_qstrs():
    with open(qstr_files()[1], encoding='utf-8') as f:
        return [ast.literal_eval('b' + m.group(1))
                for m in re.finditer(r'^        ("(?:[^"\\]|\\.)*"),$', f.read(), re.M)]


def parse_array(source, name):
    m = re.search(r'\b%s\[\d+\] = \{([^}]*)\}' % name, source)
    return [int(x, 0) for x in m.group(1).replace('\n', ' ').split(',') if x.strip()]


def decode_all(out):
    """Texts of om_message_0, 1, ... decoded from messages.cpp."""
    with open(os.path.join(out, 'messages.cpp'), encoding='utf-8') as f:
        source = f.read()
    lengths = parse_array(source, 'lengths')
    values = parse_array(source, 'values')
    wlencount = parse_array(source, 'wlencount')
    all_words = bytes(parse_array(source, 'words'))
    value_count, word_count, qbits = map(int, re.search(
        r'lengths, values, (\d+), words, wlencount, (\d+), (\d+),', source).groups())
    assert sum(lengths) == value_count and sum(wlencount) == word_count
    code_of, code, v = {}, 0, 0
    for n in range(1, 14):
        for _ in range(lengths[n - 1]):
            code_of[(n, code)] = values[v]
            code, v = code + 1, v + 1
        code <<= 1
    words, pos = [], 0
    for i, count in enumerate(wlencount):
        for _ in range(count):
            words.append(all_words[pos:pos + i + 2])
            pos += i + 2
    qstrs = builtin_qstrs()
    texts = {}
    for num, n, data in re.findall(r'om_message_(\d+) = \{(\d+), \{([^}]*)\}\};', source):
        stream = ''.join(format(int(b, 0), '08b') for b in data.split(',') if b.strip())
        bits = iter(stream)
        text = b''
        while len(text) < int(n):
            length, code = 0, 0
            while (length, code) not in code_of:
                code, length = code << 1 | int(next(bits)), length + 1
            s = code_of[(length, code)]
            if s == 1:
                m = int(''.join(next(bits) for _ in range(qbits)), 2)
                text += qstrs[m + 1]
            elif s >= 128 and s - 128 < word_count:
                text += words[s - 128]
            else:
                text += bytes([s])
        assert len(text) == int(n), 'record overshoots its length'
        texts[int(num)] = text
    return [texts[i] for i in range(len(texts))], lengths


class Collector(unittest.TestCase):
    CASES = [
        ('plain', 'raise_msg(OM_ERROR_TEXT("soft reboot\\r\\n"));', [b'soft reboot\r\n']),
        ('adjacent literals, comments and lines between',
         'f(OM_ERROR_TEXT( "a" /* x */ "b"\n  // y\n  "c" ));', [b'abc']),
        ('hex escape ends with its literal', 'OM_ERROR_TEXT("\\x4" "1")', [b'\x041']),
        ('octal and simple escapes', 'OM_ERROR_TEXT("\\101\\0101\\t\\"\\\\\\?\\a")',
         [b'A\x081\t"\\?\x07']),
        ('universal character name', 'OM_ERROR_TEXT("\\u00e9")', [b'\xc3\xa9']),
        ('line splice inside the literal', 'OM_ERROR_TEXT("ab\\\ncd")', [b'abcd']),
        ('comments', '// OM_ERROR_TEXT("no")\n/* OM_ERROR_TEXT("no")\n */ int x;', []),
        ('inside other literals', 'f("OM_ERROR_TEXT(\\"no\\")"); g(R"(OM_ERROR_TEXT("no"))");', []),
        ('quote in a char literal, digit separator',
         'c = \'"\'; n = 1\'000; OM_ERROR_TEXT("yes");', [b'yes']),
        ('longer identifiers', 'MY_OM_ERROR_TEXT("no"); OM_ERROR_TEXTS("no");', []),
        ('the definition and parameter pass-through', '#define OM_ERROR_TEXT(text) (f(text))\n'
         '#define RAISE(t) raise(OM_ERROR_TEXT(t))', []),
        ('literal inside a macro', '#define BAD() OM_ERROR_TEXT("in macro")', [b'in macro']),
    ]

    def test_texts_found(self):
        g = generator()
        for name, source, want in self.CASES:
            with self.subTest(name):
                self.assertEqual([t for t, _ in g.marker_texts('x.cpp', source)], want)

    REFUSED = [
        ('not a literal', 'int a;\n#define X \\\n 1\nf(OM_ERROR_TEXT(name));', 'x.cpp:4:'),
        ('prefixed literal', 'OM_ERROR_TEXT(u8"x")', 'x.cpp:1:'),
        ('unknown escape', '\n\nOM_ERROR_TEXT("\\q")', 'x.cpp:3: unknown escape'),
        ('escape above a byte', 'OM_ERROR_TEXT("\\x100")', 'out of range'),
    ]

    def test_refused(self):
        g = generator()
        for name, source, want in self.REFUSED:
            with self.subTest(name):
                with self.assertRaises(g.InputError) as cm:
                    list(g.marker_texts('x.cpp', source))
                self.assertIn(want, str(cm.exception))


class Generator(unittest.TestCase):
    def test_bad_texts_stop_the_build(self):
        cases = [('"%s"' % ('x' * 256), 'longer than 255'), ('"a\\0b"', 'NUL'),
                 ('"a\\1b"', 'byte 1'), ('"caf\\303\\251"', 'non-ASCII'),
                 ("'single quotes'", 'not a C string literal')]
        for line, want in cases:
            with self.subTest(want), tempfile.TemporaryDirectory() as out:
                r = run_generator(out, [line])
                self.assertNotEqual(r.returncode, 0)
                self.assertIn(want, r.stderr)
                self.assertIn('extra.txt:2', r.stderr)

    def test_records_decode_to_their_texts(self):
        long_text = ('0123456789abcdef' * 16)[:255]
        sets = {
            'edges': (['""', '"%s"' % long_text, '"maximum recursion depth exceeded"',
                       '"soft reboot\\r\\n"', '"rsplit(None,n)"',
                       '"__init__() should return None"'],
                      'f(OM_ERROR_TEXT("from " "source"));\n', [b'from source']),
            'one symbol': (['"aaaa"'], 'int x;\n', []),
        }
        for name, (lines, code, from_code) in sets.items():
            with self.subTest(name), tempfile.TemporaryDirectory() as out:
                source = os.path.join(out, 'code.cpp')
                with open(source, 'w') as f:
                    f.write(code)
                r = run_generator(out, lines, [source])
                self.assertEqual(r.returncode, 0, r.stderr)
                want = sorted([ast.literal_eval('b' + x) for x in lines] + from_code)
                texts, lengths = decode_all(out)
                self.assertEqual(texts, want)
                self.assertEqual(lengths[12], 0)
                if name == 'one symbol':
                    self.assertEqual(lengths[0], 1, 'a lone symbol gets a 1-bit code')

    def test_output_is_reproducible_and_rewritten_only_on_change(self):
        lines = ['"soft reboot\\r\\n"', '"Done"', '"object not in sequence"']
        outputs = []
        for seed in ('1', '2'):
            with tempfile.TemporaryDirectory() as out:
                self.assertEqual(run_generator(out, lines, seed=seed).returncode, 0)
                files = [os.path.join(out, n) for n in ('messages.h', 'messages.cpp')]
                outputs.append([read_bytes(p) for p in files])
                before = [os.stat(p).st_mtime_ns for p in files]
                self.assertEqual(run_generator(out, lines, seed='3').returncode, 0)
                self.assertEqual([os.stat(p).st_mtime_ns for p in files], before)
        self.assertEqual(outputs[0], outputs[1])


class Marker(unittest.TestCase):
    def compile(self, text):
        with tempfile.TemporaryDirectory() as d:
            src = os.path.join(d, 'use.cpp')
            with open(src, 'w') as f:
                f.write('#include "supervisor/translate.h"\n'
                        'constinit om_rom_error_text_t m = OM_ERROR_TEXT(%s);\n' % text)
            return subprocess.run([ARGS.cxx, '-std=c++20', '-m32', '-fsyntax-only', '-Werror',
                                   '-I', ARGS.source, '-I', ARGS.build, src],
                                  capture_output=True, text=True)

    def test_collected_text_compiles(self):
        r = self.compile('"soft reboot\\r\\n"')
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_other_text_is_a_compile_error(self):
        for text in ('"soft reboot\\n"', '"soft reboot\\r\\n "', '"soft reboot\\r"'):
            with self.subTest(text):
                r = self.compile(text)
                self.assertNotEqual(r.returncode, 0)
                self.assertIn('om_error_text_not_collected', r.stderr)


def main():
    global ARGS
    ap = argparse.ArgumentParser()
    ap.add_argument('--source', required=True)
    ap.add_argument('--build', required=True)
    ap.add_argument('--cxx', required=True)
    ARGS, rest = ap.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    main()
