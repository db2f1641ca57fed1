# tavelo-sim: --set 'FROM_COMMAND_LINE="given"'
# os.getenv reads settings.toml on the drive afresh at every call: quoted
# values unescaped, unquoted ones as written, the first of two definitions,
# nothing under a table, the default for anything missing or malformed.
# (CPython's os.getenv reads the process environment instead.)
import os

print(os.getenv("ANY"), os.getenv("ANY", "fallback"), os.getenv("FROM_COMMAND_LINE"))

with open("/settings.toml", "w") as f:
    f.write('# settings\n'
            'NAME = "tavelo"\n'
            'ESCAPED = "tab\\there \\u00e9 \\"q\\" \\\\"\n'
            '  NUMBER=12   # a comment\n'
            'OCTAL = 012\n'
            'EMPTY_COMMENT = # nothing\n'
            'NO_VALUE =\n'
            'UNCLOSED = "open\n'
            'BAD_ESCAPE = "\\U00110000"\n'
            'NAME = "second"\n'
            'SPACES = "  kept  "\n'
            'FROM_COMMAND_LINE = "file"\n'
            '[table]\n'
            'UNDER_TABLE = 1\n')
for key in ("NAME", "ESCAPED", "NUMBER", "OCTAL", "EMPTY_COMMENT", "NO_VALUE", "UNCLOSED", "BAD_ESCAPE",
            "SPACES", "UNDER_TABLE", "MISSING", "FROM_COMMAND_LINE", "name"):
    print(key, os.getenv(key), os.getenv(key, default="-"))

with open("/settings.toml", "w") as f:
    f.write("NAME = changed\n")
print(os.getenv("NAME"))
try:
    os.getenv(5)
except TypeError:
    print("TypeError")
