#!/usr/bin/env bash
# Installs what is missing, builds quorvane-app (and the helper, when it is there) and starts it.
# Without a display it says so and runs the program in a virtual X server (xvfb-run).
# Quit with the tray menu's "Quit Quorvane", or Ctrl+C here.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh || { echo "dependency install failed"; exit 1; }
. scripts/preflight.sh
require_tools "building Quorvane" cmake ninja g++ pkg-config /usr/include/webkitgtk-4.1 || exit 1
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    require_tools "running Quorvane without a display" xvfb-run Xvfb xauth || exit 1
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    require_tools "the tray's session bus" dbus-run-session || exit 1
fi

build=build/run
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
targets=(quorvane-app)
if cmake --build "$build" --target help | grep -q '^quorvane-service:'; then
    targets+=(quorvane-service)
fi
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

# The application looks for the helper in its own folder.
bin="$build/bin"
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
