# Method calls and attribute access: a small class hierarchy with instance
# attributes read and written in methods, calls through super() and bound
# methods kept in a variable. Checksum: the objects' final state.
class Point:
    def __init__(self, x, y):
        self.x = x
        self.y = y

    def move(self, dx, dy):
        self.x += dx
        self.y += dy
        return self

    def norm1(self):
        return abs(self.x) + abs(self.y)

class Particle(Point):
    def __init__(self, x, y, mass):
        super().__init__(x, y)
        self.mass = mass

    def move(self, dx, dy):
        Point.move(self, dx * self.mass, dy * self.mass)
        return self

ps = [Particle(i, -i, (i % 3) + 1) for i in range(50)]
total = 0
for step in range(200000):
    p = ps[step % 50]
    p.move(1, -1)
    mover = p.move
    mover(-1, 2)
    total += p.norm1() & 1023
print(total, ps[7].x, ps[7].y, ps[49].mass)
