#!/usr/bin/env python3
"""Differential acceptance: our parser (omb-parse --check) against CPython's
ast.parse over the standard library's sources and generated snippets.

Each case is run through both; they must agree on accepting or rejecting it,
except where our language deliberately differs. Those differences are listed
once below (EXCLUSIONS), each with its reason, and matched narrowly:
  - when CPython accepts and we reject, against the source line our parser
    reports (or, for errors that are not syntax errors, against our message);
  - when CPython rejects and we accept, against CPython's error message.

The corpus is every .py file under /usr/lib/python3.11 (or, with --sample K,
a deterministic one in K of them for a quick run); the snippets are a
hand-written list of literal and grammar forms plus seeded random token
mutations of statements taken from the corpus.

  parse_acceptance.py --omb-parse build/omb-parse [--sample K] [--mutations N] [--seed S]
                      [--jobs N] [-v]
"""
import argparse
import ast
import concurrent.futures
import io
import keyword
import os
import random
import re
import subprocess
import sys
import tempfile
import textwrap
import tokenize
import warnings
import zlib

CORPUS = '/usr/lib/python3.11'

# ---- The differences our language prescribes ---------------------------------------------
# Each exclusion names a difference, the side it is on and why it is there:
#   'reject': CPython accepts and we reject; tested against the source line our parser
#             reports and our error text;
#   'accept': CPython rejects and we accept; tested against the source line CPython
#             reports (string literals blanked to S) and CPython's message.

STRING_RE = re.compile(r'''(?:[rRbBuUfF]{0,2})('{3}|"{3}|'|")(?:\\.|(?!\1).)*\1''')


def blank_strings(line):
    return STRING_RE.sub("'S'", line)


def line_re(pattern):
    return lambda line, msg: re.search(pattern, line) is not None


def msg_re(pattern):
    return lambda line, msg: re.search(pattern, msg) is not None


WALRUS_TARGET = re.compile(r'(?:^|[(\[,{]|\b(?:if|elif|while)\s)\s*(?!None\b|True\b|False\b)[A-Za-z_]\w*\s*$')


def is_valid_target(text):
    """Names, attributes, subscripts, stars, parentheses and commas only."""
    depth = 0
    for tok in re.findall(r'\w+|\.\.\.|\S', text):
        if tok in '[(':
            depth += tok == '['
        elif tok in '])':
            depth -= tok == ']'
        elif depth > 0:
            continue  # anything goes inside a subscript
        elif tok[0].isalpha() or tok[0] == '_':
            if keyword.iskeyword(tok):
                return False
        elif tok not in ('.', ',', '*'):
            return False
    return True


def for_targets(line):
    """The text between each 'for' and its 'in' (the first one outside brackets)."""
    for m in re.finditer(r'\bfor\b', line):
        depth, target = 0, []
        for tok in re.findall(r'\w+|\.\.\.|\S', line[m.end():]):
            if tok == 'in' and depth == 0:
                yield ' '.join(target)
                break
            depth += tok in '([{'
            depth -= tok in ')]}'
            target.append(tok)


def invalid_for_target(line, msg):
    """A for or comprehension target that is not names, attributes, subscripts or stars."""
    return any(not is_valid_target(t) or re.search(r'\bin\b', t) for t in for_targets(line))


def invalid_walrus_target(line, msg):
    """A := whose target is not a plain name where the grammar allows one."""
    return any(not WALRUS_TARGET.search(line[:m.start()]) for m in re.finditer(':=', line))


def mixed_display(line, msg):
    """A brace display with both key: value and plain items."""
    for m in re.finditer(r'\{([^{}]*)\}', line):
        items = [i for i in m.group(1).split(',') if i.strip()]
        colons = [':' in i for i in items]
        if any(colons) and not all(colons):
            return True
    return False


EXCLUSIONS = [
    # Forms our grammar and lexer do not have.
    ('positional-only parameters', 'reject', line_re(r'(?:^|[(,])\s*/\s*(?:[,)]|$)'),
     'the grammar has no "/" marker in parameter lists'),
    ('unpacking in dict and set displays', 'reject', line_re(r'\{(?:[^{}]*,)?\s*\*|^\s*\*\*'),
     'a dict or set display item is "test" or "test: test": no * or ** items'),
    ('nested f-strings', 'reject', line_re(r'''[fF][rR]?['"][^\n]*\{[^}\n]*[fF][rR]?['"]'''),
     'an f-string inside a replacement field is a syntax error: fields are moved into a '
     'str.format call and cannot themselves hold f-strings'),
    ('f-string !a conversion', 'reject', line_re(r'![a][:}]'),
     'only the !r and !s conversions end a replacement field expression'),
    ('upper-case string prefixes', 'reject', line_re(r'''(?<![\w])(?:[RBFU][rRbBfF]?|[rbf][RBF])['"]'''),
     'string prefixes are lower case only'),
    ('match statements', 'reject', line_re(r'^\s*(?:match|case)\b'),
     'no structural pattern matching: match and case are plain names'),
    ('except*', 'reject', line_re(r'\bexcept\s*\*'), 'no exception groups'),
    ('parenthesised with items', 'reject', line_re(r'\bwith\s*\('), 'with items are "test [as expr]" only'),
    ('starred subscripts, returns, yields and for-iterables', 'reject',
     line_re(r'\[\s*\*|,\s*\*[^*]|\b(?:return|yield|in)\s+\*'),
     'star expressions are allowed only in assignment and display lists and in calls'),
    ('decorators beyond dotted names', 'reject', line_re(r'^\s*@'),
     'a decorator is a dotted name with an optional call'),
    ('assignment expressions outside their rules', 'reject', line_re(r':='),
     ':= is allowed in if and while tests, calls, comprehensions and parenthesised lists only'),
    ('async comprehensions', 'reject', line_re(r'\basync\s+for\b'), 'comprehensions have no async for'),
    ('number followed by a keyword', 'reject', line_re(r'\d(?:if|else|and|or|in|is|not|for)\b'),
     'a number literal takes the letters that follow it'),
    ('attribute of an imaginary or prefixed literal', 'reject',
     line_re(r'(?:\b0[xXoObB]\w+|\d[jJ])\.[A-Za-z_]'),
     'a number literal takes the letters and dots that follow it'),
    ('unicode name escapes', 'reject', msg_re(r'^NotImplementedError: unicode name escapes'),
     '\\N{...} escapes are not implemented'),
    ('octal escapes above 0o377 in bytes', 'reject', line_re(r'''[bB][rR]?['"].*\\[4-7][0-7][0-7]'''),
     'an escape above 255 in a bytes literal is an error, not cut to a byte'),
    ('const() of a non-constant', 'reject', msg_re(r'^SyntaxError: not a constant'),
     'const() declares a compile-time constant and needs a constant argument'),
    # Checks CPython makes while parsing that our compiler makes instead.
    ('assignment and deletion targets', 'accept',
     msg_re(r'cannot assign to|cannot delete|illegal expression for augmented assignment|'
            r'assignment expression cannot|only single target|cannot use starred expression|'
            r'starred assignment target|invalid syntax\. Maybe you meant|'
            r'assignment to yield expression not possible|cannot use assignment expressions with|'
            r'expression cannot contain assignment|illegal target for annotation|'
            r'iterable unpacking cannot be used in comprehension'),
     'which expressions can be assigned or deleted is checked by the compiler'),
    ('for targets', 'accept', invalid_for_target,
     'which expressions can be assigned is checked by the compiler'),
    ('assignment expression targets', 'accept', invalid_walrus_target,
     'the target of := is checked by the compiler'),
    ('argument order', 'accept',
     msg_re(r'positional argument follows keyword argument|iterable argument unpacking follows|'
            r'non-default argument follows default argument|named arguments must follow bare \*|'
            r'arguments cannot follow var-keyword argument|\* argument may appear only once|'
            r'var-positional argument cannot have default value|'
            r'var-keyword argument cannot have default value|Generator expression must be parenthesized|'
            r'keyword argument repeated|expected default value expression'),
     'the order and form of parameters and arguments are checked by the compiler'),
    ('mixed dict and set displays', 'accept', mixed_display,
     'a brace display mixing key: value and plain items is rejected by the compiler'),
    ('mixed dict and set displays', 'accept', msg_re(r"':' expected after dictionary key"),
     'a brace display mixing key: value and plain items is rejected by the compiler'),
    ('trailing comma in import lists', 'accept',
     lambda line, msg: (re.search(r'trailing comma not allowed without surrounding', msg) is not None or
                        re.search(r'\bimport\b[^()]*,\s*(?:;|$)', line) is not None),
     'import name lists may end in a comma without parentheses'),
    ('number literal forms', 'accept',
     msg_re(r'invalid decimal literal|invalid hexadecimal literal|invalid octal literal|'
            r'invalid binary literal|invalid imaginary literal|leading zeros in decimal'),
     'underscores in number literals are skipped wherever they are; the number parser '
     'checks the rest'),
    ('source characters', 'accept',
     msg_re(r'invalid character|invalid non-printable character|inconsistent use of tabs|'
            r'unindent does not match|unexpected character after line continuation'),
     'bytes of 128 and up are name characters; tabs step to the next multiple of 8'),
    ('string escapes', 'accept', msg_re(r'\(unicode error\)|\(value error\)'),
     'escape sequences CPython rejects are kept as text or folded by our lexer'),
    ('f-string forms', 'accept', msg_re(r'^f-string'),
     'our f-strings are rewritten into str.format calls; their fields are checked there'),
]


def exclusion_for(side, line, msg):
    for name, s, test, _reason in EXCLUSIONS:
        if s == side and test(line, msg):
            return name
    return None


# ---- Cases ----------------------------------------------------------------------------

def corpus_files(sample):
    files = []
    for root, dirs, names in os.walk(CORPUS):
        dirs[:] = sorted(d for d in dirs if d != '__pycache__' and d != 'site-packages')
        files.extend(os.path.join(root, n) for n in sorted(names) if n.endswith('.py'))
    # One in `sample` files, chosen by a checksum of its name: the same files every run.
    return [f for f in files if zlib.crc32(os.path.relpath(f, CORPUS).encode()) % sample == 0]


# Literal, layout and grammar forms, each small; valid and invalid ones alike.
SNIPPETS = [
    'a = 1', 'a = 1\n', '', '\n', '# only a comment', 'x = (1)', 'x = ()', 'x = (1,)', 'x = 1,',
    'x = 1 + 2 * 3', 'x = 2 ** 100', 'x = 1 / 0', 'x = 1 + y + 2', "x = (1, 2, 'a')", '[1, 2]',
    'd[1, 2]', 'True or f()', 'f() and False', 'not 0', 'X = const(10)\ny = X + 1',
    '_Y = const(2)', 'Z = const(f())', '"""doc"""\nx = 1', 'errno.ENOENT', 'if x:\npass',
    ' x = 1', 'if x:\n    y\n  z', 'if x:\n\ty\n        z', 'if x:\n    a\n# c\n    b',
    "'ab' \"cd\"", "'ab' b'cd'", "f'{x}'", "f'{x!r:>4}'", "f'{x=}'", "f'{{'", "f'}}'",
    "b'\\u0041'", "'\\u0041'", "'\\x4'", "b'\\400'", '0x1e5', '1e5', '1_000.5', '3j',
    '__debug__', 'a ! b', '...', 'def f() -> int: pass', '(x := 1)', 'x = 0777', 'x = 00',
    'x = 0b102', 'x = 0o8', 'x = 1e', 'x = 1.5e+3j', 'x = .5', 'x = 5.', 'x = 0x_ff',
    "r'\\''", "'\\''", "'''a\nb'''", '"""a\'\'\'b"""', "'abc", "'''abc", "b'\xc3\xa9'",
    "f'{x' 'y'", "f'{x[}'", "f'{}'", "f'{ }'", "f'{x}' '{y}'", "'{}' f'{x}'",
    "f'{a!=b}'", "f'{x:{w}.{p}}'", "f'{d[\"k\"]}'", "rf'\\{x}'", "fr'{x}\\n'",
    'a = \\\n  1', 'a = \\', 'a = (\n1,\n2\n)', 'a = [\n# c\n1]', 'if x:\n    pass\n  else:\n    pass',
    'x = 1;', 'x = 1;;', 'x = 1; y = 2', 'del a, b', 'del (a), [b]', 'global a, b', 'nonlocal a',
    'assert x, "m"', 'raise', 'raise E from e', 'return', 'return 1, 2', 'yield', 'x = yield',
    'x = yield from y', 'await x', 'async def f(): await x', 'async with a as b: pass',
    'async for a in b: pass', 'import a.b as c, d', 'from . import x', 'from .. a import (b, c,)',
    'from a import *', 'from a import (*)', 'import a.b.c', 'import .a', 'from a import b as',
    'try:\n    pass\nexcept E as e:\n    pass\nelse:\n    pass\nfinally:\n    pass',
    'try:\n    pass\nfinally:\n    pass', 'try:\n    pass', 'try:\n    pass\nexcept:\n    pass',
    'with a as b, c as d: pass', 'with a: pass', 'while x: pass\nelse: pass',
    'for a, *b in c: pass\nelse: pass', 'class C(A, B, metaclass=M, **k): pass', 'class C(): pass',
    'class C: x = 1', '@d\n@e.f(1)\ndef g(): pass', '@d\nclass C: pass', '@d\nasync def f(): pass',
    'def f(a, b=1, *c, d, e=2, **f): pass', 'def f(*, a): pass', 'def f(a: int = 1, *b: str): pass',
    'def f(a,): pass', 'def f(*a,): pass', 'def f(**a,): pass', 'lambda: 0', 'lambda a, *b, **c: 0',
    'lambda *, a: a', 'x = lambda a=1: a', 'x = a if b else c', 'x = a if b else lambda: c',
    'x = [a for b in c if d if e for f in g]', 'x = {a: b for c in d}', 'x = {a for b in c}',
    'x = (a for b in c)', 'f(a for b in c)', 'x = [*a, *b]', 'x = *a, *b', '*a, b = c',
    'a, = b', 'x = a < b <= c != d is not e not in f', 'x = not not a', 'x = a is not b',
    'x = -a ** -b', 'x = ~a', 'x = a @ b', 'a @= b', 'a **= 2', 'a //= 2', 'a >>= 1', 'a <<= 1',
    'a ^= b', 'a |= b', 'a &= b', 'a %= b', 'x: int', 'x: int = 1', 'x.y: int = 1', '(x): int',
    'x[0]: int', 'a = b = c = 1', 'x = a.b.c(d)[e:f:g, h:]', 'x = a[:]', 'x = a[::]', 'x = a[1:2, ::3]',
    'x = a[...]', 'f(*a, **b)', 'f(a, *b, c, **d, e=1)', 'f(a=1, *b)', 'f(**a, b=1)',
    'print(x, end="")', 'x = {}', 'x = {1: 2, 3: 4,}', 'x = {1, 2,}', 'x = [1, 2,]', 'x = (1, 2,)',
    'x = "a" "b" \'c\'', 'x = b"a" b\'b\'', 'x = "a" b"b"', 'x = u"a"', 'x = br"\\d"',
    'if a:\n    pass\nelif b:\n    pass\nelif c:\n    pass\nelse:\n    pass', 'if a: pass\nelse: pass',
    'def f():\n    """doc"""\n    return', 'class C:\n    """doc"""', 'x = 1 if 2', 'x = (1 if 2)',
    'def f(:', 'def f(a b): pass', 'class C(: pass', 'x = [1, 2', 'x = (1, 2))', 'x = ]',
    'f(a, b c)', 'x = 1 +', 'x +', 'x = = 1', 'if x', 'while: pass', 'for x in: pass', 'import',
    'from import a', 'lambda x:', 'x = yield = 1', 'def f():\nreturn', 'if x:\n\n\n    pass',
    'x = [i for i in range(3)][0]', 'x = a.b[c](d).e', 'x = a if b else c if d else e',
    'x = (yield)', 'x = [(yield)]', 'del x[0], y.z', 'x = f(*args, **kwargs)[0].y',
    'print(*[1], *[2], **{}, **{})', 'x = {**a}', 'x = {*a}', 'def f(a, /, b): pass',
    'match x:\n    case 1: pass', 'try:\n    pass\nexcept* E:\n    pass', 'x = a[*b]',
    'with (a as b, c as d): pass', 'x = 1if y else 2', '@a[0]\ndef f(): pass', 'x[y := 1]',
    "x = '\\N{DASH}'", 'x = Rb"a"', "x = f'{f\"{y}\"}'", "x = f'{x!a}'", 'x = 1__0', 'x = 1_',
    'x = 5j.imag', 'f() = 1', 'del f()', 'def f(a=1, b): pass', 'f(a=1, b)', 'f(**a, *b)',
    'x = \u00e9t\u00e9', '\u20ac = 1', 'if x:\n\tif y:\n        pass',
]


def statements_of(path):
    """Small statements of a corpus file, as stand-alone sources."""
    try:
        with open(path, 'rb') as f:
            src = f.read().decode('utf-8')
        tree = ast.parse(src)
    except (SyntaxError, ValueError, UnicodeDecodeError):
        return []
    lines = src.splitlines()
    out = []
    for node in ast.walk(tree):
        if not isinstance(node, ast.stmt) or node.end_lineno - node.lineno > 6:
            continue
        body = lines[node.lineno - 1:node.end_lineno]
        if not body:
            continue
        text = textwrap.dedent('\n'.join(body)) + '\n'
        if len(text) < 400:
            out.append(text)
    return out


MUTATION_TOKENS = [
    (tokenize.OP, t) for t in [':', ',', '(', ')', '[', ']', '{', '}', '=', '*', '**', '.', '->',
                               ':=', '@', ';', '+', '-', '==', '<', 'not']
] + [(tokenize.NAME, t) for t in ['if', 'else', 'lambda', 'in', 'for', 'yield', 'await', 'x',
                                  'None', 'del', 'return', 'pass', 'is', 'and', 'async']] + [
    (tokenize.NUMBER, '1'), (tokenize.NUMBER, '0x1'), (tokenize.STRING, "'s'"),
    (tokenize.STRING, "f'{x}'"), (tokenize.OP, '...')]


def mutate(src, rng):
    try:
        toks = [(t.type, t.string) for t in tokenize.generate_tokens(io.StringIO(src).readline)
                if t.type not in (tokenize.ENCODING, tokenize.ENDMARKER, tokenize.COMMENT, tokenize.NL)]
    except (tokenize.TokenError, IndentationError, SyntaxError):
        return None
    movable = [i for i, t in enumerate(toks) if t[0] not in (tokenize.NEWLINE, tokenize.INDENT,
                                                               tokenize.DEDENT)]
    if not movable:
        return None
    i = rng.choice(movable)
    op = rng.randrange(4)
    if op == 0:
        del toks[i]
    elif op == 1:
        toks.insert(i, rng.choice(MUTATION_TOKENS))
    elif op == 2:
        toks[i] = rng.choice(MUTATION_TOKENS)
    elif i + 1 < len(toks) and toks[i + 1][0] not in (tokenize.NEWLINE, tokenize.INDENT, tokenize.DEDENT):
        toks[i], toks[i + 1] = toks[i + 1], toks[i]
    try:
        return tokenize.untokenize(toks)
    except (ValueError, TypeError):
        return None


def mutations(files, count, seed):
    rng = random.Random(seed)
    pool = []
    for path in files:
        pool.extend(statements_of(path))
    if not pool:
        return []
    out = []
    while len(out) < count:
        m = mutate(rng.choice(pool), rng)
        if m is not None:
            out.append(m)
    return out


# ---- Running ----------------------------------------------------------------------------

def cpython_verdict(src):
    """(accepted, message): None when CPython itself cannot decide (a resource limit)."""
    with warnings.catch_warnings():
        warnings.simplefilter('ignore')
        try:
            ast.parse(src)
            return True, ''
        except SyntaxError as e:
            return False, '%s (line %s)' % (e.msg, e.lineno)
        except ValueError as e:
            return False, str(e)
        except (RecursionError, MemoryError):
            return None


def ours(omb_parse, paths):
    """Our verdicts: path -> 'ok' or the error text."""
    out = subprocess.run([omb_parse, '--check'] + paths, capture_output=True, timeout=600)
    if out.returncode not in (0, 1):
        raise RuntimeError('omb-parse failed (%d) on one of %s...: %s' %
                           (out.returncode, paths[0], out.stderr.decode(errors='replace')[-2000:]))
    result = {}
    for line in out.stdout.decode('utf-8', errors='replace').splitlines():
        path, sep, verdict = line.partition(': ')
        if sep:
            result[path] = verdict
    missing = [p for p in paths if p not in result]
    if missing:
        raise RuntimeError('omb-parse gave no verdict for %s' % missing[0])
    return result


def source_line(src, verdict):
    """The line an error names, or the whole source when it names none."""
    text = src.decode('utf-8', errors='replace')
    m = re.search(r'\(line (\d+)\)$', verdict)
    if not m:
        return text
    lines = text.splitlines()
    n = int(m.group(1))
    return lines[n - 1] if 0 < n <= len(lines) else ''


def classify(name, src, cp, our):
    """None when both agree, else (exclusion or None, description)."""
    accepted, cp_msg = cp
    our_ok = our == 'ok'
    if accepted == our_ok:
        return None
    if accepted:
        line = source_line(src, our)
        return (exclusion_for('reject', line, our),
                '%s: CPython accepts, we say %s: %r' % (name, our, line[:200]))
    line = source_line(src, cp_msg)
    return (exclusion_for('accept', blank_strings(line), cp_msg),
            '%s: CPython rejects (%s), we accept: %r' % (name, cp_msg, line[:200]))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--omb-parse', required=True)
    ap.add_argument('--sample', type=int, default=1, help='take one in K corpus files (default: all)')
    ap.add_argument('--mutations', type=int, default=10000)
    ap.add_argument('--seed', type=int, default=20261220)
    ap.add_argument('--jobs', type=int, default=2)
    ap.add_argument('-v', '--verbose', action='store_true', help='also list the excluded differences')
    args = ap.parse_args()

    files = corpus_files(max(args.sample, 1))
    with tempfile.TemporaryDirectory(prefix='parse_acceptance_') as tmp:
        cases = []  # (name, path, source bytes)
        for path in files:
            with open(path, 'rb') as f:
                cases.append((os.path.relpath(path, CORPUS), path, f.read()))
        snippets = SNIPPETS + mutations(files, args.mutations, args.seed)
        for i, text in enumerate(snippets):
            path = os.path.join(tmp, 'snippet_%05d.py' % i)
            data = text.encode('utf-8')
            with open(path, 'wb') as f:
                f.write(data)
            cases.append(('snippet %d %r' % (i, text[:60]), path, data))

        paths = [c[1] for c in cases]
        batches = [paths[i:i + 150] for i in range(0, len(paths), 150)]
        verdicts = {}
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            for result in pool.map(lambda b: ours(args.omb_parse, b), batches):
                verdicts.update(result)

        failures, excluded, agreed, undecided = [], {}, 0, 0
        for name, path, src in cases:
            cp = cpython_verdict(src)
            if cp is None:
                undecided += 1
                continue
            diff = classify(name, src, cp, verdicts[path])
            if diff is None:
                agreed += 1
            elif diff[0] is None:
                failures.append(diff[1])
            else:
                excluded.setdefault(diff[0], []).append(diff[1])

    print('%d cases (%d corpus files, %d snippets): %d agree, %d differ by design, %d differ, '
          '%d undecided by CPython' % (len(cases), len(files), len(snippets), agreed,
                                        sum(len(v) for v in excluded.values()), len(failures), undecided))
    for name, items in sorted(excluded.items()):
        print('  by design, %s: %d' % (name, len(items)))
        if args.verbose:
            for item in items:
                print('    ' + item)
    for f in failures:
        print('DIFFERS: ' + f)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
