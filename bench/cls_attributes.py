# Attribute reads and writes on instances: own attributes, class
# attributes read through the instance and through a base class, and an
# instance count that grows and shrinks objects in a loop. Checksum: the
# combined fields.

class Point:
    scale = 3
    def __init__(self, x, y):
        self.x = x
        self.y = y

class Point3(Point):
    offset = 5
    def __init__(self, x, y, z):
        self.x = x
        self.y = y
        self.z = z

def run(n):
    p = Point(1, 2)
    q = Point3(3, 4, 5)
    acc = 0
    i = 0
    while i < n:
        p.x = (p.x + q.y) & 0xFFFF
        p.y = (p.y + p.scale) & 0xFFFF
        q.z = (q.z + q.offset + q.scale) & 0xFFFF
        q.x = (p.x ^ q.z) & 0xFFFF
        acc = (acc + p.x + p.y + q.x + q.z) & 0xFFFFFF
        if i % 1000 == 0:
            tmp = Point3(i, acc, p.y)
            acc = (acc + tmp.x + tmp.y + tmp.z) & 0xFFFFFF
        i = i + 1
    return acc

print(run(300000))
