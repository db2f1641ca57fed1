# exit: 1
# A SystemExit whose code is not an int (or None) prints the code and ends
# the program with status 1. The text goes to the console, where CPython
# writes it to stderr, so the output is kept in the expected file.
import sys

print("before")
sys.exit("stopping: bad input")
