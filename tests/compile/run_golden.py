#!/usr/bin/env python3
"""Golden disassembly: compiles every case of a catalogue with omb-dis and
compares the output with the checked-in expectation.

  run_golden.py --dis PATH/omb-dis CATALOGUE EXPECTED [--update]

On a difference it prints a unified diff per case and fails. --update
rewrites EXPECTED (review the diff before committing it).
"""
import argparse
import difflib
import subprocess
import sys


def split_cases(text):
    cases, name, lines = {}, None, []
    for line in text.splitlines(keepends=True):
        if line.startswith('### '):
            if name is not None:
                cases[name] = ''.join(lines)
            name, lines = line[4:].rstrip('\n'), []
        else:
            lines.append(line)
    if name is not None:
        cases[name] = ''.join(lines)
    return cases


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--dis', required=True)
    ap.add_argument('--update', action='store_true')
    ap.add_argument('catalogue')
    ap.add_argument('expected')
    args = ap.parse_args()
    run = subprocess.run([args.dis, '--catalogue', args.catalogue], capture_output=True, text=True)
    if run.returncode != 0:
        sys.stderr.write(run.stderr)
        sys.exit('omb-dis failed with %d' % run.returncode)
    if args.update:
        with open(args.expected, 'w', encoding='utf-8') as f:
            f.write(run.stdout)
        return
    with open(args.expected, encoding='utf-8') as f:
        expected = split_cases(f.read())
    actual = split_cases(run.stdout)
    failed = False
    for name in sorted(set(expected) | set(actual)):
        if name not in actual:
            print('case %s: missing from the output' % name)
            failed = True
        elif name not in expected:
            print('case %s: not in the expectation (run with --update after review)' % name)
            failed = True
        elif expected[name] != actual[name]:
            print('case %s differs:' % name)
            sys.stdout.writelines(difflib.unified_diff(
                expected[name].splitlines(keepends=True), actual[name].splitlines(keepends=True),
                'expected', 'actual'))
            failed = True
    if failed:
        sys.exit(1)
    print('%d cases match' % len(expected))


if __name__ == '__main__':
    main()
