# The storage module on the internal drive: its volume and label, who may
# write it (a Python run owns the drive unless it remounts it for the USB
# host), and the calls that are refused.
import os
import storage


def attempt(what, fn, *args):
    try:
        print(what, fn(*args))
    except OSError as e:
        print(what, "OSError", e.errno)
    except Exception as e:
        print(what, type(e))


def write(name):
    with open(name, "w") as f:
        f.write("x")
    return "written"


drive = storage.getmount("/")
print(type(drive), drive.label, drive.readonly)
print(storage.getmount("//") is drive, storage.getmount("/lib/..") is drive)

drive.label = "newname"
print(drive.label)
drive.label = "QUELLO"

# Read-only for Python: the USB host may write now.
storage.remount("/", True)
print(drive.readonly)
attempt("open for writing", write, "ro.txt")
attempt("mkdir", os.mkdir, "ro")
attempt("remove", os.remove, "code.py")
attempt("rename", os.rename, "code.py", "other.py")
try:
    drive.label = "NOPE"
except OSError as e:
    print("set label", "OSError", e.errno)
print(open("code.py").read())
# Both sides may write when concurrent write protection is off.
storage.remount("/", readonly=True, disable_concurrent_write_protection=True)
print(drive.readonly, write("both.txt"))
storage.remount("/", readonly=False)
print(drive.readonly, write("back.txt"))

attempt("getmount elsewhere", storage.getmount, "/lib")
attempt("remount below", storage.remount, "/lib")
attempt("umount unknown", storage.umount, "/lib")
attempt("mount a non-volume", storage.mount, os, "/lib")
attempt("mount the drive again", storage.mount, drive, "/lib")
attempt("mount at a missing path", storage.mount, drive, "/nowhere")
attempt("VfsFat without a device", storage.VfsFat)
attempt("VfsFat over a str", storage.VfsFat, "dev")
attempt("erase extended", lambda: storage.erase_filesystem(extended=True))
attempt("disable_usb_drive", storage.disable_usb_drive)
attempt("enable_usb_drive", storage.enable_usb_drive)
attempt("mount path not a str", storage.mount, drive, 5)
