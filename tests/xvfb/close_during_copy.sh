#!/usr/bin/env bash
# The real ruv is ended while it copies a large file onto a USB stick (exFAT on a loop device):
# by its close box (WM_DELETE_WINDOW, as a window manager sends it) early, while the window still
# holds input back, and later, with the progress dialog up; and by SIGTERM early. Each time it
# ends within seconds, and the stick holds no hidden file and no half-written copy. SIGTERM also
# ends it while a message box is open.
# Usage: in_xvfb.sh 1024x768 close_during_copy.sh path/to/ruv path/to/slowfs
source "$(dirname "$0")/common.sh"
here=$(dirname "$0")
slowfs=$2

if [ "$(id -u)" != 0 ] || ! command -v mkfs.exfat >/dev/null ||
    ! command -v mount.exfat-fuse >/dev/null; then
    echo "SKIP: needs root, mkfs.exfat and mount.exfat-fuse"
    exit 0
fi
# The file comes off a slow volume (20 ms an operation, a few MB/s), so that the copy is still
# under way seconds later.
mount_slowfs "$slowfs" -d 20
head -c $((192 << 20)) /dev/urandom >"$work/backing/big.bin"
stick="$work/stick"
mkdir -p "$stick"
truncate -s 256M "$work/stick.img"
mkfs.exfat "$work/stick.img" >/dev/null
device=$(losetup -f --show "$work/stick.img") || { echo "SKIP: no loop device"; exit 0; }
trap 'set +e; kill -USR1 $server; [ -n "$ruv_pid" ] && kill -9 "$ruv_pid"; sleep 0.3;
      umount -l "$stick"; losetup -d "$device"; umount -l "$work/volume"; kill $server;
      wait $server; rm -rf "$work"' EXIT
mount.exfat-fuse "$device" "$stick" || { echo "SKIP: cannot mount exFAT here"; exit 0; }

# Nothing on the stick but, where the copy was complete, the whole copy.
stick_is_clean() {
    local name
    for name in $(ls -A "$stick"); do
        case $name in
        .Trash-*) ;;
        big.bin) cmp -s "$stick/big.bin" "$work/backing/big.bin" || fail "$1: a half-written big.bin" ;;
        *) fail "$1: the stick holds $name" ;;
        esac
    done
}

# Starts a copy, ends ruv after $1 s in way $2, and checks that it is gone within 5 s.
end_during_copy() {
    local after=$1 how=$2
    rm -f "$stick/big.bin"
    start_ruv "$work" "$work/volume" "$stick"
    click_client $((208 + 64)) $((104 + 12)) # Command1
    # The copy is under way: its hidden file is on the stick.
    wait_until "the copy wrote no hidden file" compgen -G "$stick/.ruv-tmp-*" >/dev/null
    sleep "$after"
    if [ "$how" = close ]; then
        "$here/close_window.py" "$window"
    else
        kill -TERM "$ruv_pid"
    fi
    for _ in $(seq 50); do kill -0 "$ruv_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$ruv_pid" 2>/dev/null && fail "ruv still runs 5 s after $how at $after s"
    wait "$ruv_pid" || true
    ruv_pid=
    stick_is_clean "$how at $after s"
    echo "ok: $how at $after s"
}

end_during_copy 0.3 close
end_during_copy 1.5 close
end_during_copy 0.3 term
# A message open as the window first shows: SIGTERM ends the process all the same.
(cd "$work" && exec "$ruv" "$work/not there") &
ruv_pid=$!
message_shown() { xdotool search --onlyvisible --name '^ruv$' >/dev/null 2>&1; }
wait_until "no message for a start folder that is not there" message_shown
kill -TERM "$ruv_pid"
for _ in $(seq 50); do kill -0 "$ruv_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$ruv_pid" 2>/dev/null && fail "ruv still runs 5 s after SIGTERM with its message open"
ruv_pid=
echo "ok: SIGTERM with a message open"

echo "PASS: ending ruv during a copy ends it, and leaves nothing half-written"
