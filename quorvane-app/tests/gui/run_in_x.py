#!/usr/bin/python3
"""Runs one test program in a fresh Xvfb display, inside the temporary home of gui_test.Session,
with QUORVANE_GUI_TEST set; ends with the program's exit code. Run inside dbus-run-session.

  run_in_x.py PROGRAM [ARGUMENT...]
"""

import subprocess
import sys

from gui_test import Failure, Session

# Above the programs' own limits (120 s), below the test's (600 s).
LIMIT_SECONDS = 300


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    session = Session()
    try:
        session.start_x()
        session.env["QUORVANE_GUI_TEST"] = "1"
        program = session.start(sys.argv[1:])
        try:
            return program.wait(timeout=LIMIT_SECONDS)
        except subprocess.TimeoutExpired:
            print("FAILED: the program did not end within %d s" % LIMIT_SECONDS)
            return 1
    except Failure as failure:
        print("FAILED:", failure)
        return 1
    finally:
        session.end()


if __name__ == "__main__":
    sys.exit(main())
