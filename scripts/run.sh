#!/usr/bin/env bash
# Builds quorvane-app (and the helper, when it is there) and starts it; on the first build it
# installs what is missing. While a built copy runs, it starts that build at once, which hands
# over to the running copy (its window comes back) without building anything.
# Without a display it says so and runs the program in a virtual X server (xvfb-run).
# Quit with the tray menu's "Quit Quorvane", or Ctrl+C here.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

build=build/run
# The application looks for the helper in its own folder.
bin="$build/bin"
# QUORVANE_JOBS caps the parallel build on a shared machine, as in the test command.
jobs=${QUORVANE_JOBS:-$(nproc)}

# A running copy holds the lock file in the user's runtime folder (flock); with no such folder
# every start runs a copy of its own, so there is nothing to hand over to.
copy_runs() {
    local lock="${XDG_RUNTIME_DIR:-}/quorvane-app.lock"
    [ -n "${XDG_RUNTIME_DIR:-}" ] && [ -f "$lock" ] || return 1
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
require_tools "building Quorvane" cmake ninja g++ pkg-config /usr/include/webkitgtk-4.1 || exit 1
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    require_tools "running Quorvane without a display" xvfb-run Xvfb xauth || exit 1
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    require_tools "the tray's session bus" dbus-run-session || exit 1
fi

# Configured once; the build itself configures again when a CMakeLists.txt has changed.
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
fi
targets=(quorvane-app)
if cmake --build "$build" --target help | grep -q '^quorvane-service:'; then
    targets+=(quorvane-service)
fi
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

mkdir -p "$bin"
cp -f "$build/quorvane-app/quorvane-app" "$bin/"
if [ -x "$build/quorvane-service/quorvane-service" ]; then
    cp -f "$build/quorvane-service/quorvane-service" "$bin/"
fi

command=("$bin/quorvane-app")
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    # A private session bus for the tray, ended with the program.
    command=(dbus-run-session -- "${command[@]}")
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): starting Quorvane in a" \
         "virtual X server with xvfb-run; its window is not visible. Ctrl+C ends it."
    command=(xvfb-run -a -s "-screen 0 1280x800x24" "${command[@]}")
fi
exec "${command[@]}"
