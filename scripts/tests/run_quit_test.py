#!/usr/bin/python3
"""The run command's start of the real quorvane-app, through the wrappers it puts around it, and
its end on the user's signal.

  run_quit_test.py PROGRAM WHERE SIGNAL

WHERE is "display" (an X server of the test's own, no session bus: scripts/run.sh supplies one
with dbus-run-session) or "headless" (no display and no bus: xvfb-run around dbus-run-session).
SIGNAL is INT, sent to scripts/run.sh's process group as a terminal sends Ctrl+C, or TERM, sent to
scripts/run.sh's own process as kill does.

A copy of the run command runs in a temporary tree whose build steps are stand-ins that give it
PROGRAM. It must print one line once the window is up (where, and how to quit), keep the buses'
messages out of the terminal, let the page draw a real status, and on the signal end with exit
code 0 after the program's orderly quit: the tray's icon folder gone from TMPDIR and no process it
started left running, orphaned or not.
"""

import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading

sys.dont_write_bytecode = True
SCRIPTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(SCRIPTS), "quorvane-app", "tests", "gui"))

from gui_test import (PAGE_SECONDS, START_SECONDS, STEP_SECONDS, Failure,  # noqa: E402
                      exit_code, main_window, run_check, wait_for)
from page_shapes_test import Window, real_status_drawn  # noqa: E402

SENDERS = {
    "INT": lambda pid: os.killpg(pid, signal.SIGINT),
    "TERM": lambda pid: os.kill(pid, signal.SIGTERM),
}
QUIT_LIMIT_SECONDS = 90
# What the session bus and the accessibility bus say of themselves, and what the program's
# accessibility bridge says of a bus it cannot reach.
CHATTER = re.compile(r"dbus-daemon|Activating service|Successfully activated|fd limit|"
                     r"org\.a11y|at-spi|AT-SPI|dbind")

# The build steps' stand-ins: configuring writes the cache, building gives the program.
STUB_CMAKE = """#!/bin/bash
if [ "$1" = -S ]; then
    mkdir -p "$4" && touch "$4/CMakeCache.txt"
elif [ "$1" = --build ] && [ "$3 $4" = "--target help" ]; then
    echo "quorvane-app: phony"
elif [ "$1" = --build ]; then
    mkdir -p "$2/quorvane-app" && printf '#!/bin/sh\\nexec "%s" "$@"\\n' "$STUB_APP" \\
        > "$2/quorvane-app/quorvane-app" && chmod +x "$2/quorvane-app/quorvane-app"
else
    exit 1
fi
"""


def write_program(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as out:
        out.write(text)
    os.chmod(path, 0o755)


def make_tree(root):
    """A copy of the run command whose package check and build are stand-ins; gives its path and
    the folder of the stand-in cmake."""
    tree = os.path.join(root, "tree")
    os.makedirs(os.path.join(tree, "scripts"))
    for name in ("run.sh", "preflight.sh", "program-build.sh"):
        shutil.copy(os.path.join(SCRIPTS, name), os.path.join(tree, "scripts", name))
    write_program(os.path.join(tree, "scripts", "install-deps.sh"), "#!/bin/bash\n")
    tools = os.path.join(root, "tools")
    write_program(os.path.join(tools, "cmake"), STUB_CMAKE)
    return tree, tools


def marked_processes(mark):
    """(pid, name) of every process whose environment holds the mark: all that the run started,
    whoever their parent is now."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % entry, "rb") as f:
                environment = f.read().split(b"\0")
            with open("/proc/%s/comm" % entry) as f:
                name = f.read().strip()
        except OSError:
            continue
        if mark in environment:
            found.append((int(entry), name))
    return found


def environment_of(pid):
    with open("/proc/%d/environ" % pid, "rb") as f:
        pairs = [item.split(b"=", 1) for item in f.read().split(b"\0") if b"=" in item]
    return {key.decode(): value.decode() for key, value in pairs}


class Output:
    """A stream of the run command, read as it comes."""

    def __init__(self, stream):
        self.lines = []
        self.thread = threading.Thread(target=self.read, args=(stream,), daemon=True)
        self.thread.start()

    def read(self, stream):
        for line in stream:
            self.lines.append(line.rstrip("\n"))

    def text(self):
        return "\n".join(self.lines)


def check(session, program, where, name):
    root = session.root
    tree, tools = make_tree(root)
    mark_value = "run-quit-test-%d" % os.getpid()
    # The run command's own environment: no display but the test's X server where asked, no
    # session bus, and nothing that keeps the accessibility bus away, as on a user's machine.
    env = {k: v for k, v in session.env.items()
           if k not in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "NO_AT_BRIDGE",
                        "GTK_A11Y", "AT_SPI_BUS_ADDRESS", "XAUTHORITY")}
    if where == "display":
        session.start_x()
        env["DISPLAY"] = session.env["DISPLAY"]
    env.update({"PATH": tools + os.pathsep + env.get("PATH", "/usr/bin:/bin"),
                "STUB_APP": program, "QUORVANE_RUN_TEST_MARK": mark_value})
    mark = ("QUORVANE_RUN_TEST_MARK=" + mark_value).encode()

    run = subprocess.Popen(["bash", os.path.join(tree, "scripts", "run.sh")], env=env,
                           start_new_session=True, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    session.processes.append(run)
    out, err = Output(run.stdout), Output(run.stderr)
    try:
        line = wait_for("the line that the window is up",
                        lambda: run.poll() is not None or
                        next((l for l in out.lines if "window is up" in l), None),
                        START_SECONDS + PAGE_SECONDS)
        if line is True:
            raise Failure("the run command ended with %d before the window was up" %
                          run.returncode)
        print("said:", line)
        pid = int(re.search(r"\(pid (\d+)\)", line).group(1))
        shown = environment_of(pid)
        if not os.readlink("/proc/%d/exe" % pid).endswith("/quorvane-app"):
            raise Failure("pid %d is not quorvane-app" % pid)
        display = shown.get("DISPLAY", "")
        if where == "display" and display != env["DISPLAY"]:
            raise Failure("the program runs on %r, not on the display given" % display)
        named = "in the virtual X server " if where == "headless" else "on display "
        if named + display + " (pid " not in line or "Ctrl+C here" not in line:
            raise Failure("the line does not say where the window is and how to quit: %r" % line)

        # Looked at on the program's own display.
        session.env["DISPLAY"] = os.environ["DISPLAY"] = display
        if shown.get("XAUTHORITY"):
            os.environ["XAUTHORITY"] = shown["XAUTHORITY"]
        window = Window(session, main_window()[0])
        wait_for("the page to draw a real status", lambda: real_status_drawn(window),
                 PAGE_SECONDS)
        folders = glob.glob(os.path.join(root, "quorvane-tray-*"))
        if not folders:
            raise Failure("the tray made no icon folder in TMPDIR: nothing to check its removal by")
        print("the page drew; tray folder", folders)

        SENDERS[name](run.pid)
        code = exit_code(run, QUIT_LIMIT_SECONDS, "the run command did not end within %d s of "
                         "SIG%s" % (QUIT_LIMIT_SECONDS, name))
        if code != 0:
            raise Failure("SIG%s ended the run command with code %d, not 0" % (name, code))
        left = glob.glob(os.path.join(root, "quorvane-tray-*"))
        if left:
            raise Failure("SIG%s left the tray's folder behind: %r" % (name, left))
        try:
            wait_for("every process the run started to end",
                     lambda: not marked_processes(mark), STEP_SECONDS)
        except Failure:
            raise Failure("SIG%s left these running: %r" % (name, marked_processes(mark)))
        out.thread.join(STEP_SECONDS)
        err.thread.join(STEP_SECONDS)
        chatter = [l for l in err.lines if CHATTER.search(l)]
        if chatter:
            raise Failure("the buses' messages reached the terminal: %r" % chatter)
        said = [l for l in out.lines if l]
        expected = 2 if where == "headless" else 1
        if len(said) != expected:
            raise Failure("the run command said %d lines, not %d: %r" % (len(said), expected, said))
        print("SIG%s ended the run command with code 0; nothing left behind" % name)
    finally:
        for process in marked_processes(mark):
            try:
                os.kill(process[0], signal.SIGKILL)
            except ProcessLookupError:
                pass
        if err.lines:
            print("run command's error stream:\n" + err.text())


def main():
    if len(sys.argv) != 4 or sys.argv[2] not in ("display", "headless") or \
            sys.argv[3] not in SENDERS:
        print(__doc__)
        return 2
    return run_check(check, os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3],
                     bus_and_x=False)


if __name__ == "__main__":
    sys.exit(main())
