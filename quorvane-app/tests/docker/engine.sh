#!/usr/bin/env bash
# A Docker engine of the test's own: its socket and data root under FOLDER, its state in a
# temporary folder, no network set-up, an image imported from a busybox root, and two containers, one busy and one idle.
#   engine.sh start FOLDER   prints nothing and exits 0 once both containers run, else prints
#                            the reason in one line and exits 1
#   engine.sh stop FOLDER    removes the containers, ends the engine and deletes FOLDER
set -uo pipefail
mode=$1
folder=$2
socket="$folder/engine.sock"
docker=(/usr/bin/docker -H "unix://$socket")

fail() {
    echo "$1"
    exit 1
}

# Waits up to $1 tenths of a second for the command after it to succeed.
wait_until() {
    local tenths=$1
    shift
    for ((i = 0; i < tenths; i++)); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

start() {
    [ "$(id -u)" -eq 0 ] || fail "not root: dockerd needs root"
    for tool in /usr/sbin/dockerd /usr/bin/docker /bin/busybox; do
        [ -x "$tool" ] || fail "$tool is missing"
    done
    [ -d /sys/fs/cgroup ] || fail "no cgroup file system"
    mkdir -p "$folder/root/bin" || fail "cannot make $folder"
    # busybox must be the static one: the image holds no libraries.
    ldd /bin/busybox >/dev/null 2>&1 && fail "/bin/busybox is not statically linked"
    cp /bin/busybox "$folder/root/bin/busybox"
    for applet in sh sleep; do ln -sf busybox "$folder/root/bin/$applet"; done
    tar -C "$folder/root" -cf "$folder/root.tar" . || fail "cannot pack the image's root"

    # The engine's state holds containerd's socket: a short folder of its own keeps that path
    # within the socket address limit wherever the build folder is.
    local exec_root
    exec_root=$(mktemp -d /tmp/quorvane-engine-XXXXXX) || fail "cannot make the engine's state folder"
    echo "$exec_root" >"$folder/exec-root"
    /usr/sbin/dockerd --iptables=false --ip-masq=false --bridge=none \
        --data-root "$folder/data" --exec-root "$exec_root" --pidfile "$folder/engine.pid" \
        -H "unix://$socket" >"$folder/engine.log" 2>&1 &
    if ! wait_until 300 "${docker[@]}" version; then
        fail "dockerd did not start: $(grep -m1 -E 'level=(fatal|error)' "$folder/engine.log" | cut -c1-200)"
    fi
    "${docker[@]}" import "$folder/root.tar" quorvane-test:1 >/dev/null ||
        fail "the image could not be imported"
    "${docker[@]}" run -d --name quorvane-busy --network none quorvane-test:1 \
        /bin/sh -c 'while :; do :; done' >/dev/null || fail "the busy container did not start"
    "${docker[@]}" run -d --name quorvane-idle --network none quorvane-test:1 \
        /bin/sleep 600 >/dev/null || fail "the idle container did not start"
}

stop() {
    if [ -S "$socket" ]; then
        timeout 30 "${docker[@]}" rm -f quorvane-busy quorvane-idle >/dev/null 2>&1
    fi
    if [ -f "$folder/engine.pid" ]; then
        local pid
        pid=$(cat "$folder/engine.pid")
        kill "$pid" 2>/dev/null
        wait_until 150 sh -c "! kill -0 $pid" || kill -9 "$pid" 2>/dev/null
    fi
    local exec_root=""
    [ -f "$folder/exec-root" ] && exec_root=$(cat "$folder/exec-root")
    # Mounts the engine left behind would keep its folders from being deleted.
    for place in "$folder" ${exec_root:+"$exec_root"}; do
        grep -o " $place/[^ ]*" /proc/self/mounts | sort -r | while read -r mount; do
            umount -l "$mount" 2>/dev/null
        done
    done
    case $exec_root in /tmp/quorvane-engine-*) rm -rf "$exec_root" ;; esac
    rm -rf "$folder"
}

case $mode in
start) start ;;
stop) stop ;;
*) fail "usage: engine.sh start|stop FOLDER" ;;
esac
