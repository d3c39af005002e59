# Shared by the scripts that drive the real ruv in an X server (run under in_xvfb.sh).
set -euo pipefail

ruv=$1
# Screenshots go beside the build's (build/src/ruv: build/tests/screenshots), never into the
# source tree, wherever the script is started from.
shots=${RUV_SCREENSHOT_DIR:-$(cd "$(dirname "$ruv")/.." && pwd)/tests/screenshots}
mkdir -p "$shots"
work=$(mktemp -d)
# What ruv deletes goes to a trash of the test's own, not the user's.
export XDG_DATA_HOME="$work/.data-home"
ruv_pid=
trap '[ -n "$ruv_pid" ] && kill "$ruv_pid" 2>/dev/null; rm -rf "$work"' EXIT
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

fail() {
    echo "FAIL: $*" >&2
    import -window root "$shots/failure-$(basename "$0" .sh).png" 2>/dev/null || true
    exit 1
}

# Starts ruv in directory $1, with the arguments after it, and waits for its main window; sets
# ruv_pid, window, menu_height.
start_ruv() {
    local dir=$1
    shift
    (cd "$dir" && exec "$ruv" "$@") &
    ruv_pid=$!
    window=$(timeout 20 xdotool search --sync --onlyvisible --name '^メインメニュー$' | head -n1) ||
        fail "the main window did not appear"
    eval "$(xdotool getwindowgeometry --shell "$window")"
    menu_height=$((HEIGHT - 514))
    sleep 0.5
}

# Clicks at a point of the main window's client area, in pixels.
click_client() {
    xdotool mousemove --window "$window" "$1" $((menu_height + $2)) click 1
    sleep 0.3
}

step() { echo "step: $*"; }
# Whether the jobs below the panes show: the window is taller than its menu and client area.
jobs_shown() {
    local HEIGHT
    eval "$(xdotool getwindowgeometry --shell "$window" | grep HEIGHT)"
    [ "$HEIGHT" -gt $((menu_height + 514)) ]
}
# Waits up to 10 s for a condition: the program handles what was typed and clicked in its own
# time, slower under the sanitizers and on a busy machine.
wait_until() {
    local what=$1
    shift
    for _ in $(seq 100); do "$@" && return 0; sleep 0.1; done
    fail "$what"
}
# Whether file $1 holds exactly $2.
holds() { [ "$(cat "$1" 2>/dev/null)" = "$2" ]; }

# Waits for ruv to end and checks that it ended cleanly.
expect_exit() {
    for _ in $(seq 100); do kill -0 "$ruv_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$ruv_pid" 2>/dev/null && fail "ruv is still running after $1"
    local status=0
    wait "$ruv_pid" || status=$?
    ruv_pid=
    [ "$status" -eq 0 ] || fail "ruv exited with status $status after $1"
}

# Mounts the tests' slow file system ($1: its binary, then its options) showing $work/backing at
# $work/volume, and unmounts it when the script ends; a name with "hang" holds until
# `kill -USR1 $server`. Exits with a SKIP line where FUSE cannot mount.
mount_slowfs() {
    local binary=$1
    shift
    mkdir -p "$work/backing" "$work/volume"
    "$binary" "$@" "$work/backing" "$work/volume" 2>/dev/null &
    server=$!
    trap 'set +e; kill -USR1 $server; [ -n "$ruv_pid" ] && kill "$ruv_pid"; umount -l "$work/volume";
          kill $server; wait $server; rm -rf "$work"' EXIT
    for _ in $(seq 50); do mountpoint -q "$work/volume" && return 0; sleep 0.1; done
    echo "SKIP: FUSE cannot mount here"
    exit 0
}

# Starts the accessibility bus through which the window's line is read (line), stopped when the
# script ends; ruv started after it speaks to it.
screen_reader_bus() {
    /usr/libexec/at-spi-bus-launcher --launch-immediately &
    bus=$!
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
    trap 'set +e; [ -n "$ruv_pid" ] && kill "$ruv_pid"; kill "$bus"; rm -rf "$work"' EXIT
}

# Mounts a USB stick of $1 MiB (exFAT on a loop device) at $work/stick, and starts the
# accessibility bus (screen_reader_bus); unmounts and stops it all when the script ends. Exits
# with a SKIP line where it cannot.
mount_stick() {
    if [ "$(id -u)" != 0 ] || ! command -v mkfs.exfat >/dev/null ||
        ! command -v mount.exfat-fuse >/dev/null; then
        echo "SKIP: needs root, mkfs.exfat and mount.exfat-fuse"
        exit 0
    fi
    screen_reader_bus
    stick="$work/stick"
    mkdir -p "$stick"
    truncate -s "$1M" "$work/stick.img"
    mkfs.exfat "$work/stick.img" >/dev/null
    device=$(losetup -f --show "$work/stick.img") || { echo "SKIP: no loop device"; exit 0; }
    trap 'set +e; [ -n "$ruv_pid" ] && kill "$ruv_pid"; kill "$bus"; sleep 0.3; umount -l "$stick";
          losetup -d "$device"; rm -rf "$work"' EXIT
    mount.exfat-fuse "$device" "$stick" || { echo "SKIP: cannot mount exFAT here"; exit 0; }
}
# The same of 64 MiB, with 50 photos of 64 KiB in $work/DCIM.
stick_and_photos() {
    mount_stick 64
    mkdir -p "$work/DCIM"
    for i in $(seq -w 1 50); do head -c 65536 /dev/urandom >"$work/DCIM/IMG_00$i.JPG"; done
}
# The line in which ruv says what its last action did, as a screen reader reads it.
line() { /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/read_line.py"; }
