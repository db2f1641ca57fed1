# This system's deque: maxlen is required, flag bit 0 makes a full deque
# refuse new elements with IndexError "full", items cannot be deleted, and
# the exception texts are its own.
from collections import deque


def show(label, call):
    try:
        print(label, "->", call())
    except Exception as e:
        print(label, "->", type(e).__name__, e.args)


strict = deque((), 2, 1)
strict.append(1)
strict.appendleft(0)
print(strict)
show("append full", lambda: strict.append(2))
show("appendleft full", lambda: strict.appendleft(2))
print(strict, strict.pop(), strict)
strict.append(5)
print(strict)
show("extend full", lambda: strict.extend([6]))
loose = deque([1, 2], 2, 0)
loose.append(3)
print(loose)
show("no maxlen", lambda: deque([1]))
show("negative maxlen", lambda: deque([], -1))
show("pop empty", lambda: deque((), 1).pop())
show("popleft empty", lambda: deque((), 1).popleft())
show("index", lambda: deque([1], 1)[1])


def delete():
    d = deque([1], 1)
    del d[0]


show("delete", delete)
