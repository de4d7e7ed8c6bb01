#!/usr/bin/env bash
# Builds the fuzz tree with clang and runs every target for a bounded time on a copy of its seeds.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${QUORVANE_FUZZ_SECONDS:-20}
build=build/fuzz

CC=clang-19 CXX=clang++-19 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUORVANE_FUZZ=ON -DQUORVANE_WARNINGS_AS_ERRORS=ON >/dev/null || { echo "fuzz configure failed"; exit 1; }
jobs=${QUORVANE_JOBS:-$(nproc)} # the cap of a shared machine, as in the test command
cmake --build "$build" -j "$jobs" || { echo "fuzz build failed"; exit 1; }

run_target() {
    local exe=$1 name work
    name=$(basename "$exe")
    work="$build/work/$name"
    rm -rf "$work" && mkdir -p "$work/corpus"
    [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$work/corpus/"
    if [ -f "fuzz/$name.seeds" ]; then
        while IFS= read -r seed; do
            [ -n "$seed" ] && cp -r "$seed" "$work/corpus/"
        done < "fuzz/$name.seeds"
    fi
    if (cd "$work" && "$root/$exe" -max_total_time="$seconds" -rss_limit_mb=2048 corpus \
            > log.txt 2>&1 < /dev/null); then
        echo "fuzz $name: passed"
    else
        echo "fuzz $name: FAILED"; tail -40 "$work/log.txt"; return 1
    fi
}

status=0
pids=()
for exe in "$build"/fuzz/*_fuzz; do
    [ -x "$exe" ] || continue
    run_target "$exe" & pids+=($!)
    # No more targets at once than cores (or the cap).
    if [ ${#pids[@]} -ge "$jobs" ]; then wait "${pids[0]}" || status=1; pids=("${pids[@]:1}"); fi
done
for p in "${pids[@]}"; do wait "$p" || status=1; done
exit $status
