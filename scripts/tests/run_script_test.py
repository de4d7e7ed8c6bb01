#!/usr/bin/python3
"""The steps that scripts/run.sh takes before it starts the program, against stand-ins.

  run_script_test.py

A copy of the run command runs in a temporary tree whose package check, cmake and program are
stand-ins that write what they were asked to do into one log. Each case sets up what the tree
holds (a built program, a configured build folder) and whether a running copy holds the lock
file in XDG_RUNTIME_DIR, and checks the steps taken, in order.
"""

import fcntl
import os
import shutil
import stat
import subprocess
import sys
import tempfile

SCRIPTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

STUB_CMAKE = """#!/bin/bash
# Configures by writing the cache, builds by writing the program; logs both.
if [ "$1" = -S ]; then
    mkdir -p "$4" && touch "$4/CMakeCache.txt"
    echo configure >> "$STUB_LOG"
elif [ "$1" = --build ] && [ "$3 $4" = "--target help" ]; then
    echo "quorvane-app: phony"
elif [ "$1" = --build ]; then
    build=$2
    shift 2
    mkdir -p "$build/quorvane-app" && cp "$STUB_APP" "$build/quorvane-app/quorvane-app"
    echo "build $*" >> "$STUB_LOG"
else
    echo "cmake $*" >> "$STUB_LOG"
    exit 1
fi
"""
STUB_INSTALL = """#!/bin/bash
echo install-deps >> "$STUB_LOG"
"""
STUB_APP = """#!/bin/bash
echo app "$@" >> "$STUB_LOG"
"""

BUILD = ["build -j 2 --target quorvane-app"]

# name, program built, build folder configured, lock file ("none", "free", "held"),
# QUORVANE_JOBS, the steps expected
CASES = [
    ("first start", False, False, "none", "2", ["install-deps", "configure"] + BUILD + ["app"]),
    ("built, the last copy has ended", True, True, "free", "2", BUILD + ["app"]),
    ("built, a copy runs", True, True, "held", "2", ["app"]),
    ("a copy runs, nothing built here yet", False, True, "held", "2",
     ["install-deps"] + BUILD + ["app"]),
    ("built, the build folder gone", True, False, "none", "2", ["configure"] + BUILD + ["app"]),
    ("no cap on the jobs", True, True, "none", None,
     ["build -j %s --target quorvane-app" % subprocess.run(
         ["nproc"], capture_output=True, text=True, check=True).stdout.strip(), "app"]),
]

# Where a held lock file lies. The program takes its lock only in the user's own runtime folder
# (a real folder, not a link, that nobody else may write to) and never through a link at the lock
# file's name: anywhere else a held lock is not a copy to hand over to, and the run command builds.
# name, the place, the steps expected
PLACES = [
    ("the runtime folder named with a trailing slash", "trailing slash", ["app"]),
    ("a lock in a folder others may write to", "shared folder", BUILD + ["app"]),
    ("a link at the lock file's name", "linked lock", BUILD + ["app"]),
    ("a runtime folder that is a link", "linked folder", BUILD + ["app"]),
    ("a relative runtime folder", "relative folder", BUILD + ["app"]),
]
if os.geteuid() == 0:
    PLACES.append(("another user's runtime folder", "other owner", BUILD + ["app"]))


def write_program(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as out:
        out.write(text)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


def place_lock(root, runtime, place):
    """Sets up the runtime folder for the place; gives the value of XDG_RUNTIME_DIR and the path
    of the lock file to hold."""
    lock = os.path.join(runtime, "quorvane-app.lock")
    if place == "trailing slash":
        return runtime + "//", lock
    if place == "shared folder":
        os.chmod(runtime, 0o1777)
    elif place == "linked lock":
        elsewhere = os.path.join(root, "elsewhere.lock")
        os.symlink(elsewhere, lock)
        return runtime, elsewhere
    elif place == "linked folder":
        link = os.path.join(root, "runtime-link")
        os.symlink(runtime, link)
        return link, lock
    elif place == "relative folder":
        # Relative to the tree, where the run command works.
        return os.path.join("..", "runtime"), lock
    elif place == "other owner":
        os.chown(runtime, 65534, 65534)
    return runtime, lock


def run_case(root, built, configured, lock, jobs, place="own"):
    """Runs the run command in a tree made for the case; gives the steps it logged."""
    tree = os.path.join(root, "tree")
    os.makedirs(os.path.join(tree, "scripts"))
    for name in ("run.sh", "preflight.sh", "program-build.sh"):
        shutil.copy(os.path.join(SCRIPTS, name), os.path.join(tree, "scripts", name))
    write_program(os.path.join(tree, "scripts", "install-deps.sh"), STUB_INSTALL)
    tools = os.path.join(root, "tools")
    write_program(os.path.join(tools, "cmake"), STUB_CMAKE)
    app = os.path.join(root, "app")
    write_program(app, STUB_APP)
    if built:
        write_program(os.path.join(tree, "build", "run", "bin", "quorvane-app"), STUB_APP)
    if configured:
        write_program(os.path.join(tree, "build", "run", "CMakeCache.txt"), "")
    runtime = os.path.join(root, "runtime")
    os.makedirs(runtime, mode=0o700)
    runtime_variable, lock_path = place_lock(root, runtime, place)
    log = os.path.join(root, "log")
    open(log, "w").close()

    env = {k: v for k, v in os.environ.items() if k != "QUORVANE_JOBS"}
    env.update({
        "PATH": tools + os.pathsep + env.get("PATH", "/usr/bin:/bin"),
        "STUB_LOG": log,
        "STUB_APP": app,
        "XDG_RUNTIME_DIR": runtime_variable,
        # A display and a session bus, so that the program is started as it is.
        "DISPLAY": ":0",
        "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(root, "no-bus"),
    })
    if jobs is not None:
        env["QUORVANE_JOBS"] = jobs

    holder = None
    if lock != "none":
        holder = open(lock_path, "w")
        if lock == "held":
            fcntl.flock(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)
    try:
        done = subprocess.run(["bash", os.path.join(tree, "scripts", "run.sh")], env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=120)
    finally:
        if holder is not None:
            holder.close()
    with open(log) as steps:
        return done, steps.read().splitlines()


def main():
    failures = 0
    cases = [(name, (built, configured, lock, jobs), expected)
             for name, built, configured, lock, jobs, expected in CASES]
    cases += [("built, a copy runs: " + name, (True, True, "held", "2", place), expected)
              for name, place, expected in PLACES]
    for name, setting, expected in cases:
        root = tempfile.mkdtemp(prefix="quorvane-run-script-")
        try:
            done, steps = run_case(root, *setting)
        finally:
            shutil.rmtree(root, ignore_errors=True)
        if done.returncode == 0 and steps == expected:
            print("ok:", name)
            continue
        failures += 1
        print("FAILED: %s: exit code %d, steps %r, expected %r" %
              (name, done.returncode, steps, expected))
        print(done.stdout + done.stderr)
    print("passed" if failures == 0 else "%d of %d cases failed" % (failures, len(cases)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
