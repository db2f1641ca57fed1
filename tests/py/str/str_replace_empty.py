# An empty pattern: this system inserts the replacement at the start and
# after every character except the last (so 'abc' gives '-a-b-c', where
# CPython also appends one at the end); the insertion at the start counts as
# the first replacement.
for s, args in [("abc", ("", "-")), ("abc", ("", "-", 1)), ("abc", ("", "-", 2)), ("abc", ("", "-", 0)),
                ("", ("", "-")), ("a", ("", "-")), ("éü€", ("", "|")), ("ab", ("", "xyz"))]:
    print(repr(s), args, repr(s.replace(*args)))
