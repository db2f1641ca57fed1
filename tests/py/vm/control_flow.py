# Loops, conditionals, break/continue/else, and unwinding through finally.
def loops():
    out = []
    for i in [1, 2, 3, 4]:
        if i == 2:
            continue
        if i == 4:
            break
        out.append(i)
    else:
        out.append('no-else')
    n = 0
    while n < 3:
        n += 1
    else:
        out.append(('while-else', n))
    for i in []:
        pass
    else:
        out.append('empty-else')
    return out


def unwinding():
    log = []
    for i in [0, 1, 2, 3]:
        try:
            try:
                if i == 1:
                    continue
                if i == 3:
                    break
                log.append(('body', i))
            finally:
                log.append(('inner', i))
        finally:
            log.append(('outer', i))
    return log


def return_through_finally():
    def first():
        try:
            return 'try'
        finally:
            pass

    def replaced():
        try:
            return 'try'
        finally:
            return 'finally'

    def loop_return():
        for i in [1, 2]:
            try:
                return i
            finally:
                continue
        return 'after'
    return first(), replaced(), loop_return()


def nested_loops_break():
    hits = []
    for a in [1, 2, 3]:
        for b in [1, 2, 3]:
            if b > a:
                break
            hits.append((a, b))
    return hits


def boolean_ops():
    cases = [(0, 1), (1, 0), (2, 3), ('', 'x'), (None, [])]
    return [(a and b, a or b, not a) for a, b in cases]


def chained_comparisons():
    return [1 < 2 < 3, 1 < 3 < 2, 3 > 2 >= 2, 1 == 1 != 2, None is None, None is not None]


print(loops())
print(unwinding())
print(return_through_finally())
print(nested_loops_break())
print(boolean_ops())
print(chained_comparisons())
print([x * y for x in [1, 2] for y in [3, 4] if x != y])
print({k: v for k, v in [(1, 'a')]})
print([i if i % 2 else -i for i in [1, 2, 3]])
