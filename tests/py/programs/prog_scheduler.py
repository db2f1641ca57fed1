# An event scheduler: tasks are generators that yield requests (sleep for a
# number of ticks, wait for an event, join another task); the scheduler
# resumes them in time order, passes results back with send(), cancels
# tasks by throwing an exception into them, and records how each one ended.

class Cancelled(Exception):
    pass

class TaskFailed(Exception):
    def __init__(self, task, error):
        super().__init__(task.name, type(error).__name__)
        self.task = task
        self.error = error

class Sleep:
    def __init__(self, ticks):
        self.ticks = ticks

class Event:
    def __init__(self, name):
        self.name = name
        self.waiters = []
        self.value = None
        self.is_set = False
    def set(self, scheduler, value):
        self.is_set = True
        self.value = value
        for task in self.waiters:
            scheduler.wake(task, value)
        self.waiters = []

class Join:
    def __init__(self, task):
        self.task = task

class Task:
    next_id = 1
    def __init__(self, name, gen):
        self.name = name
        self.gen = gen
        self.id = Task.next_id
        Task.next_id = Task.next_id + 1
        self.state = "new"
        self.result = None
        self.joiners = []
    @property
    def done(self):
        return self.state in ("finished", "failed", "cancelled")
    def __repr__(self):
        return "<" + self.name + " " + self.state + ">"

def earlier(a, b):
    return a[0] < b[0] or (a[0] == b[0] and a[1] < b[1])

class Scheduler:
    def __init__(self):
        self.now = 0
        self.queue = []   # (time, order, task, value), kept sorted
        self.order = 0
        self.log = []
        self.tasks = []

    def spawn(self, name, gen):
        task = Task(name, gen)
        self.tasks.append(task)
        self.wake(task, None)
        return task

    def wake(self, task, value, delay=0):
        self.order = self.order + 1
        entry = (self.now + delay, self.order, task, value)
        self.queue = self.insert(entry)

    def insert(self, entry):
        before = [e for e in self.queue if earlier(e, entry)]
        after = [e for e in self.queue if earlier(entry, e)]
        result = []
        for e in before:
            result.append(e)
        result.append(entry)
        for e in after:
            result.append(e)
        return result

    def cancel(self, task):
        self.queue = [e for e in self.queue if e[2] is not task]
        self.step(task, None, Cancelled("by scheduler"))

    def step(self, task, value, error=None):
        if task.done:
            return
        task.state = "running"
        try:
            if error is not None:
                request = task.gen.throw(error)
            else:
                request = task.gen.send(value)
        except StopIteration as stop:
            self.finish(task, "finished", stop.value)
            return
        except Cancelled:
            self.finish(task, "cancelled", None)
            return
        except Exception as e:
            self.finish(task, "failed", TaskFailed(task, e))
            return
        task.state = "waiting"
        self.handle(task, request)

    def handle(self, task, request):
        if isinstance(request, Sleep):
            self.wake(task, self.now, request.ticks)
        elif isinstance(request, Event):
            if request.is_set:
                self.wake(task, request.value)
            else:
                request.waiters.append(task)
        elif isinstance(request, Join):
            if request.task.done:
                self.wake(task, request.task.result)
            else:
                request.task.joiners.append(task)
        else:
            self.step(task, None, TypeError("bad request"))

    def finish(self, task, state, result):
        task.state = state
        task.result = result
        self.log.append(str(self.now) + " " + task.name + " " + state)
        for joiner in task.joiners:
            self.wake(joiner, result)

    def run(self):
        while self.queue:
            when, order, task, value = self.queue[0]
            rest = []
            first = True
            for e in self.queue:
                if first:
                    first = False
                else:
                    rest.append(e)
            self.queue = rest
            self.now = when
            self.step(task, value)

ready = Event("ready")

def producer(sched, items):
    made = []
    for item in items:
        yield Sleep(2)
        made.append(item * item)
    ready.set(sched, made)
    return len_of(made)

def consumer(name):
    data = yield ready
    total = 0
    for d in data:
        total = total + d
        yield Sleep(1)
    return name + ":" + str(total)

def len_of(items):
    n = 0
    for _ in items:
        n = n + 1
    return n

def waiter(target):
    result = yield Join(target)
    return "joined " + str(result)

def forever():
    ticks = 0
    try:
        while True:
            yield Sleep(3)
            ticks = ticks + 1
    finally:
        log_lines.append("forever cleaned up after " + str(ticks))

def broken():
    yield Sleep(1)
    raise ValueError("broken task")

def bad_request():
    yield "not a request"

def stubborn():
    try:
        yield Sleep(100)
    except Cancelled:
        yield Sleep(1)
    return "survived cancel"

log_lines = []
s = Scheduler()
p = s.spawn("producer", producer(s, [1, 2, 3]))
c1 = s.spawn("c1", consumer("c1"))
c2 = s.spawn("c2", consumer("c2"))
w = s.spawn("waiter", waiter(c2))
f = s.spawn("forever", forever())
b = s.spawn("broken", broken())
r = s.spawn("bad", bad_request())
st = s.spawn("stubborn", stubborn())

# Run a while, then cancel the endless task and the stubborn one.
while s.queue and s.queue[0][0] <= 7:
    when, order, task, value = s.queue[0]
    s.queue = [e for e in s.queue if e is not s.queue[0]]
    s.now = when
    s.step(task, value)
s.cancel(f)
s.cancel(st)
s.run()

for line in s.log:
    print(line)
print(log_lines)
for task in s.tasks:
    result = task.result
    if isinstance(result, TaskFailed):
        result = "TaskFailed" + str(result.args) + " from " + result.task.name
    print(task.id, task, result)
