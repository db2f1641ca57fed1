# The integer errors with this system's own message texts, and the places
# where integers deliberately differ from CPython: '_' anywhere among digits,
# single-precision float conversion, signed from_bytes, huge shift counts.

def attempt(label, f):
    try:
        print(label, "->", f())
    except Exception as e:
        print(label, "->", type(e).__name__ + ":", e)

attempt("int('0x1f', 10)", lambda: int("0x1f", 10))
attempt("int('012', 0)", lambda: int("012", 0))
attempt("int('', 16)", lambda: int("", 16))
attempt("int('12', 37)", lambda: int("12", 37))
attempt("int('12', 1)", lambda: int("12", 1))
attempt("int(None)", lambda: int(None))
attempt("int(1e39)", lambda: int(1e39))
attempt("1 << -1", lambda: 1 << -1)
attempt("2**40 >> -1", lambda: 2 ** 40 >> -1)
attempt("1 << 2**40", lambda: 1 << 2 ** 40)
attempt("2**40 >> 2**31", lambda: 2 ** 40 >> 2 ** 31)
attempt("2**40 // 0", lambda: 2 ** 40 // 0)
attempt("2**40 % 0", lambda: 2 ** 40 % 0)
attempt("2**40 / 0", lambda: 2 ** 40 / 0)
attempt("2**40 + None", lambda: 2 ** 40 + None)
attempt("(256).to_bytes(1)", lambda: (256).to_bytes(1))
attempt("(2**40).to_bytes(5)", lambda: (2 ** 40).to_bytes(5))
attempt("(-1).to_bytes(2)", lambda: (-1).to_bytes(2))
attempt("(-1).to_bytes(0, 'big', signed=True)", lambda: (-1).to_bytes(0, "big", signed=True))
attempt("(1).to_bytes(1, 'middle')", lambda: (1).to_bytes(1, "middle"))
attempt("int.from_bytes(b'1', 'little', signed=True)", lambda: int.from_bytes(b"1", "little", signed=True))
try:
    (1).to_bytes(-1)
except ValueError as e:
    print("(1).to_bytes(-1) ->", type(e).__name__, e.args)

print(int("_1"), int("1__0"), int("1_"), int("0x_f", 0))
print(int(1e30), int(16777217.0), int(2.5), int(1073741760.0), int(1073741824.0), int(0.0))
print(10 ** 40 / 10 ** 39, 2 ** 200 / 2 ** 199, 1 / 2 ** 200, -(10 ** 50) / 10 ** 49)
