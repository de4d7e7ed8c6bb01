#!/usr/bin/env bash
# Installs the Debian packages the build, the run and the tests need, only those missing, on a
# minimal Debian 12 as on a full one.
#   bash scripts/install-deps.sh [EXTRA...]   EXTRA: a named set below, or a package name
set -euo pipefail

packages=(
    ca-certificates procps python3
    cmake ninja-build g++ pkg-config
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    nlohmann-json3-dev libstb-dev libbrotli-dev brotli
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
    libcurl4-openssl-dev osslsigncode
    curl unzip # the WebView2 SDK from QUORVANE_NUGET_FEED where dotnet is not there
    xvfb xauth dbus dbus-x11 python3-dbus python3-gi gir1.2-gtk-3.0 x11-utils
    libgl1-mesa-dri fonts-dejavu-core xdotool
    clang-19 libclang-rt-19-dev
    chromium
    docker.io busybox-static
)
# Extra sets for tools outside the test command.
for extra in "$@"; do
    case "$extra" in
        bench) packages+=(htop tmux) ;; # the cost benchmark's neighbour in its terminal
        *) packages+=("$extra") ;;
    esac
done
# Wine runs the Windows tree's x86-64 tests only on an x86-64 host.
if [ "$(uname -m)" = x86_64 ]; then
    packages+=(wine wine64)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
# Node.js and npm may come from outside Debian (a newer Node.js brings its own npm): ask only
# for the commands that are not there.
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
[ ${#missing[@]} -eq 0 ] && exit 0

if ! command -v apt-get >/dev/null; then
    echo "Missing packages and no apt-get to install them: ${missing[*]}"
    exit 1
fi
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "Not root and no sudo: cannot install ${missing[*]}"; exit 1; }
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
