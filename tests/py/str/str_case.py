# Case changes and character-class tests of str and bytes on ASCII text,
# where this system and CPython agree (non-ASCII text: str_case_ascii.py).

TEXTS = ["", "abc", "ABC", "aBc", "abc1", "ABC1", "123", "1a", "  ", " a ", "\t\n\r\x0b\x0c", "a_b", "!?",
         "A b", "Hello World 42"]

for t in TEXTS:
    for s in (t, t.encode()):
        print(repr(s), [s.lower(), s.upper()],
              [s.isspace(), s.isalpha(), s.isdigit(), s.isupper(), s.islower()])
