# Method calls on instances: plain methods, methods found on a base class
# two levels up, calls through super(), class methods and static methods,
# and a small object-oriented task loop. Checksum: the accumulated total.

class Base:
    def __init__(self, k):
        self.k = k
    def step(self, x):
        return (x * 3 + self.k) & 0xFFFF
    def inherited(self, x):
        return (x + 7) & 0xFFFF
    @classmethod
    def make(cls, k):
        return cls(k)
    @staticmethod
    def mix(a, b):
        return (a ^ b) & 0xFFFF

class Middle(Base):
    def step(self, x):
        return (super().step(x) + 1) & 0xFFFF

class Leaf(Middle):
    pass

def run(n):
    objs = [Base.make(1), Leaf.make(2), Middle(3)]
    total = 0
    i = 0
    while i < n:
        for o in objs:
            total = o.step(total)
            total = o.inherited(total)
            total = Base.mix(total, i)
        i = i + 1
    return total

print(run(200000))
