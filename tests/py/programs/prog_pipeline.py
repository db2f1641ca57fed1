# An iterator pipeline: a source class, stages written as generators and as
# iterator classes, composed with an operator, a stage that fails part way
# and the error recovered by the consumer, and a context manager that
# counts what flowed through and closes the pipeline early.

class StageError(Exception):
    def __init__(self, stage, item):
        super().__init__(stage, item)
        self.stage = stage
        self.item = item

class Source:
    def __init__(self, items):
        self.items = items
    def __iter__(self):
        for item in self.items:
            yield item
    def __or__(self, stage):
        return Pipeline(self, [stage])

class Pipeline:
    def __init__(self, source, stages):
        self.source = source
        self.stages = stages
    def __or__(self, stage):
        stages = [s for s in self.stages]
        stages.append(stage)
        return Pipeline(self.source, stages)
    def __iter__(self):
        it = iter_of(self.source)
        for stage in self.stages:
            it = stage(it)
        return it

def iter_of(obj):
    for x in obj:
        yield x

# Stages as generator functions.
def double(items):
    for x in items:
        yield x * 2

def evens(items):
    for x in items:
        if x % 2 == 0:
            yield x

def running_total(items):
    total = 0
    for x in items:
        total = total + x
        yield total

def chunks(size):
    def stage(items):
        chunk = []
        for x in items:
            chunk.append(x)
            if len_of(chunk) == size:
                yield chunk
                chunk = []
        if chunk:
            yield chunk
    return stage

def len_of(items):
    n = 0
    for _ in items:
        n = n + 1
    return n

# A stage as an iterator class, with its own state.
class Dedupe:
    def __init__(self, items):
        self.items = items
        self.seen = {}
    def __iter__(self):
        return self
    def __next__(self):
        while True:
            x = next(self.items)
            try:
                self.seen[x]
            except KeyError:
                self.seen[x] = True
                return x

# A stage that refuses some items.
def checked(limit):
    def stage(items):
        for x in items:
            if x > limit:
                raise StageError("checked", x)
            yield x
    return stage

# Delegating stages.
def flatten(items):
    for x in items:
        if isinstance(x, list):
            yield from flatten(x)
        else:
            yield x

def collect(pipeline):
    return [x for x in pipeline]

src = Source([3, 1, 4, 1, 5, 9, 2, 6, 5, 3])
print(collect(src | double))
print(collect(src | Dedupe | evens))
print(collect(src | Dedupe | double | running_total))
print(collect(src | chunks(3)))
print(collect(Source([[1, [2, 3]], 4, [[5]]]) | flatten | chunks(2)))

try:
    collect(src | double | checked(10))
except StageError as e:
    print("stopped at", e.stage, e.item, e.args)

# The consumer recovers by skipping the items the checked stage refuses.
def tolerant(stage_factory, items, limit):
    out = []
    pending = [x for x in items]
    while pending:
        try:
            for x in Source(pending) | stage_factory(limit):
                out.append(x)
            pending = []
        except StageError as e:
            out.append("skip " + str(e.item))
            rest = []
            dropped = False
            for x in pending:
                if x == e.item and not dropped:
                    dropped = True
                elif dropped:
                    rest.append(x)
            pending = rest
    return out
print(tolerant(checked, [1, 20, 2, 30, 3], 10))

# A context manager around a pipeline: counts items, closes it when the
# block ends early, and reports an error from inside the block.
class Metered:
    def __init__(self, pipeline):
        self.it = iter_of(pipeline)
        self.count = 0
        self.closed = False
    def __enter__(self):
        return self
    def __iter__(self):
        return self
    def __next__(self):
        x = next(self.it)
        self.count = self.count + 1
        return x
    def __exit__(self, kind, value, tb):
        self.it.close()
        self.closed = True
        if kind is not None:
            print("metered saw", kind.__name__, value.args)
        return kind is ValueError

with Metered(src | double) as m:
    for x in m:
        if x > 8:
            break
print(m.count, m.closed)

with Metered(src | running_total) as m:
    for x in m:
        if x > 10:
            raise ValueError("too big", x)
print(m.count, m.closed)
