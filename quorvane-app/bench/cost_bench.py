#!/usr/bin/python3
"""What the running window costs, side by side with htop, in a real X server (Xvfb).

  cost_bench.py PROGRAM [SECONDS [FLOOR]]

Run inside dbus-run-session. Starts PROGRAM as a user would run it and `htop -d 5` in tmux, waits
for the page to draw, then for SECONDS (default 60) per phase reads from /proc the processor time
(utime + stime) of the program with all its child processes (the web processes) and of htop, and
samples their resident memory once a second. Phases: the full window, the full window while the
machine is busy by turns (its figures change at every poll), the collapsed strip, the taskbar
strip, hidden by the close button. Prints a table and the ratios to htop, and what each
process's memory is at the end of the first phase. FLOOR, an empty web view under the same
settings, is then measured the same way in place of PROGRAM, for what WebKit itself costs.

QUORVANE_COST_IDLE=N first starts N idle processes (sleep, in one process group of their own,
all ended afterwards), as on a machine that a background job has filled.
"""

import os
import signal
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "gui"))
from gui_test import Failure, Session, start_watcher, wait_for, x_windows  # noqa: E402
from page_shapes_test import CLOSE, COLLAPSE, RESTORE, STRIP, Window, real_status_drawn  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
PAGE_SIZE = os.sysconf("SC_PAGE_SIZE")


def children_of():
    """Parent pid -> child pids, from every /proc/PID/stat."""
    tree = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            fields = stat_fields(int(entry))
            if fields:
                tree.setdefault(int(fields[1]), []).append(int(entry))
    return tree


def proc_bytes(pid, name):
    """/proc/PID/NAME as bytes (a command name need not be UTF-8); None once it is gone."""
    try:
        with open("/proc/%d/%s" % (pid, name), "rb") as f:
            return f.read()
    except OSError:
        return None


def stat_fields(pid):
    """The fields of /proc/PID/stat after the command name: state first; None once it is gone."""
    text = proc_bytes(pid, "stat")
    if text is None:
        return None
    return text[text.rindex(b")") + 2:].split()


def command_name(pid):
    name = proc_bytes(pid, "comm")
    return None if name is None else name.strip().decode(errors="replace")


def family(pid):
    tree = children_of()
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        todo.extend(tree.get(current, []))
    return found


def cpu_ticks(pids):
    ticks = {}
    for pid in pids:
        fields = stat_fields(pid)
        if fields:
            ticks[pid] = int(fields[11]) + int(fields[12])
    return ticks


def rss_bytes(pid):
    statm = proc_bytes(pid, "statm")
    return 0 if statm is None else int(statm.split()[1]) * PAGE_SIZE


def measure(app_pid, htop_pid, seconds):
    """% of one core and peak RSS over `seconds`, for the app alone, its family and htop."""
    start_family = cpu_ticks(family(app_pid))
    start_htop = cpu_ticks([htop_pid])
    peak_app = peak_family = peak_htop = 0
    deadline = time.monotonic() + seconds
    began = time.monotonic()
    while time.monotonic() < deadline:
        members = family(app_pid)
        peak_app = max(peak_app, rss_bytes(app_pid))
        peak_family = max(peak_family, sum(rss_bytes(p) for p in members))
        peak_htop = max(peak_htop, rss_bytes(htop_pid))
        time.sleep(1)
    elapsed = time.monotonic() - began
    end_family = cpu_ticks(family(app_pid))
    end_htop = cpu_ticks([htop_pid])

    def percent(end, start, pids=None):
        keys = pids if pids is not None else end.keys()
        used = sum(end.get(p, 0) - start.get(p, 0) for p in keys)
        return 100.0 * used / TICKS / elapsed

    return {
        "app_cpu": percent(end_family, start_family, [app_pid]),
        "total_cpu": percent(end_family, start_family),
        "htop_cpu": percent(end_htop, start_htop),
        "app_rss": peak_app,
        "total_rss": peak_family,
        "htop_rss": peak_htop,
    }


def memory_kinds(pid):
    """Resident kB of /proc/PID/smaps_rollup by kind, with the thread count; None once gone."""
    rollup = proc_bytes(pid, "smaps_rollup")
    try:
        fields = {line.split()[0].rstrip(b":"): int(line.split()[1])
                  for line in rollup.splitlines() if line.split()[0].endswith(b":")}
        threads = len(os.listdir("/proc/%d/task" % pid))
    except (AttributeError, OSError, IndexError, ValueError):
        return None
    return {"rss": fields.get(b"Rss", 0), "anonymous": fields.get(b"Anonymous", 0),
            "shared": fields.get(b"Shared_Clean", 0) + fields.get(b"Shared_Dirty", 0),
            "threads": threads}


LOOPS_PER_PROCESSOR = 3
LOAD_FLIP_SECONDS = 3


class FlippingLoad:
    """Busy loops, LOOPS_PER_PROCESSOR per processor, that run for LOAD_FLIP_SECONDS and then stop
    for as long, over and over: a struggling machine, whose figures change at every poll and
    whose tier flips. Stopped and continued rather than started anew, so that starting them
    costs nothing during the phase; killed on leaving."""

    def __enter__(self):
        count = LOOPS_PER_PROCESSOR * len(os.sched_getaffinity(0))
        self.loops = [subprocess.Popen(["/bin/sh", "-c", "while :; do :; done"],
                                       stdin=subprocess.DEVNULL, start_new_session=True)
                      for _ in range(count)]
        self.done = threading.Event()
        self.flipper = threading.Thread(target=self.flip)
        self.flipper.start()
        return self

    def flip(self):
        running = True
        while not self.done.wait(LOAD_FLIP_SECONDS):
            running = not running
            for loop in self.loops:
                loop.send_signal(signal.SIGCONT if running else signal.SIGSTOP)

    def __exit__(self, *exception):
        self.done.set()
        self.flipper.join()
        for loop in self.loops:
            loop.kill()
            loop.wait()
        return False


def memory_report(pid):
    """One line per process of the family: resident memory, anonymous (heap, stacks, arenas) and
    shared with other processes (mostly the libraries that every WebKit process maps)."""
    lines = []
    for member in family(pid):
        kinds = memory_kinds(member)
        if kinds:
            lines.append("  %-16s %4.0f MiB resident: %4.0f anonymous, %4.0f shared; %d threads" % (
                command_name(member), kinds["rss"] / 1024, kinds["anonymous"] / 1024,
                kinds["shared"] / 1024, kinds["threads"]))
    return lines


def mib(value):
    return value / (1024 * 1024)


def report(rows):
    print("%-10s %9s %11s %9s %9s %11s %9s %12s" % (
        "phase", "app %cpu", "total %cpu", "htop %cpu", "app MiB", "total MiB", "htop MiB",
        "total/htop"))
    for name, r in rows:
        ratio = r["total_cpu"] / r["htop_cpu"] if r["htop_cpu"] > 0 else float("inf")
        print("%-10s %9.1f %11.1f %9.1f %9.0f %11.0f %9.0f %12.2f" % (
            name, r["app_cpu"], r["total_cpu"], r["htop_cpu"], mib(r["app_rss"]),
            mib(r["total_rss"]), mib(r["htop_rss"]), ratio))


def start_idle_processes(session, count):
    """COUNT sleeping processes in one process group, which the session ends with the rest."""
    leader = session.start(["/bin/sh", "-c", "i=0; while [ $i -lt %d ]; do sleep 86400 & "
                            "i=$((i + 1)); done; wait" % count])

    def started():
        members = 0
        for entry in os.listdir("/proc"):
            fields = stat_fields(int(entry)) if entry.isdigit() else None
            members += bool(fields) and int(fields[2]) == leader.pid
        return members > count
    wait_for("%d idle processes" % count, started, 600)


def start_htop(session):
    name = "quorvane-cost-%d" % os.getpid()
    subprocess.run(["tmux", "new-session", "-d", "-s", name, "-x", "200", "-y", "50",
                    "htop -d 5"], env=session.env, check=True)
    pane = subprocess.run(["tmux", "list-panes", "-t", name, "-F", "#{pane_pid}"],
                          env=session.env, capture_output=True, text=True, check=True)
    shell = int(pane.stdout.split()[0])
    # The pane runs htop itself or a shell with htop as its child.
    htop = wait_for("htop", lambda: next(
        (p for p in family(shell) if command_name(p) == "htop"), None), 10)
    return name, htop


def main():
    if len(sys.argv) not in (2, 3, 4):
        print(__doc__)
        return 2
    if "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
        print("run inside dbus-run-session")
        return 2
    program = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) >= 3 else 60.0
    session = Session()
    # Measured as users run it: none of the tests' cost-saving settings.
    session.env.pop("WEBKIT_DISABLE_COMPOSITING_MODE", None)
    tmux_name = None
    try:
        session.start_x()
        idle = int(os.environ.get("QUORVANE_COST_IDLE", "0"))
        if idle > 0:
            start_idle_processes(session, idle)
            print("%d idle processes started" % idle)
        # A tray host, as on a desktop: the close button then hides the window into the tray.
        start_watcher(session)
        app = session.start([program])
        found = wait_for("the window", lambda: next(
            (w for w in x_windows() if w[1] == "Quorvane" and w[2:] == (900, 588)), None), 30)
        window = Window(session, found[0])
        wait_for("the page to draw a real status", lambda: real_status_drawn(window), 30)
        tmux_name, htop = start_htop(session)
        time.sleep(5)
        rows = [("expanded", measure(app.pid, htop, seconds))]
        memory = memory_report(app.pid)
        with FlippingLoad():
            rows.append(("changing", measure(app.pid, htop, seconds)))
        window.click(COLLAPSE)
        window.wait_size((900, 124), "the collapsed shape")
        rows.append(("collapsed", measure(app.pid, htop, seconds)))
        window.click(STRIP)
        window.wait_size((360, 48), "the taskbar shape")
        rows.append(("taskbar", measure(app.pid, htop, seconds)))
        # Back to the full window first: the strip has no close button.
        window.click(RESTORE)
        window.wait_size((900, 588), "the full window")
        window.click(CLOSE)
        wait_for("the window to hide", lambda: not window.mapped(), 10)
        rows.append(("hidden", measure(app.pid, htop, seconds)))
        if len(sys.argv) == 4:
            os.killpg(app.pid, signal.SIGKILL)
            app.wait()
            floor = session.start([os.path.abspath(sys.argv[3])])
            wait_for("the empty view", lambda: any(
                w[1] == "Quorvane floor" for w in x_windows()), 30)
            time.sleep(5)
            rows.append(("floor", measure(floor.pid, htop, seconds)))
            floor_memory = memory_report(floor.pid)
        report(rows)
        print("memory at the end of the expanded phase:")
        print("\n".join(memory))
        if len(sys.argv) == 4:
            print("floor, an empty view:")
            print("\n".join(floor_memory))
    except Failure as failure:
        print("FAILED:", failure)
        return 1
    finally:
        if tmux_name:
            subprocess.run(["tmux", "kill-session", "-t", tmux_name], env=session.env)
        session.end()
    return 0


if __name__ == "__main__":
    sys.exit(main())
