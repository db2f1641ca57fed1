# exit: 1
# An uncaught exception raised while another is handled prints both, the
# earlier first, with the interpreter's traceback form (own expected file).
def inner():
    raise KeyError('first')


def outer():
    try:
        inner()
    except KeyError:
        undefined_name


outer()
