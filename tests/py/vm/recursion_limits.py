# Deep recursion ends with a clean RuntimeError (Python stack or native stack,
# whichever runs out first) and the interpreter keeps working afterwards.
def down(n):
    return down(n + 1) + 1


for attempt in range(2) if False else [0, 1]:
    try:
        down(0)
    except RuntimeError as e:
        print('RuntimeError', e.args[0] in ('pystack exhausted', 'maximum recursion depth exceeded'))


def shallow(n):
    return 0 if n == 0 else 1 + shallow(n - 1)


print(shallow(20))
