# The console terminal seen from a program: what the program prints lands in
# the text grid of displayio.TAVELO_TERMINAL, a title sequence in its status
# line, and turning supervisor.status_bar.display off and on again takes the
# old title away before the system writes its own. The printed title bytes
# are this system's console output, so the expected output is kept beside
# this program.
import displayio
import supervisor

text, logo, status = displayio.TAVELO_TERMINAL


def row(grid, y):
    return "".join(chr(grid[x, y] + 32) for x in range(grid.width)).rstrip()


print(text.width, text.height, status.width, logo.width, logo.height)
print("marker 12345")
print([y for y in range(text.height) if row(text, y) == "marker 12345"] != [])

print("\x1b]0;Mine\x1b\\", end="")
print()
print(row(status, 0))
supervisor.status_bar.display = False
print(row(status, 0))
supervisor.status_bar.display = True
system_status = row(status, 0)
print("Mine" not in system_status, " | " in system_status)

try:
    displayio.TAVELO_TERMINAL.append(displayio.Group())
except RuntimeError as e:
    print("RuntimeError", e)
