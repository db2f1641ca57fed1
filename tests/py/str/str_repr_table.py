# The code points repr escapes form a fixed table in this system: controls
# and \x7f..\xa0 and \xad as \xHH, \u2000..\u200f, \u2028, \u2029 and \uffff
# as \uHHHH, \U0001ffff as \UHHHHHHHH; every other character is shown as it
# is (CPython escapes more, such as \u202a or \ufffe). Each boundary of the
# table, one character per line.
for code in [0x1f, 0x20, 0x7e, 0x7f, 0xa0, 0xa1, 0xac, 0xad, 0xae, 0x1fff, 0x2000, 0x200f, 0x2010, 0x2027,
             0x2028, 0x2029, 0x202a, 0xfffe, 0xffff, 0x10000, 0x1fffe, 0x1ffff, 0x20000]:
    print(code, repr(chr(code)))
