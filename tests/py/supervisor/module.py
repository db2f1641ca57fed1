# The supervisor module's functions and properties on one run. There is no
# supervisor module in CPython, so the expected output is written out.
import supervisor

r = supervisor.runtime


def show(what, f):
    try:
        print(what, repr(f()))
    except Exception as e:
        print(what, type(e).__name__, e)


# ticks_ms: a 29-bit counter that starts 65,536 ms before it wraps.
t = supervisor.ticks_ms()
print('ticks', 0x1FFF0000 <= t < 0x1FFF0000 + 60000, t <= 0x1FFFFFFF)

print(supervisor.RunReason.STARTUP, supervisor.RunReason.AUTO_RELOAD,
      supervisor.RunReason.SUPERVISOR_RELOAD, supervisor.RunReason.REPL_RELOAD)
print(r.run_reason is supervisor.RunReason.STARTUP, supervisor.SafeModeReason)
show('usb_connected', lambda: r.usb_connected)
show('serial_connected', lambda: type(r.serial_connected))
show('serial_bytes_available', lambda: r.serial_bytes_available)
show('safe_mode_reason', lambda: r.safe_mode_reason)
show('ble_workflow', lambda: r.ble_workflow)


def set_ble():
    r.ble_workflow = True


show('set ble_workflow', set_ble)

for value in (0, 255, 256, -1):
    def set_brightness():
        r.rgb_status_brightness = value
        return r.rgb_status_brightness
    show('brightness %d' % value, set_brightness)

autoreload = r.autoreload
r.autoreload = False
show('autoreload off', lambda: r.autoreload)
r.autoreload = 1
show('autoreload on', lambda: r.autoreload)
r.autoreload = autoreload

show('display', lambda: r.display)
show('set_usb_identification', lambda: supervisor.set_usb_identification('a', 'b'))
show('previous traceback', supervisor.get_previous_traceback)
show('reset_terminal', lambda: supervisor.reset_terminal(320, 240))

# set_next_code_file: argument checks.
show('next missing', lambda: supervisor.set_next_code_file('/no_such.py'))
show('next int', lambda: supervisor.set_next_code_file(5))
show('next bad dir', lambda: supervisor.set_next_code_file('/code.py', working_directory='/nowhere'))
show('next dir int', lambda: supervisor.set_next_code_file('/code.py', working_directory=3))
show('next ok', lambda: supervisor.set_next_code_file('/code.py', working_directory='/lib', sticky_on_success=True))
show('next bytes', lambda: supervisor.set_next_code_file(b'/code.py'))
show('next clear', lambda: supervisor.set_next_code_file(None))
show('next keyword', lambda: supervisor.set_next_code_file('/code.py', sticky=True))

# get_setting without a settings key.
show('setting missing', lambda: supervisor.get_setting('NO_SUCH_KEY'))
show('setting default', lambda: supervisor.get_setting('NO_SUCH_KEY', 5))
show('setting key int', lambda: supervisor.get_setting(5))
