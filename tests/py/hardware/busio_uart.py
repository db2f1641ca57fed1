# tavelo-sim: --uart3 loop
# busio.UART: board.UART3() with its transmitter looped to its receiver
# (--uart3 loop), board.UART9() with nothing connected. The singletons, the
# read timeout (per byte; None waits without limit, 0 returns what is
# queued), the 128-byte receive queue that drops what overflows it until a
# read returns data, reset_input_buffer (after which reception goes on),
# readline, and the constructor that refuses. The module is this system's
# own, so the output is in the expected file.
import board
import busio
import time

u = board.UART3()
print(u is board.MIKROBUS_SERIAL(), u is board.UART3(), u is board.UART9(), type(u) is busio.UART)
print("timeout", u.timeout)
for t in (0.5, 0, 0.25):
    u.timeout = t
    print("timeout", u.timeout)
for bad in (-1, float("nan")):
    try:
        u.timeout = bad
    except ValueError as e:
        print(bad, e)

u.write(b"line one\nline two\n")
print(u.readline(), u.readline())
start = time.monotonic()
print(u.read(4), time.monotonic() - start >= 0.2)

# 200 bytes into a 128-byte queue: the rest is lost, and stays lost until a
# read takes data out.
u.write(bytes(40 + i % 80 for i in range(200)))
time.sleep(0.05)
print("waiting", u.in_waiting)
u.write(b"lost")
data = u.read(200)
print(len(data), data[:4], data[-2:])
u.write(b"kept")
print(u.read(4))

# Emptying a full queue lets reception go on at once.
u.write(bytes(130 * [65]))
time.sleep(0.05)
print("waiting", u.in_waiting)
u.reset_input_buffer()
print("waiting", u.in_waiting)
u.write(b"after reset")
print(u.read(11))

u.timeout = 0
u.write(b"xy")
time.sleep(0.02)
print(u.read(10), u.read(10))
with u as same:
    print(same is u)

nine = board.UART9()
nine.timeout = 0.05
nine.write(b"nobody listens")
print(nine.read(5), nine.in_waiting)
try:
    busio.UART(board.TX, board.RX)
except NotImplementedError as e:
    print("NotImplementedError", e.args)
