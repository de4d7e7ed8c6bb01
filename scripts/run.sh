#!/usr/bin/env bash
# Builds quorvane-app (and the helper, when it is there) and starts it; on the first build it
# installs what is missing. While a built copy runs, it starts that build at once, which hands
# over to the running copy (its window comes back) without building anything.
# Without a display it says so and runs the program in a virtual X server (xvfb-run).
# Quit with the tray menu's "Quit Quorvane", or Ctrl+C here; a kill of this script quits it too.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

build=build/run
bin="$build/bin"
# QUORVANE_JOBS caps the parallel build on a shared machine, as in the test command.
jobs=${QUORVANE_JOBS:-$(nproc)}

# True when the runtime folder is one the program itself takes its lock in: an absolute path to a
# folder (not a link) of this user that nobody else may write to. In any other folder the lock
# file could be anyone's, and the program runs a copy of its own.
private_runtime_folder() {
    local folder=$1 mode
    while [ "${#folder}" -gt 1 ] && [ "${folder%/}" != "$folder" ]; do folder=${folder%/}; done
    [[ $folder == /* ]] && [ ! -L "$folder" ] && [ -d "$folder" ] && [ -O "$folder" ] || return 1
    mode=$(stat -L -c %a "$folder") || return 1
    [ $((8#$mode & 8#022)) -eq 0 ]
}

# A running copy holds the lock file in the user's runtime folder (flock); with no such folder
# every start runs a copy of its own, so there is nothing to hand over to.
copy_runs() {
    local folder=${XDG_RUNTIME_DIR:-}
    [ -n "$folder" ] && private_runtime_folder "$folder" || return 1
    local lock="$folder/quorvane-app.lock"
    [ -f "$lock" ] && [ ! -L "$lock" ] || return 1
    local held=75
    flock --nonblock --conflict-exit-code "$held" "$lock" true && return 1
    [ $? -eq "$held" ]
}

if [ -x "$bin/quorvane-app" ] && copy_runs; then
    echo "Quorvane already runs: bringing its window back."
    exec "$bin/quorvane-app"
fi

if [ ! -x "$bin/quorvane-app" ]; then
    bash scripts/install-deps.sh || { echo "dependency install failed"; exit 1; }
fi
. scripts/preflight.sh
. scripts/program-build.sh
require_tools "building Quorvane" cmake ninja g++ pkg-config /usr/include/webkitgtk-4.1 || exit 1
no_display=""
[ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && no_display=yes
if [ -n "$no_display" ]; then
    require_tools "running Quorvane without a display" xvfb-run Xvfb xauth || exit 1
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    require_tools "the tray's session bus" dbus-run-session || exit 1
fi
require_tools "telling when the window is up" setsid xdotool || exit 1

# Configured once; the build itself configures again when a CMakeLists.txt has changed.
if [ ! -f "$build/CMakeCache.txt" ]; then
    configure_program "$build"
fi
build_program "$build" "$jobs"

# What this start keeps while the program runs: the started program's pid and display, and the
# wrappers' own messages of this start (the buses' and their services' chatter), kept out of the
# terminal.
state=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-run.XXXXXX")
chatter="$build/wrappers.log"
trap 'rm -rf "$state"' EXIT

# Innermost, inside the wrappers: says which program runs where, and gives the program back the
# terminal's output and error streams (fds 4 and 3).
launch='printf "%s\n%s\n%s\n" "$$" "${DISPLAY:-}" "${XAUTHORITY:-}" > "$1.new" && mv "$1.new" "$1"
shift
exec "$@" >&4 2>&3 3>&- 4>&-'
command=(bash -c "$launch" launch "$state/started" "$bin/quorvane-app")
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    # A private session bus for the tray, ended with the program. No screen reader reaches a
    # private bus, so GTK's accessibility bridge stays out (where the machine has no accessibility
    # bus it would only warn of that in the terminal).
    command=(env NO_AT_BRIDGE=1 dbus-run-session -- "${command[@]}")
fi
where="on display"
if [ -n "$no_display" ]; then
    echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): starting Quorvane in a" \
         "virtual X server with xvfb-run; its window is not visible."
    # -noreset: the window-up poll below is a client that comes and goes, and a server that
    # resets when its last client leaves refuses the program if it connects during the reset.
    command=(xvfb-run -a -s "-screen 0 1280x800x24 -noreset" "${command[@]}")
    where="in the virtual X server"
fi

# Prints one line once the window shows; ends when the program has ended.
announce_window() {
    local pid display xauthority
    until [ -s "$state/started" ]; do
        kill -0 "$program" 2>/dev/null || return 0
        sleep 0.2
    done
    { read -r pid; read -r display; read -r xauthority; } < "$state/started"
    if [ -z "$display" ]; then
        echo "Quorvane started on Wayland display $WAYLAND_DISPLAY (pid $pid): quit it with" \
             "the tray menu's \"Quit Quorvane\", or Ctrl+C here."
        return 0
    fi
    # An empty XAUTHORITY would hide the user's own ~/.Xauthority.
    local environment=(DISPLAY="$display")
    [ -n "$xauthority" ] && environment+=(XAUTHORITY="$xauthority")
    until env "${environment[@]}" xdotool search --onlyvisible --name '^Quorvane$' \
        > /dev/null 2>&1; do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.5
    done
    if [ -n "$no_display" ]; then
        echo "Quorvane's window is up $where $display (pid $pid), not visible: quit it with" \
             "Ctrl+C here."
    else
        echo "Quorvane's window is up $where $display (pid $pid): quit it with the tray" \
             "menu's \"Quit Quorvane\", or Ctrl+C here."
    fi
}

# The terminal's Ctrl+C and a kill of this script reach the program only through here: it and
# its wrappers run in a session of their own, where neither signal reaches the wrappers (which
# would end at once and take the bus or the X server from under the program). The program is
# handed the signal (SIGINT or SIGTERM: its orderly quit, and a second one ends it at once); the
# wrappers then end after it, as they do when it quits by itself.
program=""
quit_program() {
    local signal=$1 pid
    [ -n "$program" ] || exit 1
    for _ in $(seq 50); do
        [ -s "$state/started" ] && break
        kill -0 "$program" 2>/dev/null || return 0
        sleep 0.1
    done
    if [ -s "$state/started" ]; then
        read -r pid < "$state/started"
        kill -"$signal" "$pid" 2>/dev/null || true
    else
        # The wrappers never started the program: nothing there needs an orderly end.
        kill -TERM -- "-$program" 2>/dev/null || true
    fi
}

set +e
trap 'quit_program INT' INT
trap 'quit_program TERM' TERM HUP
setsid "${command[@]}" 3>&2 4>&1 > "$chatter" 2>&1 < /dev/null &
program=$!
announce_window &
announcer=$!
while :; do
    wait "$program"
    code=$?
    # A trapped signal ends the wait early; the program still runs.
    kill -0 "$program" 2>/dev/null || break
done
kill "$announcer" 2>/dev/null
wait "$announcer" 2>/dev/null
if [ "$code" -ne 0 ]; then
    echo "Quorvane ended with exit code $code (the wrappers' messages are in $chatter)"
fi
exit "$code"
