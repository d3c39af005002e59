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
