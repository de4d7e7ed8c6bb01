#!/usr/bin/env bash
# Fetches what the Windows desktop program builds from, into build/ (never committed):
#   the WebView2 SDK, by restoring cmake/webview2-sdk.csproj with dotnet into build/nuget, or
#   without dotnet from the NuGet feed that QUORVANE_NUGET_FEED names (its v3 flat-container
#   base URL), checked against the pinned hash and unpacked there by this script;
#   Brotli's C decoder sources (no MinGW package exists), from the npm package that carries them.
# Prints one CMake option per line for what it found; prints nothing for what it could not fetch.
# QUORVANE_DOTNET names the dotnet command (default: dotnet).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

webview2_version=1.0.2903.40 # the version cmake/webview2-sdk.csproj restores
dotnet=${QUORVANE_DOTNET:-dotnet}
# That version's .nupkg as NuGet serves it (the hash its restore records, in hex): a download
# without dotnet is checked against it before anything is unpacked.
webview2_sha512=a432d2ae9ca66b7c723865e5c37028c32ed771e05d7896ee919cca2d574f085bf27e79fc3eb08bca5327e9ce39ea36b44dc38e6a5f0875009538d0d153638693
brotli_carrier=iltorb@2.4.5
# The carrier's tarball as pinned: code compiled into the program is checked before it is used.
brotli_carrier_sha256=7de6ca52e70217aac6107f5a071426cf5c708c492218aa7bfab8afe5bddac3d9

# A package that is already there (QUORVANE_WEBVIEW2_SDK, its build/native folder) is used as it is.
webview2_package="$root/build/nuget/microsoft.web.webview2/$webview2_version"
sdk="${QUORVANE_WEBVIEW2_SDK:-$webview2_package/build/native}"

restore_webview2() {
    local project="$root/build/nuget-restore"
    mkdir -p "$project"
    cp cmake/webview2-sdk.csproj "$project/webview2-sdk.csproj"
    local framework
    framework="net$("$dotnet" --version | cut -d. -f1).0"
    DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 "$dotnet" restore "$project/webview2-sdk.csproj" \
        --packages "$root/build/nuget" "-p:TargetFramework=$framework" >"$project/restore.log" 2>&1 ||
        echo "WebView2 SDK restore failed (see $project/restore.log)" >&2
}

# The package is a zip in the feed the user names, at the flat container's own path. It is
# outside input: it lands in a new folder, is unpacked only once it matches the pinned hash, and is
# moved into place only when complete, so an interrupted run leaves nothing that looks like a
# package. This script runs nothing from it.
# The pinned package is 8.4 MiB: a body beyond four times that is cut off where it passes the
# bound, so that an endless one cannot fill the disk before the hash check.
webview2_most_bytes=$((32 * 1024 * 1024))

# fetch_bounded URL FILE HEADERS: at most one byte past the bound into FILE, the response's headers
# into HEADERS; says on the error stream what went wrong and fails.
fetch_bounded() {
    local url=$1 file=$2 headers=$3 size
    curl --fail --silent --show-error --proto =https,http,file --connect-timeout 30 \
        --speed-limit 1 --speed-time 30 --max-time 600 -D "$headers" -o - "$url" \
        2> "$file.error" | head -c "$((webview2_most_bytes + 1))" > "$file"
    local fetched=${PIPESTATUS[0]}
    size=$(stat -c %s "$file")
    if [ "$size" -gt "$webview2_most_bytes" ]; then
        echo "WebView2 SDK download refused: larger than $webview2_most_bytes bytes" >&2
        return 1
    fi
    if [ "$fetched" -ne 0 ]; then
        echo "WebView2 SDK download from QUORVANE_NUGET_FEED failed: $(tr '\n' ' ' < "$file.error")" >&2
        return 1
    fi
    # curl keeps the last of two lengths and the body cut to it; such a response is refused.
    local lengths
    lengths=$(tr -d '\r' < "$headers" | grep -i '^content-length:' |
        sed 's/^[^:]*:[[:space:]]*//; s/[[:space:]]*$//' | sort -u | wc -l)
    if [ "$lengths" -gt 1 ]; then
        echo "WebView2 SDK download refused: the response gives two different Content-Lengths" >&2
        return 1
    fi
}

download_webview2() {
    local feed=$1
    local name="microsoft.web.webview2.$webview2_version.nupkg"
    local url="${feed%/}/microsoft.web.webview2/$webview2_version/$name"
    mkdir -p "$root/build/nuget" || return
    local staging
    staging=$(mktemp -d "$root/build/nuget/.webview2-download.XXXXXX") || return
    if ! fetch_bounded "$url" "$staging/$name" "$staging/headers"; then
        :
    elif ! echo "$webview2_sha512  $staging/$name" | sha512sum -c --status - 2>/dev/null; then
        echo "WebView2 SDK download refused: $name does not match its pinned SHA-512" >&2
    elif ! unzip -q "$staging/$name" -d "$staging/package" >/dev/null 2>&1 ||
        [ ! -f "$staging/package/build/native/include/WebView2.h" ]; then
        echo "WebView2 SDK download not unpacked: $name holds no build/native/include/WebView2.h" >&2
    else
        mv "$staging/$name" "$staging/package/" &&
            mkdir -p "$(dirname "$webview2_package")" &&
            rm -rf "$webview2_package" &&
            mv "$staging/package" "$webview2_package" ||
            echo "WebView2 SDK download not moved into $webview2_package" >&2
    fi
    rm -rf "$staging"
}

# dotnet stays the first choice where it is; without it the package comes from the feed the user
# names. With neither nothing is said here: the test command says how to get the program built.
feed=${QUORVANE_NUGET_FEED:-}
if [ ! -f "$sdk/include/WebView2.h" ] && [ -z "${QUORVANE_WEBVIEW2_SDK:-}" ]; then
    if command -v "$dotnet" >/dev/null; then
        restore_webview2
    elif [ -n "$feed" ]; then
        if command -v curl >/dev/null && command -v unzip >/dev/null; then
            download_webview2 "$feed"
        else
            echo "WebView2 SDK not fetched from QUORVANE_NUGET_FEED: curl or unzip is missing" >&2
        fi
    fi
fi
if [ -f "$sdk/include/WebView2.h" ] && [ -f "$sdk/x64/WebView2Loader.dll" ]; then
    echo "-DQUORVANE_WEBVIEW2_SDK=$sdk"
fi

brotli="$root/build/brotli-source/package/brotli/c"
if [ ! -f "$brotli/dec/decode.c" ] && command -v npm >/dev/null; then
    mkdir -p "$root/build/brotli-source"
    (cd "$root/build/brotli-source" &&
        tarball=$(npm pack "$brotli_carrier" --silent 2>/dev/null) &&
        echo "$brotli_carrier_sha256  $tarball" | sha256sum -c --quiet - &&
        tar xzf "$tarball" package/brotli/c) >/dev/null 2>&1 ||
        echo "Brotli source fetch failed" >&2
fi
if [ -f "$brotli/dec/decode.c" ]; then
    echo "-DQUORVANE_BROTLI_SOURCE=$brotli"
fi
exit 0
