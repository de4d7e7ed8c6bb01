#!/usr/bin/env bash
# Runs a README command as a new user would: in a minimal Debian 12 root made with debootstrap
# (only git added), on a clone of the current commit. Verifies that the set-up installs all that
# the commands need. Needs root (debootstrap, mounts, chroot); slow, so not in the test command.
#
#   bash scripts/fresh-check.sh test    the test command, which must exit 0
#   bash scripts/fresh-check.sh run     the run command, which must start the app and keep it up
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

command_name=${1:-test}
case $command_name in
    test | run) ;;
    *) echo "usage: bash scripts/fresh-check.sh [test|run]"; exit 2 ;;
esac
[ "$(id -u)" -eq 0 ] || { echo "The fresh-machine check needs root (debootstrap, mount, chroot)"; exit 1; }
commit=$(git rev-parse HEAD) || { echo "Not a git checkout"; exit 1; }

if ! command -v debootstrap >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap >/dev/null ||
        { echo "debootstrap could not be installed"; exit 1; }
fi

fresh="$root/build/fresh"
chroot_dir="$fresh/root"
up_seconds=240

# The pids of the processes that run inside the root.
root_pids() {
    local pid
    for pid in /proc/[0-9]*; do
        [ "$(readlink "$pid/root" 2>/dev/null)" = "$chroot_dir" ] && echo "${pid#/proc/}"
    done
}

# Ends whatever still runs inside the root (a wineserver, a bus, a virtual X server), then
# releases the mounts, innermost first.
cleanup() {
    local pid
    for pid in $(root_pids); do
        kill -9 "$pid" 2>/dev/null
    done
    for m in dev/shm dev/pts dev sys proc; do
        mountpoint -q "$chroot_dir/$m" && umount -l "$chroot_dir/$m"
    done
}
trap cleanup EXIT

make_root() {
    cleanup
    rm -rf "$fresh" && mkdir -p "$fresh"
    echo "Making a minimal Debian 12 root in $chroot_dir"
    local include=git
    # Registries reached through a proxy that signs with the host's own authorities.
    local extra_cas=(/usr/local/share/ca-certificates/*.crt)
    [ -e "${extra_cas[0]}" ] && include=git,ca-certificates
    debootstrap --variant=minbase --include="$include" bookworm "$chroot_dir" \
        > "$fresh/debootstrap.log" 2>&1 || { echo "debootstrap failed: see $fresh/debootstrap.log"; return 1; }
    if [ -e "${extra_cas[0]}" ]; then
        mkdir -p "$chroot_dir/usr/local/share/ca-certificates"
        cp "${extra_cas[@]}" "$chroot_dir/usr/local/share/ca-certificates/"
        chroot "$chroot_dir" update-ca-certificates > /dev/null
    fi
    # The same archive as the host's, when the host names one of its own (security updates
    # included); otherwise debootstrap's default stays.
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        cp /etc/apt/sources.list.d/debian.sources "$chroot_dir/etc/apt/sources.list.d/"
        rm -f "$chroot_dir/etc/apt/sources.list"
    fi
    cp /etc/resolv.conf "$chroot_dir/etc/resolv.conf"
    mount -t proc proc "$chroot_dir/proc"
    mount -t sysfs sys "$chroot_dir/sys"
    mount --bind /dev "$chroot_dir/dev"
    mount -t devpts devpts "$chroot_dir/dev/pts"
    mount -t tmpfs shm "$chroot_dir/dev/shm"
    git clone -q --no-local "$root" "$chroot_dir/work/quorvane" &&
        git -C "$chroot_dir/work/quorvane" checkout -q "$commit"
}

# True while a quorvane-app runs inside the root.
app_running() {
    local pid
    for pid in $(root_pids); do
        [[ $(readlink "/proc/$pid/exe" 2>/dev/null) == */quorvane-app ]] && return 0
    done
    return 1
}

# A clean environment, but for QUORVANE_JOBS: a check on a shared machine keeps its cap.
in_root() {
    chroot "$chroot_dir" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
        ${QUORVANE_JOBS:+QUORVANE_JOBS="$QUORVANE_JOBS"} \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt CI=true \
        /bin/bash -c "cd /work/quorvane && $1"
}

make_root || exit 1
echo "Running 'bash scripts/$command_name.sh' on commit ${commit:0:12} in the fresh root"
if [ "$command_name" = test ]; then
    in_root "bash scripts/test.sh" < /dev/null
    code=$?
    echo "fresh-machine check: bash scripts/test.sh exited $code"
    exit $code
fi

# The run command builds first; the check passes once the app has been up for a while.
in_root "bash scripts/run.sh" < /dev/null > "$fresh/run.log" 2>&1 &
runner=$!
started=""
while kill -0 "$runner" 2>/dev/null; do
    if app_running; then
        started=yes
        break
    fi
    sleep 2
done
if [ -z "$started" ]; then
    tail -20 "$fresh/run.log"
    echo "fresh-machine check: bash scripts/run.sh ended before the app started"
    exit 1
fi
sleep "$up_seconds"
if app_running; then
    tail -5 "$fresh/run.log"
    echo "fresh-machine check: bash scripts/run.sh started the app, still running after ${up_seconds} s"
    exit 0
fi
tail -20 "$fresh/run.log"
echo "fresh-machine check: the app ended within ${up_seconds} s of starting"
exit 1
