# help(): the welcome text, the built-in modules in four columns, and an
# object's type and the names its type or module holds. The texts are this
# system's own, so the output is kept in the expected file.
help()
help("modules")
help(1)
import gc
help(gc)
