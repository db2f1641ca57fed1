# json over the in-memory streams: dump writes its text as it goes, load
# reads a value from a text or a bytes stream, and a document far larger
# than any read buffer comes back whole.
import io
import json

doc = [{"name": "probe"}, [1, -2, 3, None, True, False], {"s": "a\"b\\c\n\t/"}, [], {}, [[[]]]]
for separators in (None, (",", ":"), ("\t,\n", " : ")):
    s = io.StringIO()
    json.dump(doc, s, separators=separators)
    print(repr(s.getvalue()))
    print(json.load(io.StringIO(s.getvalue())) == doc)
    print(json.load(io.BytesIO(s.getvalue().encode())) == doc)

big = [{"i": i, "t": "x" * (i % 50), "u": "\u00e9\u20ac" * (i % 3)} for i in range(300)]
s = io.StringIO()
json.dump(big, s)
text = s.getvalue()
print(json.load(io.StringIO(text)) == big, json.loads(text.encode()) == big)
