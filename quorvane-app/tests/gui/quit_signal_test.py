#!/usr/bin/python3
"""Ctrl+C and a plain kill end the real quorvane-app as the tray's "Quit Quorvane" does: with exit
code 0 and the tray's icon folder gone from TMPDIR.

  quit_signal_test.py PROGRAM SIGNAL

SIGNAL is INT, sent to the program's whole process group as a terminal sends Ctrl+C (its web
processes get it too), or TERM, sent to the program alone as kill does. Run inside
dbus-run-session.
"""

import glob
import os
import signal
import sys

from gui_test import Failure, exit_code, main_window, run_check, wait_for
from page_shapes_test import Window, real_status_drawn

# How each signal reaches the program, as the user sends it.
SENDERS = {
    "INT": lambda pid: os.killpg(pid, signal.SIGINT),
    "TERM": lambda pid: os.kill(pid, signal.SIGTERM),
}
QUIT_LIMIT_SECONDS = 60


def tray_folders(session):
    return glob.glob(os.path.join(session.root, "quorvane-tray-*"))


def check(session, program, name):
    app = session.start([program])
    window = Window(session, main_window()[0])
    wait_for("the page to draw a real status", lambda: real_status_drawn(window), 60)
    if not tray_folders(session):
        raise Failure("the tray made no icon folder in TMPDIR: nothing to check its removal by")
    print("the page drew; tray folder", tray_folders(session))

    SENDERS[name](app.pid)
    code = exit_code(app, QUIT_LIMIT_SECONDS,
                     "the program did not end within %d s of SIG%s" % (QUIT_LIMIT_SECONDS, name))
    if code != 0:
        raise Failure("SIG%s ended the program with code %d, not 0" % (name, code))
    left = tray_folders(session)
    if left:
        raise Failure("SIG%s left the tray's folder behind: %r" % (name, left))
    print("SIG%s ended the program with code 0 and removed the tray's folder" % name)


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in SENDERS:
        print(__doc__)
        return 2
    return run_check(check, os.path.abspath(sys.argv[1]), sys.argv[2])


if __name__ == "__main__":
    sys.exit(main())
