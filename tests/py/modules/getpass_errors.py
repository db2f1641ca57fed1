# getpass checks its arguments before it reads anything from the console
# (reading is tested at the console itself, tests/system). Message texts are
# this system's own, so the output is kept in the expected file.
import getpass


def attempt(label, f):
    try:
        print(label, "->", f())
    except Exception as e:
        print(label, "->", type(e).__name__ + ":", e)


attempt("prompt not a str", lambda: getpass.getpass(5))
attempt("prompt bytes", lambda: getpass.getpass(b"P: "))
attempt("stream without write", lambda: getpass.getpass("P: ", 5))
attempt("unknown keyword", lambda: getpass.getpass(echo=True))
attempt("too many arguments", lambda: getpass.getpass("P: ", None, 1))
