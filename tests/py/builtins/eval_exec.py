# compile, eval and exec: the three modes, name spaces given or defaulted,
# code objects run more than once, and the errors.
def show(label, fn):
    try:
        print(label, repr(fn()))
    except Exception as e:
        print(label, type(e).__name__)

x = 10
cases = [
    ("eval", lambda: (eval("1 + 2"), eval("x * 2"), eval("[x, x] "))),
    ("eval globals", lambda: eval("y + 1", {"y": 41})),
    ("eval locals", lambda: eval("a + b", {"a": 1}, {"b": 2})),
    ("eval none", lambda: eval("x", None, None)),
    ("eval bad globals", lambda: eval("1", [])),
    ("eval bad locals", lambda: eval("1", {}, 5)),
    ("eval statement", lambda: eval("y = 1")),
    ("eval syntax", lambda: eval("1 +")),
    ("eval bytes", lambda: eval(b"3 * 3")),
    ("eval name error", lambda: eval("undefined_name")),
    ("exec", lambda: exec("z = 5")),
    ("compile mode", lambda: compile("1", "f", "run")),
]
for label, fn in cases:
    show(label, fn)

ns = {}
exec("def f(n):\n    return n * k\nk = 3\nr = f(4)\n", ns)
print(ns["r"], ns["f"](2), sorted(k for k in ns if not k.startswith("__")))

exec("w = 7")
print(w)

code = compile("total = total + step", "<adder>", "exec")
env = {"total": 0, "step": 5}
exec(code, env)
exec(code, env)
print(env["total"])

expr = compile("p * q", "<expr>", "eval")
print(eval(expr, {"p": 6, "q": 7}), eval(expr, {"p": 2, "q": 3}))

try:
    exec(compile("1 / 0", "<div>", "exec"))
except ZeroDivisionError:
    print("raised through exec")
print(x)
