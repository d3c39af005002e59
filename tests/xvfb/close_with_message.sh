#!/usr/bin/env bash
# The real ruv ends by its close box, by 終了 and by Ctrl+Q while a message box is open, as it
# does without one; with a copy running, ending cancels the copy rather than waiting for it.
# Usage: in_xvfb.sh 1024x768 close_with_message.sh path/to/ruv path/to/slowfs
source "$(dirname "$0")/common.sh"
here=$(dirname "$0")
slowfs=$2

# The copy's file comes off a slow volume (20 ms an operation), so that it still runs seconds
# later.
mount_slowfs "$slowfs" -d 20
head -c $((64 << 20)) /dev/urandom >"$work/backing/big.bin"
mkdir -p "$work/target"

message_shown() { xdotool search --onlyvisible --name '^ruv$' >/dev/null 2>&1; }
# Starts ruv with a message open: a start folder that is not there.
start_with_message() {
    start_ruv "$work" "$work/volume" "$work/not there"
    wait_until "no message for a start folder that is not there" message_shown
}

start_with_message
import -window root "$shots/message-open.png"
"$here/close_window.py" "$window"
expect_exit "its close box with a message open"
echo "ok: the close box"

start_with_message
click_client $((208 + 64)) $((472 + 12)) # Command3, the exit button
expect_exit "its exit button with a message open"
echo "ok: 終了"

start_with_message
message=$(xdotool search --onlyvisible --name '^ruv$' | head -n1)
xdotool windowactivate --sync "$message" 2>/dev/null || xdotool windowfocus --sync "$message"
xdotool key --clearmodifiers ctrl+q
expect_exit "Ctrl+Q in its message box"
echo "ok: Ctrl+Q"

# A copy under way and a message open: the copy is cancelled, nothing half-written stays.
start_ruv "$work" "$work/volume" "$work/target"
click_client $((208 + 64)) $((104 + 12)) # Command1: big.bin to the right
wait_until "the copy did not start" jobs_shown
click_client $((384 + 64)) $((128 + 12)) # Command6, a delete of the right path box's file
# With nothing listed on the right, the delete is refused with a message, the copy runs on.
wait_until "no message for the refused delete" message_shown
"$here/close_window.py" "$window"
for _ in $(seq 50); do kill -0 "$ruv_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$ruv_pid" 2>/dev/null && fail "ruv still runs 5 s after its close box during a copy"
wait "$ruv_pid" || true
ruv_pid=
[ -z "$(ls -A "$work/target")" ] || fail "the cancelled copy left $(ls -A "$work/target")"
echo "ok: the copy was cancelled"

echo "PASS: ruv ends with a message open as without one"
