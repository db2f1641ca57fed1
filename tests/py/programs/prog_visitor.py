# A visitor over an expression tree: nodes built with operators, visitors
# dispatching through accept(), an evaluator that raises its own exception
# for unbound names, a simplifier making new trees, structural equality and
# hashing to count repeated subtrees, and a generator walking the tree.

class UnboundName(Exception):
    def __init__(self, name):
        super().__init__(name)
        self.name = name

class Node:
    def __add__(self, other):
        return Add(self, wrap(other))
    def __radd__(self, other):
        return Add(wrap(other), self)
    def __mul__(self, other):
        return Mul(self, wrap(other))
    def __rmul__(self, other):
        return Mul(wrap(other), self)
    def __neg__(self):
        return Neg(self)
    def __eq__(self, other):
        return type(self) is type(other) and self.key() == other.key()
    def __hash__(self):
        h = 0
        for part in self.key():
            h = (h * 31 + (part if isinstance(part, int) else hash_str(part))) % 1000003
        return h
    def __repr__(self):
        return self.accept(Printer())
    def walk(self):
        yield self
        for child in self.children():
            yield from child.walk()
    def children(self):
        return []
    @property
    def size(self):
        return len_of(self.walk())

# Each distinct string gets the next number.
string_numbers = {}
def hash_str(s):
    try:
        return string_numbers[s]
    except KeyError:
        string_numbers[s] = next_number()
        return string_numbers[s]
numbers_given = [0]
def next_number():
    numbers_given[0] = numbers_given[0] + 1
    return numbers_given[0]

def len_of(items):
    n = 0
    for _ in items:
        n = n + 1
    return n

def wrap(value):
    return value if isinstance(value, Node) else Num(value)

class Num(Node):
    def __init__(self, value):
        self.value = value
    def key(self):
        return ("num", self.value)
    def accept(self, visitor):
        return visitor.visit_num(self)
    @classmethod
    def zero(cls):
        return cls(0)

class Var(Node):
    def __init__(self, name):
        self.name = name
    def key(self):
        return ("var", self.name)
    def accept(self, visitor):
        return visitor.visit_var(self)

class Binary(Node):
    def __init__(self, left, right):
        self.left = left
        self.right = right
    def key(self):
        return (self.op, self.left.__hash__(), self.right.__hash__())
    def children(self):
        return [self.left, self.right]

class Add(Binary):
    op = "+"
    def accept(self, visitor):
        return visitor.visit_add(self)

class Mul(Binary):
    op = "*"
    def accept(self, visitor):
        return visitor.visit_mul(self)

class Neg(Node):
    def __init__(self, operand):
        self.operand = operand
    def key(self):
        return ("neg", self.operand.__hash__())
    def children(self):
        return [self.operand]
    def accept(self, visitor):
        return visitor.visit_neg(self)

class Visitor:
    def visit_num(self, node):
        return self.generic(node)
    def visit_var(self, node):
        return self.generic(node)
    def visit_add(self, node):
        return self.generic(node)
    def visit_mul(self, node):
        return self.generic(node)
    def visit_neg(self, node):
        return self.generic(node)
    def generic(self, node):
        raise NotImplementedError(type(node).__name__)

class Printer(Visitor):
    def visit_num(self, node):
        return str(node.value)
    def visit_var(self, node):
        return node.name
    def visit_add(self, node):
        return "(" + node.left.accept(self) + " + " + node.right.accept(self) + ")"
    def visit_mul(self, node):
        return node.left.accept(self) + "*" + node.right.accept(self)
    def visit_neg(self, node):
        return "-" + node.operand.accept(self)

class Evaluator(Visitor):
    def __init__(self, env):
        self.env = env
    def visit_num(self, node):
        return node.value
    def visit_var(self, node):
        try:
            return self.env[node.name]
        except KeyError:
            raise UnboundName(node.name)
    def visit_add(self, node):
        return node.left.accept(self) + node.right.accept(self)
    def visit_mul(self, node):
        return node.left.accept(self) * node.right.accept(self)
    def visit_neg(self, node):
        return -node.operand.accept(self)

class Simplifier(Visitor):
    def visit_num(self, node):
        return node
    def visit_var(self, node):
        return node
    def visit_add(self, node):
        left = node.left.accept(self)
        right = node.right.accept(self)
        if left == Num.zero():
            return right
        if right == Num.zero():
            return left
        if isinstance(left, Num) and isinstance(right, Num):
            return Num(left.value + right.value)
        return Add(left, right)
    def visit_mul(self, node):
        left = node.left.accept(self)
        right = node.right.accept(self)
        if left == Num(1):
            return right
        if right == Num(1):
            return left
        if left == Num.zero() or right == Num.zero():
            return Num.zero()
        if isinstance(left, Num) and isinstance(right, Num):
            return Num(left.value * right.value)
        return Mul(left, right)
    def visit_neg(self, node):
        inner = node.operand.accept(self)
        if isinstance(inner, Neg):
            return inner.operand
        if isinstance(inner, Num):
            return Num(-inner.value)
        return Neg(inner)

class Counter(Visitor):
    # Only counts names; everything else goes through generic.
    def __init__(self):
        self.names = {}
    def visit_var(self, node):
        try:
            self.names[node.name] = self.names[node.name] + 1
        except KeyError:
            self.names[node.name] = 1
    def generic(self, node):
        for child in node.children():
            child.accept(self)

x = Var("x")
y = Var("y")
expr = (x * 1 + 0) * (2 + 3) + -(-y) * (x * 1 + 0) + 0 * y
print(expr)
print(expr.size, [type(n).__name__ for n in expr.walk() if isinstance(n, Var)])
print(expr.accept(Evaluator({"x": 2, "y": 10})))
simple = expr.accept(Simplifier())
print(simple, simple.size, simple.accept(Evaluator({"x": 2, "y": 10})))

try:
    expr.accept(Evaluator({"x": 1}))
except UnboundName as e:
    print("unbound:", e.name, e.args)

c = Counter()
expr.accept(c)
print(c.names["x"], c.names["y"])

# Structural equality and hashing: repeated subtrees counted in a dict.
repeats = {}
for node in expr.walk():
    try:
        repeats[node] = repeats[node] + 1
    except KeyError:
        repeats[node] = 1
print(repeats[x * 1 + 0], repeats[Num(0)], repeats[x], Num(3) == Num(3), Num(3) == Var("3"), Add(x, y) == Add(x, y))

try:
    Visitor().visit_num(Num(1))
except NotImplementedError as e:
    print("generic:", e.args)
