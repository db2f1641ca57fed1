# tavelo-sim: --set QUELLO_PYSTACK_SIZE=65536
# Calls and returns: naive recursive Fibonacci and Ackermann, plain Python
# function calls with small-integer arithmetic. Checksum: their values.
def fib(n):
    if n < 2:
        return n
    return fib(n - 1) + fib(n - 2)

def ack(m, n):
    if m == 0:
        return n + 1
    if n == 0:
        return ack(m - 1, 1)
    return ack(m - 1, ack(m, n - 1))

print(fib(27))
print(ack(2, 300), ack(3, 5))
