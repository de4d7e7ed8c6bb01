#!/usr/bin/env bash
# What the running window costs beside htop: builds quorvane-app as the run command does, then
# measures it phase by phase in a virtual X server (quorvane-app/bench/cost_bench.py).
# Not part of the test command.   bash scripts/bench-cost.sh [SECONDS per phase, default 60]
# QUORVANE_COST_IDLE=N bash scripts/bench-cost.sh: the same beside N extra idle processes.
# QUORVANE_COST_STILL=1 bash scripts/bench-cost.sh: the same program with every page transition
# off, the floor of what drawing the changing figures can cost.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh bench || { echo "dependency install failed"; exit 1; }
. scripts/preflight.sh
require_tools "the cost benchmark" cmake ninja Xvfb xdotool xwininfo dbus-run-session htop tmux \
    /usr/bin/python3 || exit 1

build=build/bench
still=OFF
if [[ ${QUORVANE_COST_STILL:-0} == 1 ]]; then
    build=build/bench-still
    still=ON
    echo "the page built with every transition off"
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_STILL_PAGE=$still > /dev/null
cmake --build "$build" -j 3 --target quorvane-app quorvane_empty_view > /dev/null
exec dbus-run-session -- /usr/bin/python3 quorvane-app/bench/cost_bench.py \
    "$build/quorvane-app/quorvane-app" "${1:-60}" "$build/quorvane-app/quorvane_empty_view"
