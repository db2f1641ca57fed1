#!/usr/bin/env python3
"""Compile speed of the Ombrel compiler beside CPython's compile().

Generates one large module (many functions and classes with loops,
branches, exception handling, comprehensions, calls and arithmetic), then
in the same run:
  - compiles it with the firmware's lexer, parser and compiler through
    build/omb-dis --bench (best of N, from the firmware's 8 KiB start heap),
  - compiles it with this CPython's compile() (best of N, tracemalloc peak).

  bench/compile_speed.py [--dis build/omb-dis] [--functions 2000] [--repeat 5]
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time
import tracemalloc

FUNCTION = '''
def work_{i}(data, limit={i}, *rest, scale=2, **options):
    total = 0
    seen = {{}}
    for index in range(limit % 50 + 3):
        value = data[index % len(data)] * scale + index
        if value % 3 == 0 and value > {i} % 7:
            total += value
        elif value % 5 == 1 or not seen:
            total -= value // 2
        else:
            seen[index] = value
    try:
        result = [x * x for x in data if x % 2] + [total, len(seen)]
    except (KeyError, IndexError) as error:
        result = [str(error)]
    finally:
        options['count_{i}'] = total
    while total > 100:
        total = total >> 1
        if total == 64:
            break
    label = 'work %d of %s' % ({i}, 'generated module')
    pairs = {{key: key * {i} for key in range(4)}}
    return result, label, pairs, sum(v for v in pairs.values())
'''

CLASS = '''
class Shape_{i}(object):
    sides = {i} % 9
    def __init__(self, width, height=1.5):
        self.width = width
        self.height = height
    def area(self):
        return self.width * self.height / (self.sides or 1)
    def scaled(self, factor):
        return Shape_{i}(self.width * factor, self.height * factor)
    def describe(self):
        kind = 'square' if self.width == self.height else 'oblong'
        return '%s %d %s' % (kind, self.sides, [self.width, self.height])
'''


def generate(n_functions):
    parts = ['# Generated for the compile benchmark.\nimport math\nfrom collections import OrderedDict\n']
    for i in range(n_functions):
        parts.append(FUNCTION.format(i=i))
        if i % 4 == 0:
            parts.append(CLASS.format(i=i))
    parts.append('\nresults = [work_%d([1, 2, 3]) for _ in range(2)]\n' % (n_functions - 1))
    return ''.join(parts)


def ombrel(dis, path, repeat):
    run = subprocess.run([dis, '--bench', path, '--repeat', str(repeat)], capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit('omb-dis failed: ' + run.stderr)
    fields = dict(re.findall(r'(\w+)=([\d.]+)', run.stdout))
    return {k: float(v) for k, v in fields.items()}


def cpython(src, repeat):
    best = None
    for _ in range(repeat):
        t0 = time.perf_counter()
        compile(src, 'bench.py', 'exec')
        t = time.perf_counter() - t0
        best = t if best is None or t < best else best
    tracemalloc.start()
    compile(src, 'bench.py', 'exec')
    _, peak = tracemalloc.get_traced_memory()
    tracemalloc.stop()
    return best, peak


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--dis', default=os.path.join(here, '..', 'build', 'omb-dis'))
    ap.add_argument('--functions', type=int, default=2000)
    ap.add_argument('--repeat', type=int, default=5)
    args = ap.parse_args()
    src = generate(args.functions)
    with tempfile.NamedTemporaryFile('w', suffix='.py', delete=False) as f:
        f.write(src)
        path = f.name
    try:
        ours = ombrel(args.dis, path, args.repeat)
    finally:
        os.unlink(path)
    cpy_s, cpy_peak = cpython(src, args.repeat)
    n = len(src.encode())
    print('source: %d bytes, %d lines, %d functions' % (n, src.count('\n'), args.functions))
    print('%-26s %14s %14s %14s' % ('', 'seconds', 'bytes/s', 'peak heap'))
    print('%-26s %14.4f %14.0f %14d' % ('Ombrel (lex+parse+compile)', ours['seconds'], n / ours['seconds'],
                                      int(ours['heap_total'])))
    print('%-26s %14.4f %14s %14d' % ('  of which parse (tree)', ours['parse_seconds'], '',
                                      int(ours['heap_used_after_parse'])))
    print('%-26s %14.4f %14s %14s' % ('  of which compile', ours['compile_seconds'], '', ''))
    print('%-26s %14.4f %14.0f %14d' % ('CPython %d.%d compile()' % sys.version_info[:2], cpy_s, n / cpy_s, cpy_peak))
    print('(peak heap: Ombrel, the size the collected heap grew to from 8 KiB, and the heap in use')
    print(' holding the parse tree; CPython, the tracemalloc peak)')


if __name__ == '__main__':
    main()
