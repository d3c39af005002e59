#!/usr/bin/env bash
# The real ruv started inside a directory whose reading never returns (a FUSE volume that
# hangs): the window still comes up and answers, a copy into the hung directory waits beside the
# window without holding it up, the other pane can leave for a readable directory and work
# there, and the exit button takes the window away at once, also while copies wait for the
# volume. The process itself can only end once the volume answers, and then ends cleanly.
# Usage: in_xvfb.sh 1024x768 hung_volume.sh path/to/ruv path/to/slowfs
source "$(dirname "$0")/common.sh"
slowfs=$2

mkdir -p "$work/backing/hang" "$work/backing/open"
printf 'never seen\n' >"$work/backing/hang/late.txt"
printf 'hello\n' >"$work/backing/open/hello.txt"
printf 'world\n' >"$work/backing/open/world.txt"
mount_slowfs "$slowfs"

window_shown() { xdotool search --onlyvisible --name '^メインメニュー$' >/dev/null 2>&1; }

start_ruv "$work/volume/hang"
import -window root "$shots/hung-volume.png"

echo "step: the right pane goes up (Up, Enter in its directory list) and opens 'open'"
click_client 600 150
xdotool key Up Return
sleep 0.5
click_client 600 150
xdotool key End Return
sleep 0.5
import -window root "$shots/hung-volume-other-pane.png"

echo "step: copy right to left, into the directory that is still being read"
click_client $((384 + 64)) $((104 + 12)) # Command5
wait_until "the copy that cannot start does not show below the panes" jobs_shown
import -window root "$shots/hung-volume-copy.png"

echo "step: delete the file the copy reads: refused, and said; then the other one, meanwhile"
click_client $((400 + 64)) $((128 + 12)) # Command6
message_shown() { xdotool search --onlyvisible --name '^ruv$' >/dev/null 2>&1; }
wait_until "the delete of the file a copy reads was not refused" message_shown
xdotool key Return
wait_until "the refusal did not go" eval '! message_shown'
[ -e "$work/backing/open/hello.txt" ] || fail "the file the copy reads was deleted"
click_client 600 194 # world.txt, the right list's second row
click_client $((400 + 64)) $((128 + 12)) # Command6
wait_until "the right pane's other file was not deleted" test ! -e "$work/backing/open/world.txt"

echo "step: exit while the copy still waits for the volume"
click_client $((208 + 64)) $((472 + 12)) # Command3
wait_until "the window did not go away" eval '! window_shown'
kill -0 "$ruv_pid" 2>/dev/null && echo "note: the process waits for the volume to answer"
kill -USR1 $server
expect_exit "the exit button, once the hung volume answered"
echo "PASS: a hung volume never held up the window"
