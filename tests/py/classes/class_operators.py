# Operators on instances through special methods: arithmetic with plain and
# reflected forms, += and -= through __iadd__/__isub__ and through the plain
# form, comparisons and equality, unary operators, truth from __bool__ or
# __len__, and NotImplemented handing the operation on.

class Vec:
    def __init__(self, x, y):
        self.x = x
        self.y = y
    def __repr__(self):
        return "Vec(" + str(self.x) + ", " + str(self.y) + ")"
    def __add__(self, other):
        if isinstance(other, Vec):
            return Vec(self.x + other.x, self.y + other.y)
        if isinstance(other, int):
            return Vec(self.x + other, self.y + other)
        return NotImplemented
    def __radd__(self, other):
        return Vec(other * 100 + self.x, other * 100 + self.y)
    def __sub__(self, other):
        return Vec(self.x - other.x, self.y - other.y)
    def __mul__(self, k):
        return Vec(self.x * k, self.y * k)
    def __rmul__(self, k):
        return Vec(self.x * k + 1, self.y * k + 1)
    def __truediv__(self, k):
        return Vec(self.x / k, self.y / k)
    def __floordiv__(self, k):
        return Vec(self.x // k, self.y // k)
    def __mod__(self, k):
        return Vec(self.x % k, self.y % k)
    def __pow__(self, k):
        return Vec(self.x ** k, self.y ** k)
    def __matmul__(self, other):
        return self.x * other.x + self.y * other.y
    def __and__(self, o):
        return "and"
    def __or__(self, o):
        return "or"
    def __xor__(self, o):
        return "xor"
    def __lshift__(self, n):
        return Vec(self.x << n, self.y << n)
    def __rshift__(self, n):
        return Vec(self.x >> n, self.y >> n)
    def __rsub__(self, other):
        return Vec(other - self.x, other - self.y)
    def __rtruediv__(self, other):
        return "rtruediv " + str(other)
    def __rfloordiv__(self, other):
        return "rfloordiv " + str(other)
    def __rmod__(self, other):
        return "rmod " + str(other)
    def __rpow__(self, other):
        return "rpow " + str(other)
    def __rand__(self, other):
        return "rand"
    def __ror__(self, other):
        return "ror"
    def __rxor__(self, other):
        return "rxor"
    def __rlshift__(self, other):
        return "rlshift"
    def __rrshift__(self, other):
        return "rrshift"
    def __neg__(self):
        return Vec(-self.x, -self.y)
    def __pos__(self):
        return Vec(self.x, self.y)
    def __invert__(self):
        return Vec(self.y, self.x)
    def __eq__(self, other):
        return isinstance(other, Vec) and self.x == other.x and self.y == other.y
    def __lt__(self, other):
        return self.x * self.x + self.y * self.y < other.x * other.x + other.y * other.y
    def __le__(self, other):
        return self == other or self < other
    def __gt__(self, other):
        return not self <= other
    def __ge__(self, other):
        return not self < other

a = Vec(1, 2)
b = Vec(3, 4)
print(a + b, a + 1, 2 + a, b - a, a * 3, 3 * a)
print(b / 2, b // 2, b % 2, a ** 2, a @ b, a & b, a | b, a ^ b, a << 2, b >> 1)
print(10 - a, 1 / a, 1 // a, 1 % a, 2 ** a, 1 & a, 1 | a, 1 ^ a, 1 << a, 1 >> a)
print(-a, +a, ~a)
print(a == Vec(1, 2), a != Vec(1, 2), a == b, a != b, a == 5, 5 == a, 5 != a)
print(a < b, a <= b, a > b, a >= b, b > a, a <= Vec(1, 2))
try:
    a + "x"
except TypeError:
    print("a + 'x': TypeError")

# += and -= use __iadd__ / __isub__ when they exist, the plain form
# otherwise; the result is what gets bound.
class Acc:
    def __init__(self):
        self.items = []
    def __iadd__(self, item):
        self.items.append(item)
        return self
    def __isub__(self, item):
        self.items.append(-item)
        return self
acc = Acc()
same = acc
acc += 1
acc += 2
acc -= 5
print(acc is same, acc.items)
v = Vec(1, 1)
w = v
v += Vec(1, 0)
v -= Vec(0, 1)
v *= 2
print(v, w, v is w)

# Truth: __bool__ first, then __len__, else always true.
class Empty:
    def __len__(self):
        return 0
class Full:
    def __len__(self):
        return 3
class No:
    def __bool__(self):
        return False
    def __len__(self):
        return 1
class Bare:
    pass
for obj in [Empty(), Full(), No(), Bare()]:
    print(type(obj).__name__, bool(obj), not obj, "yes" if obj else "no")

# Comparison methods returning NotImplemented end in TypeError for ordering
# and in identity for equality.
class Shy:
    def __eq__(self, other):
        return NotImplemented
    def __lt__(self, other):
        return NotImplemented
s = Shy()
print(s == s, s == Shy(), s != Shy())
try:
    s < s
except TypeError:
    print("s < s: TypeError")

# Comparisons are reflected: the right operand's mirrored method answers
# when the left operand has none.
class Big:
    def __gt__(self, other):
        return "Big.__gt__"
    def __le__(self, other):
        return "Big.__le__"
print(1 < Big(), 1 >= Big(), Vec(0, 0) < Vec(1, 1), Vec(5, 5) > Vec(1, 1))

# __ne__ of its own is used; without one, != inverts __eq__.
class OddNe:
    def __eq__(self, other):
        return True
    def __ne__(self, other):
        return "ne called"
class OnlyEq:
    def __eq__(self, other):
        return other == 1
print(OddNe() != 1, OnlyEq() != 1, OnlyEq() != 2, [OnlyEq() == 1, OnlyEq() == 2])
