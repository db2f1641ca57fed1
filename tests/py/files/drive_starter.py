# A new drive as a program sees it: the starter files and directories in the
# order they were made, their contents, and the volume's size.
import os
import storage

print(storage.getmount("/").label)
print(os.listdir("/"))
print(os.listdir("/sd"), os.listdir("/.fseventsd"), os.listdir("/lib"))
for name in ("/code.py", "/sd/placeholder.txt", "/settings.toml", "/.fseventsd/no_log", "/.Trashes"):
    with open(name, "rb") as f:
        print(name, f.read())
print([(e[0], e[1], e[3]) for e in os.ilistdir("/")])
print(os.statvfs("/"))
# Every starter file carries the same time, 2016-09-01 16:43:34.
print(sorted(set(os.stat(p)[8] for p in ("/code.py", "/sd", "/sd/placeholder.txt", "/lib", "/.Trash-1000"))))
