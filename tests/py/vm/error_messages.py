# The interpreter's own messages (they differ from CPython's by design, so
# this program has an expected file).
def f(a, b=2):
    return a


def g(a, *, k):
    return a


def h(a, *, k):
    return a


def unbound():
    print(x)
    x = 1


cases = [
    lambda: f(),
    lambda: f(1, 2, 3),
    lambda: f(1, a=1),
    lambda: f(1, z=1),
    lambda: g(1),
    lambda: g(1, x=2),
    lambda: h(k=1),
    unbound,
    lambda: undefined_name,
    lambda: exec_raise(),
]


def exec_raise():
    raise


for case in cases:
    try:
        case()
    except Exception as e:
        print(type(e).__name__ + ':', e)

for bad in [lambda: [1][5], lambda: (1, 2)['a'], lambda: 1 + 'a', lambda: 1 < 'a', lambda: -'a',
            lambda: None(), lambda: 1 // 0, lambda: 5 % 0, lambda: 1 << -1]:
    try:
        bad()
    except Exception as e:
        print(type(e).__name__ + ':', e)

try:
    a, b = [1, 2, 3]
except ValueError as e:
    print(e)
try:
    a, b = [1]
except ValueError as e:
    print(e)
try:
    raise 5
except TypeError as e:
    print(e)
