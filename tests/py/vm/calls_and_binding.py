# Argument binding: positional, defaults, keywords, *args, keyword-only, **kwargs.
def in_order(items):
    out = []
    for item in items:
        i = 0
        while i < len(out) and out[i] < item:
            i += 1
        out.insert(i, item)
    return out


def f(a, b=2, *args, c, d=4, **kw):
    return a, b, args, c, d, in_order(kw.items())


calls = [
    lambda: f(1, c=3),
    lambda: f(1, 5, 6, 7, c=3, e=8),
    lambda: f(a=1, c=3, d=9),
    lambda: f(*[1, 2, 3], **{'c': 4, 'z': 5}),
    lambda: f(1, *(2,), c=3, **{'d': 6}),
    # A star call with more plain arguments than the star mask has bits.
    lambda: f(*[1], 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
              26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, c=0),
    lambda: f(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
              26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, **{"c": 5}),
]
for call in calls:
    print(call())


def defaults_only(x=[]):
    x.append(len(x))
    return x


print(defaults_only(), defaults_only())


def closures():
    count = 0

    def inc(step=1):
        nonlocal count
        count += step
        return count
    inc()
    inc(5)
    return count, inc(), inc.__name__


print(closures())


def make_adders():
    return [lambda y, x=x: x + y for x in [1, 2, 3]]


print([add(10) for add in make_adders()])


def captured_param(p):
    def get():
        return p
    p = p * 2
    return get()


print(captured_param(21))


def gen_args(*a):
    for x in a:
        yield x


print([x for x in gen_args(1, 2, 3)])
print(f(*gen_args(1, 2), c=0))
