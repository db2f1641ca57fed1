# json: dumps of a table of values, loads of its text back to an equal value,
# loads of texts other writers make, files through dump and load, and the
# errors both sides raise. (Dicts print one key each: dict order is not
# insertion order here. Floats are ones that single precision holds.)
import json
import os
try:
    import storage
except ImportError:  # CPython: a scratch directory stands in for the drive
    import atexit, shutil, tempfile
    here = tempfile.mkdtemp()
    os.chdir(here)
    atexit.register(shutil.rmtree, here)


def lists(v):
    """v with tuples as the lists JSON gives back."""
    if isinstance(v, (list, tuple)):
        return [lists(x) for x in v]
    if isinstance(v, dict):
        return {k: lists(x) for k, x in v.items()}
    return v


# Values whose text both sides write alike.
shown = [
    None, True, False, 0, 1, -1, 123456789, -(2**31), 2**31, 2**100, -(3**70),
    0.5, -2.25, 1.5e20, 3.0, 1e-10,
    "", "abc", "quote \" backslash \\ slash /", "\n\r\t", "\x00\x01\x1f",
    [], [[]], [1, 2, 3], [None, [True, [False, ["x"]]]], (), (1, "a"), ([1], (2,)),
    {}, {"a": 1}, {"k": [1, {"n": None}]}, {"": ""}, {"x": {"y": {"z": []}}},
]
for v in shown:
    text = json.dumps(v)
    print(repr(v), text, json.loads(text) == lists(v))

# Text other than ASCII: CPython writes \u escapes, this writer the UTF-8
# itself; both read back the same string.
for v in ["é", "日本", "\U0001F600", "mixed é 日 \U0001F600 \x7f", {"clé": ["valeur"]}]:
    print(repr(v), json.loads(json.dumps(v)) == v)

# Keys that are not strings come back as the strings of their JSON form.
print(json.loads(json.dumps({1: None, True: 2, None: 3, 2.5: 4})) == {"1": None, "true": 2, "null": 3, "2.5": 4})

# Dicts of many keys: equal after the round trip, whatever the order.
big = {str(i): [i, str(i), {"sq": i * i}] for i in range(200)}
print(json.loads(json.dumps(big)) == big)
deep = []
cur = deep
for _ in range(200):
    cur.append([])
    cur = cur[0]
print(json.loads(json.dumps(deep)) == deep)

for v, seps in [([1, 2], (",", ":")), ({"a": [1, 2]}, (",", ":")), ([1, {"b": 2}], (";  ", "=")), ([[], {}], ("", ""))]:
    print(json.dumps(v, separators=seps))

texts = [
    '  [1, 2.5, "x", true, false, null]  ', '{"a": {"b": [1, {"c": "d"}]}}', '"\\"\\\\\\/\\b\\f\\n\\r\\t"',
    '"\\u0041\\u00e9\\u65e5"', '"\\ud83d\\ude00"', '-0', '0', '-12', '1e3', '1E+3', '2.5e-3', '-0.0', '123456789012345678901234567890',
    '[]', '{}', '[[[[[[]]]]]]', '\t\n\r [ ]', '{"k": []}', '[{}, {}, {"a": {}}]', '"a" ',
]
for t in texts:
    print(repr(t), repr(json.loads(t)))
print(json.loads(b'[1, "bytes"]'), json.loads(bytearray(b'{"k": "bytearray"}')))

for bad in ['', ' ', '[', '[1', '{"a": 1', '"abc', 'nul', 'tru', 'falsey', '-', '--1', '1e', '1.', '.5', '01', '+1',
            '[1] x', '1 2', '{"a": 1}}', ']', '"\\u12"', '"\\uzzzz"']:
    try:
        print(repr(bad), "read", json.loads(bad))
    except ValueError as e:
        print(repr(bad), "ValueError")

for v in [{1, 2}, 1j, b"bytes", object(), [1, {2, 3}], {(1, 2): 3}, {"a": object()}]:
    try:
        json.dumps(v)
    except TypeError:
        print(type(v).__name__, "TypeError")

# Files: dump writes the text, load reads the value back.
with open("j.json", "w") as f:
    json.dump({"list": [1, 2, {"x": None}]}, f)
with open("j.json") as f:
    print(f.read())
with open("j.json") as f:
    print(json.load(f))
with open("j.json", "w") as f:
    print(json.dump([1, 2], f, separators=(",", ":")))
with open("j.json") as f:
    print(f.read())
