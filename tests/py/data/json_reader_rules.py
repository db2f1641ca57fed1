# json where this reader and writer differ from CPython's by design: commas
# and colons may be left out or misplaced, a closing bracket closes whichever
# container is open, any scalar may be a key, load stops at the end of the
# first value and leaves the rest of the stream unread, sources with only a
# readinto method are read through a small buffer, control characters are
# written as \u escapes, and bytes keys are written as strings. Also the
# texts it refuses (a key without its value, bad \u escapes, lone
# surrogates) and the floats no JSON reader takes.
import json


def loads(t):
    try:
        print(repr(t), repr(json.loads(t)))
    except ValueError as e:
        print(repr(t), "ValueError:", e)


for t in ['[1 2]', '[1,,2,]', '{"a" 1 "b" 2}', '{"a":1,:"b"::2}', '[1}', '{"a": [1}]', '{1: 2, null: true}',
          '{"a" : {"b" : 1 }  ,  }', '[:,]', '"\\q"', '"tab\there"', '"\\u00E9\\u00e9"', '"\\ud83d\\ude00!"']:
    loads(t)
# Refused: a dict closed on a key, a container as a key, \u escapes that are
# not four hex digits, a surrogate without its partner, numbers outside the
# JSON grammar, and anything after the value.
for t in ['{"a"}', '{"a": 1, "b"]', '{[1]: 2}', '{{}: 2}', '"\\u00g1"', '"\\u-123"', '"\\ud800"', '"\\ud800x"',
          '"\\ud800\\u0041"', '"\\udc00"', '1 2', '[] []', '-', '1e', '--1', '1-2', '1e5.5', 'Infinity', 'NaN']:
    loads(t)

# dumps: controls as \u escapes, other bytes (non-ASCII too) as they are.
print(json.dumps("\x01\x08\x0c\x1f\x7f é"))
print(json.dumps({b"k": 1}), json.dumps({1: None}), json.dumps((1, 2)))
for v in (float("inf"), float("-inf"), float("nan"), [1.0, float("inf")], {float("nan"): 1}, {(1, 2): 3}):
    try:
        print(json.dumps(v))
    except (ValueError, TypeError) as e:
        print(type(e).__name__, e)
for seps in ((",",), (1, 2), ",:"):
    try:
        print(json.dumps([1, {"a": 2}], separators=seps))
    except (ValueError, TypeError) as e:
        print(repr(seps), type(e).__name__)


# A source with only readinto is read through a buffer, in as many calls as
# the text needs; None from readinto is "try again", an OSError.
class Chunks:
    def __init__(self, data, step):
        self.data, self.step, self.calls = data, step, 0

    def readinto(self, buf):
        self.calls += 1
        n = min(self.step, len(buf), len(self.data))
        buf[:n] = self.data[:n]
        self.data = self.data[n:]
        return n


long_text = json.dumps([{"n": i, "s": "x" * (i % 7)} for i in range(40)])
for step in (1, 7, 64, 1000):
    src = Chunks(long_text.encode(), step)
    value = json.load(src)
    print("readinto by", step, value == json.loads(long_text), src.calls)
src = Chunks(b'[1, 2] [3]', 64)
print(json.load(src), src.data)


class Stalled:
    def readinto(self, buf):
        return None


try:
    json.load(Stalled())
except OSError as e:
    print("stalled", e.errno)
try:
    json.load(5)
except AttributeError:
    print("no readinto")

# A stream is read a byte at a time: load leaves what follows the value.
with open("two.json", "w") as f:
    f.write('{"first": [1]} 2 ["third"]')
with open("two.json") as f:
    print(json.load(f), repr(f.read()))
with open("two.json") as f:
    f.read(15)
    print(json.load(f), json.load(f), repr(f.read()))
with open("two.json") as f:
    try:
        json.loads(f.read())
    except ValueError as e:
        print("loads of the whole:", e)
