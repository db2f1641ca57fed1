# exit: 3
# An uncaught SystemExit ends the program with its code as the exit status,
# of which only the low byte is kept (259 gives 3); the finally block on the
# way out still runs, and nothing after the call does.
import sys


def run():
    try:
        print("working")
        sys.exit(259)
    finally:
        print("cleaning up")


run()
print("not reached")
