#!/usr/bin/env bash
# Installs what is missing, builds the Linux and the Windows trees, and runs every test:
# the Linux build with sanitizers, the Windows build under Wine.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh || { echo "dependency install failed"; exit 1; }
. scripts/preflight.sh
require_tools "the Linux build" cmake ninja g++ pkg-config /usr/include/gmock/gmock.h \
    /usr/include/webkitgtk-4.1 || exit 1
require_tools "the GUI tests" dbus-run-session Xvfb xauth xdotool /usr/bin/python3 || exit 1
require_tools "the page tests" node npm /usr/lib/chromium/chromium || exit 1
require_tools "the fuzz targets" clang-19 clang++-19 || exit 1
require_tools "the Windows build" x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres \
    /usr/src/googletest || exit 1
if host_runs_windows_tests; then
    require_tools "the Windows tests" wineserver /usr/lib/wine/wine64 || exit 1
fi

# QUORVANE_JOBS caps the parallel builds and tests on a shared machine.
jobs=${QUORVANE_JOBS:-$(nproc)}
status=0

linux_build() {
    cmake -S . -B build/linux -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVANE_SANITIZE=ON &&
        cmake --build build/linux -j "$jobs"
}

# The Windows desktop program needs the WebView2 SDK (and Brotli's decoder sources): fetched into
# build/ (restored by dotnet where it is, else downloaded and checked against its pinned hash), or
# given as QUORVANE_WEBVIEW2_SDK; without it the rest still builds.
windows_options=()
while IFS= read -r option; do windows_options+=("$option"); done < <(bash scripts/fetch-windows-deps.sh)
if [[ " ${windows_options[*]} " != *" -DQUORVANE_WEBVIEW2_SDK="* ]]; then
    echo "quorvane-app.exe not built: no WebView2 SDK (not restored, downloaded or given as QUORVANE_WEBVIEW2_SDK)"
    windows_options+=(-DQUORVANE_WEBVIEW2_SDK=) # not an SDK left in the cache by an earlier run
elif [[ " ${windows_options[*]} " != *" -DQUORVANE_BROTLI_SOURCE="* ]]; then
    echo "quorvane-app.exe not built: Brotli's decoder sources could not be fetched"
    windows_options+=(-DQUORVANE_BROTLI_SOURCE=)
fi

windows_build() {
    cmake -S . -B build/windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" "${windows_options[@]}" &&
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
# Screenshots of the three window shapes go into the build tree. Node.js 18 (Debian 12's) has no
# per-test time-out option: there the outer time-out alone bounds the run.
page_tests() {
    local limit=()
    if [[ $(node --help) == *--test-timeout* ]]; then limit=(--test-timeout=120000); fi
    (cd quorvane-app/tests/page &&
        npm ci --no-audit --no-fund --loglevel=error &&
        QUORVANE_SCREENSHOTS="$root/build/page/screenshots" \
            timeout 600 node --test "${limit[@]}" < /dev/null)
}

if linux_build; then
    (cd build/linux && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs" < /dev/null) ||
        status=1
else
    echo "Linux build failed"
    status=1
fi

page_tests || { echo "page tests failed"; status=1; }

bash scripts/fuzz.sh || status=1

if ! windows_build; then
    echo "Windows build failed"
    status=1
elif host_runs_windows_tests; then
    wine_tests || status=1
else
    echo "Windows tests not run: Wine runs x86-64 Windows programs only on an x86-64 host, this is $(uname -m)"
fi

exit $status
