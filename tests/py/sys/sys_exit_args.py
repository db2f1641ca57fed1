# sys.exit raises SystemExit, a BaseException that `except Exception` lets
# through, with the code as its only argument; finally blocks run on the way.
import sys

cases = [(), (0,), (3,), ("stopping",), (2 ** 40,), (True,)]
for args in cases:
    try:
        sys.exit(*args)
    except Exception:
        print(args, "caught as an Exception")
    except SystemExit as e:
        print(args, "->", type(e).__name__, e.args, isinstance(e, BaseException))


def leave(code):
    try:
        sys.exit(code)
    finally:
        print("finally ran for", code)


try:
    leave(4)
except BaseException as e:
    print(type(e).__name__, e.args)

try:
    sys.exit(1, 2)
except TypeError:
    print("two arguments: TypeError")
