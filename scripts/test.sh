#!/usr/bin/env bash
# Installs what is missing, builds the Linux and the Windows trees, and runs every test:
# the Linux build with sanitizers, the Windows build under Wine.
#   bash scripts/test.sh [STAGE...]
# STAGE: linux-build linux-tests run-build page-tests fuzz windows-build wine-tests (default: all
# of them; a test stage brings its build). run-build is the run command's own Release build, with
# warnings as errors here, started as the run command starts it. Ends with one line per stage and
# "N passed, M failed", counting the stages; exits 1 when any failed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

stages=(linux-build linux-tests run-build page-tests fuzz windows-build wine-tests)
declare -A stage_title=([linux-build]="linux build" [linux-tests]="linux tests"
    [run-build]="run build" [page-tests]="page tests" [fuzz]="fuzz" [windows-build]="windows build"
    [wine-tests]="wine tests")

declare -A wanted=()
for stage in "$@"; do
    if [ -z "${stage_title[$stage]:-}" ]; then
        echo "usage: bash scripts/test.sh [STAGE...]; STAGE: ${stages[*]}"
        exit 2
    fi
    wanted[$stage]=1
done
if [ $# -eq 0 ]; then
    for stage in "${stages[@]}"; do wanted[$stage]=1; done
fi
[ -n "${wanted[linux-tests]:-}" ] && wanted[linux-build]=1
[ -n "${wanted[wine-tests]:-}" ] && wanted[windows-build]=1

bash scripts/install-deps.sh || { echo "dependency install failed"; exit 1; }
. scripts/preflight.sh
if [ -n "${wanted[linux-build]:-}" ]; then
    require_tools "the Linux build" cmake ninja g++ pkg-config /usr/include/gmock/gmock.h \
        /usr/include/webkitgtk-4.1 || exit 1
fi
if [ -n "${wanted[linux-tests]:-}" ]; then
    require_tools "the GUI tests" dbus-run-session Xvfb xauth xdotool /usr/bin/python3 || exit 1
fi
if [ -n "${wanted[run-build]:-}" ]; then
    require_tools "the run build" cmake ninja g++ pkg-config /usr/include/webkitgtk-4.1 xvfb-run \
        Xvfb xauth dbus-run-session setsid xdotool xwininfo /usr/bin/python3 || exit 1
fi
if [ -n "${wanted[page-tests]:-}" ]; then
    require_tools "the page tests" node npm /usr/lib/chromium/chromium || exit 1
fi
if [ -n "${wanted[fuzz]:-}" ]; then
    require_tools "the fuzz targets" clang-19 clang++-19 || exit 1
fi
if [ -n "${wanted[windows-build]:-}" ]; then
    require_tools "the Windows build" x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres \
        /usr/src/googletest || exit 1
fi
if [ -n "${wanted[wine-tests]:-}" ] && host_runs_windows_tests; then
    require_tools "the Windows tests" wineserver /usr/lib/wine/wine64 || exit 1
fi

# QUORVANE_JOBS caps the parallel builds and tests on a shared machine.
jobs=${QUORVANE_JOBS:-$(nproc)}

linux_build() {
    cmake -S . -B build/linux -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVANE_SANITIZE=ON \
        -DQUORVANE_WARNINGS_AS_ERRORS=ON &&
        cmake --build build/linux -j "$jobs"
}

linux_tests() {
    (cd build/linux && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs" < /dev/null)
}

# What the run command builds, in a folder of its own (the user's build/run stays as it is), with
# warnings as errors; then the run command, without a display, starts that program until its page
# has drawn, and Ctrl+C must quit it in order with exit code 0 (scripts/tests/run_quit_test.py).
run_build() {
    . scripts/program-build.sh
    configure_program build/run-check -DQUORVANE_WARNINGS_AS_ERRORS=ON &&
        build_program build/run-check "$jobs" &&
        /usr/bin/python3 scripts/tests/run_quit_test.py build/run-check/bin/quorvane-app \
            headless INT < /dev/null
}

# The Windows desktop program needs the WebView2 SDK (and Brotli's decoder sources): fetched into
# build/ (restored by dotnet where it is, else taken from the feed QUORVANE_NUGET_FEED names and
# checked against its pinned hash), or given as QUORVANE_WEBVIEW2_SDK; without it the rest still
# builds.
windows_options=()
fetch_windows_deps() {
    local option
    while IFS= read -r option; do windows_options+=("$option"); done < <(bash scripts/fetch-windows-deps.sh)
    if [[ " ${windows_options[*]} " != *" -DQUORVANE_WEBVIEW2_SDK="* ]]; then
        echo "quorvane-app.exe not built: no WebView2 SDK; install dotnet, or set QUORVANE_NUGET_FEED (a NuGet v3 flat-container base URL) or QUORVANE_WEBVIEW2_SDK (the package's build/native folder)"
        windows_options+=(-DQUORVANE_WEBVIEW2_SDK=) # not an SDK left in the cache by an earlier run
    elif [[ " ${windows_options[*]} " != *" -DQUORVANE_BROTLI_SOURCE="* ]]; then
        echo "quorvane-app.exe not built: Brotli's decoder sources could not be fetched with npm"
        windows_options+=(-DQUORVANE_BROTLI_SOURCE=)
    fi
}

windows_build() {
    fetch_windows_deps
    cmake -S . -B build/windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DQUORVANE_WARNINGS_AS_ERRORS=ON \
        "${windows_options[@]}" &&
        cmake --build build/windows -j "$jobs"
}

# A persistent wineserver for the build's own prefix: without it each test pays Wine's start-up
# and Wine's helpers hold ctest's output open. It is ended whatever happens.
wine_tests() {
    export WINEPREFIX="$root/build/windows/wineprefix" WINEDEBUG=-all
    trap 'wineserver -k >/dev/null 2>&1 || true' RETURN
    . scripts/wine-session.sh
    start_wine_session || return 1
    (cd build/windows && ctest --output-on-failure -j "$jobs" < /dev/null)
}

# The embedded page in headless Chromium, its JavaScript dependencies pinned by the lock file.
# Screenshots of the three window shapes go into the build tree. Each file runs in a node process
# of its own with one Chromium; each Chromium keeps about two processors busy, so the files run
# one per two processors (at most QUORVANE_JOBS). The limits are a loaded two-processor
# machine's: a file takes about 30 s there and 10 s on a quiet one. Node.js 18 (Debian's) has
# neither option: there the files run as it chooses and the outer time-out alone bounds the run.
page_tests() {
    local options=() help cores concurrency
    help=$(node --help)
    cores=$(nproc)
    concurrency=$((cores / 2 < jobs ? cores / 2 : jobs))
    ((concurrency < 1)) && concurrency=1
    [[ $help == *--test-timeout* ]] && options+=(--test-timeout=600000)
    [[ $help == *--test-concurrency* ]] && options+=(--test-concurrency="$concurrency")
    (cd quorvane-app/tests/page &&
        npm ci --no-audit --no-fund --loglevel=error &&
        QUORVANE_SCREENSHOTS="$root/build/page/screenshots" \
            timeout 3600 node --test "${options[@]}" < /dev/null)
}

fuzz() {
    bash scripts/fuzz.sh
}

# Each stage's outcome, in order: passed, failed, or skipped with the reason.
declare -A outcome=()
run_stage() {
    local stage=$1
    if [ -z "${wanted[$stage]:-}" ]; then
        outcome[$stage]="skipped: not asked for"
    elif "${stage//-/_}"; then
        outcome[$stage]=passed
    else
        outcome[$stage]=failed
    fi
}

run_stage linux-build
if [ "${outcome[linux-build]}" = failed ] && [ -n "${wanted[linux-tests]:-}" ]; then
    outcome[linux-tests]="skipped: the Linux build failed"
else
    run_stage linux-tests
fi
run_stage run-build
run_stage page-tests
run_stage fuzz
run_stage windows-build
if [ -z "${wanted[wine-tests]:-}" ]; then
    run_stage wine-tests
elif ! host_runs_windows_tests; then
    outcome[wine-tests]="skipped: Wine runs x86-64 Windows programs only on an x86-64 host, this is $(uname -m)"
elif [ "${outcome[windows-build]}" = failed ]; then
    outcome[wine-tests]="skipped: the Windows build failed"
else
    run_stage wine-tests
fi

passed=0
failed=0
echo
for stage in "${stages[@]}"; do
    echo "${stage_title[$stage]}: ${outcome[$stage]}"
    case ${outcome[$stage]} in
        passed) passed=$((passed + 1)) ;;
        failed) failed=$((failed + 1)) ;;
    esac
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
