#!/usr/bin/env bash
# What the running window costs beside htop: builds quorvane-app as the run command does, then
# measures it phase by phase in a virtual X server (quorvane-app/bench/cost_bench.py).
# Not part of the test command.   bash scripts/bench-cost.sh [SECONDS per phase, default 60]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh || { echo "dependency install failed"; exit 1; }
for tool in htop tmux; do
    if ! command -v "$tool" >/dev/null; then
        sudo_cmd=()
        [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
        DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends \
            htop tmux >/dev/null
    fi
done
. scripts/preflight.sh
require_tools "the cost benchmark" cmake ninja Xvfb xdotool xwininfo dbus-run-session htop tmux \
    /usr/bin/python3 || exit 1

build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build" -j "$(nproc)" --target quorvane-app > /dev/null
exec dbus-run-session -- /usr/bin/python3 quorvane-app/bench/cost_bench.py \
    "$build/quorvane-app/quorvane-app" "${1:-60}"
