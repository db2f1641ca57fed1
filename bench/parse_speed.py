#!/usr/bin/env python3
"""Lexing and parsing speed of the Ombrel parser beside CPython's compile(),
on one source, in one run.

The source is a generated 10,000-line module (the same text every run: a mix
of functions, classes, comprehensions, literals of every kind, f-strings,
decorators and exception handling) or a file given with --source. Our side
runs in omb-parse --bench (the firmware's lexer and parser on the host, best
of --repeat runs); its peak heap is the high-water mark of a fresh collected
heap over the first parse. CPython's side times compile(source, 'exec') and
ast.parse(source), best of --repeat runs, with their peak memory measured by
tracemalloc.

  bench/parse_speed.py [--omb-parse build/omb-parse] [--source FILE] [--repeat 20]
"""
import argparse
import ast
import os
import subprocess
import sys
import tempfile
import time
import tracemalloc

HERE = os.path.dirname(os.path.abspath(__file__))


def generated_source(lines=10000):
    """A deterministic module of exactly `lines` lines."""
    out = []
    k = 0
    while True:
        block = [
            '@decorator(%d)' % k,
            'def function_%d(a, b=%d, *args, key=None, **kwargs):' % (k, k),
            '    """Doc string of function %d."""' % k,
            '    total = a + b * %d - (key or 0) // 3' % k,
            "    names = [n.upper() for n in args if isinstance(n, str) and n != 'x%d']" % k,
            '    table = {n: i ** 2 for i, n in enumerate(names)}',
            '    if total > %d and not names:' % k,
            "        return f'{total:>8} {a!r} and {b}', 0x%x, 1.5e-%d, %dj" % (k, k % 30, k),
            '    elif total < -%d:' % k,
            "        raise ValueError('value %d out of range' % total, b'\\x00\\xff')",
            '    try:',
            '        with open(kwargs.get("path", "f%d.txt")) as f:' % k,
            '            data = f.read().split()[1:-1]',
            '    except (OSError, KeyError) as e:',
            '        data = lambda x, y=2: x if x else y',
            '    finally:',
            '        total += 1',
            '    while total:',
            '        total >>= 1',
            '    return table, data, (1, 2, 3), {1, 2}, ...',
            '',
            'class Class_%d(Base, metaclass=Meta):' % k,
            '    limit = %d' % k,
            '    def method(self, x):',
            '        yield from (y for y in range(x) if y % 2)',
            '',
        ]
        if len(out) + len(block) > lines:
            break
        out += block
        k += 1
    out += ['value_%d = %d' % (i, i) for i in range(lines - len(out))]
    return '\n'.join(out) + '\n'


def ours(omb_parse, path, repeat):
    out = subprocess.run([omb_parse, '--bench', '--repeat', str(repeat), path], capture_output=True,
                         text=True, check=True)
    figures = dict(line.split() for line in out.stdout.splitlines())
    return {k: float(v) for k, v in figures.items()}


def cpython(fn, repeat):
    """Best time of `repeat` runs, and tracemalloc's peak over one run."""
    best = min(timed(fn) for _ in range(repeat))
    tracemalloc.start()
    fn()
    _, peak = tracemalloc.get_traced_memory()
    tracemalloc.stop()
    return best, peak


def timed(fn):
    start = time.perf_counter()
    fn()
    return time.perf_counter() - start


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--omb-parse', default=os.path.join(HERE, '..', 'build', 'omb-parse'))
    ap.add_argument('--source', help='a Python file to parse instead of the generated module')
    ap.add_argument('--repeat', type=int, default=20)
    args = ap.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        if args.source:
            path = args.source
            with open(path, 'rb') as f:
                src = f.read()
            what = path
        else:
            text = generated_source()
            src = text.encode()
            path = os.path.join(tmp, 'generated.py')
            with open(path, 'wb') as f:
                f.write(src)
            what = 'generated module, %d lines' % text.count('\n')
        ast.parse(src)  # CPython must accept it too
        o = ours(args.omb_parse, path, args.repeat)
        compile_s, compile_peak = cpython(lambda: compile(src, path, 'exec'), args.repeat)
        parse_s, parse_peak = cpython(lambda: ast.parse(src), args.repeat)

    n = len(src)
    rows = [
        ('ombrel lexer', o['lex_seconds'], None),
        ('ombrel lexer + parser', o['parse_seconds'], o['peak_heap_bytes']),
        ('cpython compile()', compile_s, compile_peak),
        ('cpython ast.parse()', parse_s, parse_peak),
    ]
    print('source: %s, %d bytes; best of %d runs' % (what, n, args.repeat))
    print('%-24s %10s %12s %16s' % ('', 'ms', 'MB/s', 'peak heap KiB'))
    for name, seconds, peak in rows:
        print('%-24s %10.2f %12.2f %16s' % (name, seconds * 1e3, n / seconds / 1e6,
                                           '-' if peak is None else '%.0f' % (peak / 1024)))
    print('ombrel tree after the parse: %.0f KiB' % (o['tree_heap_bytes'] / 1024))
    print('ombrel lexer + parser vs compile(): %.2fx the speed, %.2fx the memory'
          % (compile_s / o['parse_seconds'], o['peak_heap_bytes'] / compile_peak))
    return 0


if __name__ == '__main__':
    sys.exit(main())
