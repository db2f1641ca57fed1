# JSON of a nested structure: records of lists and dicts with string keys,
# integers, short strings, floats and nested levels, written with dumps and
# read back with loads many times over. Prints one checksum.
import json


def record(i, seed):
    seed = (seed * 1103515245 + 12345) & 0x3FFFFFFF
    return {
        "id": i,
        "name": "item-%d" % (seed % 1000),
        "tags": ["t%d" % (seed >> k & 15) for k in range(0, 20, 4)],
        "scale": (seed & 255) * 0.5,
        "flags": {"on": bool(seed & 1), "level": seed & 7, "none": None},
        "points": [[j, -j, j * 0.25] for j in range(seed & 7)],
        "child": {"depth": 1, "child": {"depth": 2, "child": {"depth": 3, "values": [seed & 0xFFFF, "x" * (seed & 15)]}}},
    }, seed


def build(n):
    out, seed = [], 1
    for i in range(n):
        r, seed = record(i, seed)
        out.append(r)
    return {"records": out, "count": n}


def checksum(doc):
    total = doc["count"]
    for r in doc["records"]:
        total += r["id"] + r["flags"]["level"] + len(r["tags"]) + int(r["scale"] * 2) + len(r["points"])
        total += r["child"]["child"]["child"]["values"][0]
    return total & 0xFFFFFFFF


doc = build(400)
total = 0
for _ in range(12):
    text = json.dumps(doc)
    back = json.loads(text)
    total = (total + len(text) + checksum(back)) & 0xFFFFFFFF
    text = json.dumps(back["records"][:50], separators=(",", ":"))
    total = (total + len(text) + len(json.loads(text))) & 0xFFFFFFFF
print(total)
