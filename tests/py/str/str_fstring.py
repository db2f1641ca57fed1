# f-strings (compiled into str.format calls): plain and converted fields,
# format specifications with nested fields, escaped braces, expressions,
# non-ASCII text around and inside fields.
name = "wörld"
n = 42
x = 9 / 4
w = 8
items = ["a", "é"]
print(f"hello {name}!")
print(f"{n}|{n:5}|{n:<5}|{n:^5}|{n:05}|{n:+}|{n:#x}|{n:b}|{n:,}|{1234567:_}")
print(f"{x}|{x:.3f}|{x:10.2f}|{x:e}|{x:%}|{x:g}")
print(f"{name!r}|{name!s}|{name:>{w}}|{name:*^{w}}|{n:{w}d}|{x:{w}.{2}f}")
print(f"{{literal}} {{{n}}} }}{{")
print(f"{n * 2 + 1} {items[1]} {len(name)} {name.replace('ö', 'o').upper()} {'q' + 'r'}")
print(f"{items}", f"{items!r:>12}", f"{(1, 'a')}")
print(f"€{n}€ {name[1]}{name[-1]}")
print(f"" == "", f"{''}" == "")
print(f"a" f"{n}" "b")
