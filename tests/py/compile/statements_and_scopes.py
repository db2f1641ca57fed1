# Compiled code run end to end: parameters and defaults, closures and cells,
# nonlocal and global, comprehensions and generator expressions, the
# counting range loop, break and continue through finally, return through
# finally, except-as unbinding, unpacking, chained comparisons, assignment
# expressions, generators with send and finally.

def params(a, b=2, *args, c, d=4, **kw):
    return a, b, args, c, d, kw

print(params(1, c=3))
print(params(1, 5, 6, 7, c=3, d=8, e=9))


def kwonly_default(a, *, k=3):
    return a + k

print(kwonly_default(1), kwonly_default(1, k=10))


def star_call(*a, **k):
    return a, k['x'], k['y']

print(star_call(*[1, 2], 3, *(4,), x=1, **{'y': 2}))
print(star_call(x=1, *[5], y=2))


def outer(x):
    def inner(y):
        return x + y
    x += 10  # the cell is shared: inner sees the new value
    return inner

print(outer(1)(2))


def counter():
    n = 0
    def inc():
        nonlocal n
        n += 1
        return n
    return inc

tick = counter()
tick()
print(tick())


def three_levels():
    v = 'outer'
    def middle():
        def inner():
            return v
        return inner
    return middle()()

print(three_levels())

g_value = 5

def set_global():
    global g_value
    g_value = 7

set_global()
print(g_value)

print([i * i for i in [0, 1, 2, 3, 4] if i % 2 == 0])
print({k: v for k, v in [('a', 0), ('b', 1)]})
print([x + 1 for x in (y for y in [0, 1, 2])])
print([(i, j) for i in [1, 2] for j in [3, 4] if i != j])


def comprehension_closure(k):
    return [x + k for x in [1, 2]]

print(comprehension_closure(10))

for i in range(10, 0, -3):
    print(i, end=' ')
print()
for i in range(3):
    pass
else:
    print('else', i)
lo, hi = 2, 5
for i in range(lo, hi):
    lo = 100  # the start and end were read once
    print(i, end=' ')
print()


def break_through_finally():
    for i in range(5):
        try:
            if i == 2:
                break
        finally:
            print('finally', i)
    return i

print(break_through_finally())


def continue_through_finally():
    out = []
    for i in [1, 2, 3]:
        for j in [10, 20]:
            try:
                if j == 20:
                    continue
                out.append(i * j)
            finally:
                out.append(-1)
        if i == 2:
            break
    return out

print(continue_through_finally())


def return_through_finally():
    try:
        try:
            return 'inner'
        finally:
            print('first finally')
    finally:
        print('second finally')

print(return_through_finally())


def while_else(n):
    r = []
    while n:
        n -= 1
        if n == 2:
            continue
        r.append(n)
    else:
        r.append('done')
    return r

print(while_else(5))

try:
    raise ValueError('x')
except ValueError as e:
    print('caught', e)
try:
    e
except NameError:
    print('e is unbound after the clause')


def exception_in_handler():
    try:
        try:
            raise KeyError('k')
        except KeyError:
            raise ValueError('v')
    except ValueError as err:
        return err

print(exception_in_handler())

a, *b, c = [0, 1, 2, 3, 4, 5]
print(a, b, c)
(p, (q, r)), s = [(1, (2, 3)), 4]
print(p, q, r, s)
x = y = 3
x, y = y + 1, x
print(x, y)
d = {}
d['k'] = 1
d['k'] += 5
print(d)
print(1 < 2 < 3, 1 < 3 < 2, 3 > 2 == 2)
print(0 or 5, 3 and 4, not 0, None or 0 or 'last')
print((lambda q, r=2: q * r)(4))
w = [v := 3, v + 1]
print(w, v)


def gen():
    try:
        x = yield 1
        yield x * 2
    finally:
        print('generator finally')

it = gen()
print(it.send(None), it.send(21))
try:
    it.send(None)
except StopIteration:
    print('stopped')


def gen_loop():
    try:
        yield 'a'
        yield 'b'
    finally:
        print('loop generator finally')

for value in gen_loop():
    print('value', value)
