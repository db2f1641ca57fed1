# exit: 1
# raise ... from ... prints the cause with the "direct cause" line; a context
# suppressed with "from None" is not shown.
try:
    try:
        raise ValueError('hidden')
    except ValueError:
        raise KeyError('shown') from None
except KeyError as e:
    print('suppressed:', e.__suppress_context__, e.__cause__)


def load(path):
    try:
        raise OSError(2, 'missing')
    except OSError as e:
        raise RuntimeError('cannot load ' + path) from e


load('x')
