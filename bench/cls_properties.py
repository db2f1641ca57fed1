# Property reads and writes, and a descriptor with __get__, against plain
# attribute access in the same loop. Checksum: the final values.

class Celsius:
    def __get__(self, obj, owner):
        return obj.kelvin - 273

class Thermo:
    celsius = Celsius()
    def __init__(self):
        self._level = 0
        self.kelvin = 300
    @property
    def level(self):
        return self._level
    @level.setter
    def level(self, v):
        self._level = v & 0xFFFF

def run(n):
    t = Thermo()
    acc = 0
    i = 0
    while i < n:
        t.level = t.level + 3
        acc = (acc + t.level + t.celsius + t.kelvin) & 0xFFFFFF
        t.kelvin = 280 + (i & 31)
        i = i + 1
    return acc, t.level

print(run(200000))
