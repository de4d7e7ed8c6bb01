#!/usr/bin/env bash
# run_in_x_session.sh PREFIX DPI PROGRAM [ARGUMENTS...]
# Runs a Windows test program under Wine with an X server of its own (Wine's windows, its tray
# and its message boxes need a display) and a Wine prefix of its own, so that the prefix's
# desktop process sees that display, with the desktop at DPI (96 is 100 %). The program finds the
# DPI in QUORVANE_WINE_DPI. With QUORVANE_WINE_WORK_AREA set ("X,Y,WIDTH,HEIGHT"), the display
# tells Wine that part of the screen is taken by a panel, as a taskbar takes it. Every process
# started here is ended, whatever happens.
set -uo pipefail
prefix=$1
dpi=$2
program=$3
shift 3

display_file=$(mktemp)
xvfb=
cleanup() {
    WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1
    if [ -n "$xvfb" ]; then
        kill "$xvfb" 2>/dev/null
        wait "$xvfb" 2>/dev/null
    fi
    rm -f "$display_file"
}
trap cleanup EXIT

# The work area lives in root window properties, which a server that resets when its last client
# leaves would drop before Wine connects.
xvfb_options=()
if [ -n "${QUORVANE_WINE_WORK_AREA:-}" ]; then
    xvfb_options+=(-noreset)
fi
# Xvfb left to find a free display itself can race another one started beside it and name a
# display that the other holds. Given a number, it takes that display or ends without naming one:
# numbers are tried until one is ours, from a start that differs between runs.
display=
first=$((600 + $$ % 300))
for number in $(seq "$first" $((first + 49))); do
    : >"$display_file"
    Xvfb ":$number" -displayfd 3 "${xvfb_options[@]}" -screen 0 1280x800x24 -nolisten tcp \
        3>"$display_file" >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 100); do
        [ -s "$display_file" ] && break
        kill -0 "$xvfb" 2>/dev/null || break
        sleep 0.1
    done
    display=$(head -n 1 "$display_file")
    [ "$display" = "$number" ] && break
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
    xvfb=
    display=
done
if [ -z "$display" ]; then
    echo "Xvfb did not start"
    exit 1
fi

export WINEPREFIX="$prefix" WINEDEBUG=-all DISPLAY=":$display" QUORVANE_WINE_DPI="$dpi"
# Read by Wine's desktop when the prefix starts, as a window manager would publish it.
if [ -n "${QUORVANE_WINE_WORK_AREA:-}" ]; then
    xprop -root -f _NET_SUPPORTED 32a -set _NET_SUPPORTED _NET_WORKAREA &&
        xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "$QUORVANE_WINE_WORK_AREA" ||
        { echo "the work area could not be set"; exit 1; }
fi
mkdir -p "$prefix"
wineserver -p >/dev/null 2>&1 || { echo "wineserver did not start"; exit 1; }
timeout 180 /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 </dev/null ||
    { echo "Wine prefix set-up failed"; exit 1; }
timeout 60 /usr/lib/wine/wine64 reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD \
    /d "$dpi" /f >/dev/null 2>&1 </dev/null || { echo "the DPI could not be set"; exit 1; }
timeout 480 /usr/lib/wine/wine64 "$program" "$@" </dev/null
