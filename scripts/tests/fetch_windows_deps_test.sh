#!/usr/bin/env bash
# scripts/fetch-windows-deps.sh without dotnet, in a copy of the files it reads (so the tree's own
# build/ is left alone), against feeds made here as local folders: nothing reaches a network.
# Each case names the feed's content, the option it must print and a line its error stream must
# hold; a refused or missing package leaves nothing in build/nuget.
set -uo pipefail
source_root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-fetch-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

version=1.0.2903.40
package_path=microsoft.web.webview2/$version/microsoft.web.webview2.$version.nupkg
failures=0

# A fresh copy of what the script reads, with Brotli's sources already there (not fetched).
make_root() {
    local root=$1
    mkdir -p "$root/scripts" "$root/cmake" "$root/build/brotli-source/package/brotli/c/dec"
    cp "$source_root/scripts/fetch-windows-deps.sh" "$root/scripts/"
    cp "$source_root/cmake/webview2-sdk.csproj" "$root/cmake/"
    touch "$root/build/brotli-source/package/brotli/c/dec/decode.c"
}

# A feed folder holding, at the flat container's path, a zip that has the SDK's layout but is not
# the pinned package.
make_unpinned_feed() {
    local feed=$1 inner="$work/unpinned"
    mkdir -p "$inner/build/native/include" "$inner/build/native/x64" "$(dirname "$feed/$package_path")"
    echo "// not the real header" > "$inner/build/native/include/WebView2.h"
    echo "not a dll" > "$inner/build/native/x64/WebView2Loader.dll"
    (cd "$inner" && python3 -c 'import sys, zipfile, os
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for top, _, files in os.walk("build"):
        for f in files: z.write(os.path.join(top, f))' "$feed/$package_path")
}

# A hostile feed on this machine's loopback: under /endless/ a body that never ends, under
# /two-lengths/ a response with two different Content-Length headers. Its port is in $server_port.
start_hostile_feed() {
    coproc feed_server {
        exec python3 -u -c '
import http.server, sys

class Feed(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        if self.path.startswith("/two-lengths/"):
            self.send_header("Content-Length", "10")
            self.send_header("Content-Length", "5")
            self.end_headers()
            self.wfile.write(b"0123456789")
            return
        self.end_headers()
        chunk = b"x" * 65536
        try:
            while True:
                self.wfile.write(chunk)
        except OSError:
            pass

    def log_message(self, *args):
        pass

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Feed)
print(server.server_address[1])
server.serve_forever()
'
    }
    read -r server_port <&"${feed_server[0]}"
}
start_hostile_feed
trap 'kill "$feed_server_PID" 2>/dev/null; rm -rf "$work"' EXIT

# case name | feed (none, unpinned, missing, endless, two-lengths) | option printed (none or sdk) |
# error stream holds
cases=(
    "no dotnet and no feed|none|none|"
    "a feed whose package is not the pinned one|unpinned|none|does not match its pinned SHA-512"
    "a feed without the package|missing|none|download from QUORVANE_NUGET_FEED failed"
    "a feed whose body never ends|endless|none|download refused: larger than 33554432 bytes"
    "a response with two different lengths|two-lengths|none|two different Content-Lengths"
)

for entry in "${cases[@]}"; do
    IFS='|' read -r name feed_kind expected_option expected_error <<< "$entry"
    root="$work/root-$RANDOM$RANDOM"
    make_root "$root"
    feed_env=()
    case $feed_kind in
        unpinned) make_unpinned_feed "$work/feed-unpinned"; feed_env=("QUORVANE_NUGET_FEED=file://$work/feed-unpinned/") ;;
        missing) mkdir -p "$work/feed-empty"; feed_env=("QUORVANE_NUGET_FEED=file://$work/feed-empty") ;;
        endless | two-lengths)
            feed_env=("QUORVANE_NUGET_FEED=http://127.0.0.1:$server_port/$feed_kind" no_proxy=127.0.0.1
                NO_PROXY=127.0.0.1) ;;
    esac
    output=$(env -u QUORVANE_WEBVIEW2_SDK -u QUORVANE_NUGET_FEED QUORVANE_DOTNET=/nonexistent/dotnet \
        "${feed_env[@]}" bash "$root/scripts/fetch-windows-deps.sh" 2> "$root/errors")
    errors=$(cat "$root/errors")
    problem=""
    if [ "$expected_option" = none ] && [[ $output == *-DQUORVANE_WEBVIEW2_SDK=* ]]; then
        problem="it gave an SDK: $output"
    elif [ -n "$expected_error" ] && [[ $errors != *"$expected_error"* ]]; then
        problem="its error stream lacks \"$expected_error\": $errors"
    elif [ -z "$expected_error" ] && [ -n "$errors" ]; then
        problem="it said more than nothing: $errors"
    elif [ -d "$root/build/nuget" ] && [ -n "$(ls -A "$root/build/nuget")" ]; then
        problem="it left files in build/nuget: $(ls -A "$root/build/nuget")"
    fi
    if [ -n "$problem" ]; then
        echo "FAILED: $name: $problem"
        failures=$((failures + 1))
    else
        echo "passed: $name"
    fi
done
exit $((failures > 0))
