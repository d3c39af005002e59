#!/usr/bin/env bash
# In the real ruv, the open folder highlighted in the directory list is the folder the keys act
# on: F5 copies it whole into the other pane (never the path box's file), F2 renames it and the
# pane follows it to its new name, F6 moves it.
# Usage: in_xvfb.sh 1024x768 open_folder_keys.sh path/to/ruv
source "$(dirname "$0")/common.sh"

mkdir -p "$work/files/trip/day 1" "$work/target"
printf 'a' >"$work/files/trip/a.jpg"
printf 'b' >"$work/files/trip/day 1/b.jpg"
printf 'loose' >"$work/files/loose.txt"
start_ruv "$work/files/trip" "$work/files/trip" "$work/target"

# From the left file list, Shift+Tab goes to the directory list, whose highlighted row is the
# open folder.
click_client 60 177
xdotool key shift+Tab
sleep 0.3
import -window root "$shots/open-folder-chosen.png"
xdotool key F5
wait_until "F5 did not copy the open folder" holds "$work/target/trip/day 1/b.jpg" b
[ "$(ls -A "$work/target")" = trip ] || fail "F5 copied $(ls -A "$work/target")"
holds "$work/target/trip/a.jpg" a || fail "the copy lacks a.jpg"
echo "ok: F5 copies the open folder"

xdotool key F2
dialog_shown() { xdotool search --onlyvisible --name '^名前の変更$' >/dev/null 2>&1; }
wait_until "F2 asked for no name" dialog_shown
xdotool key ctrl+a
xdotool type --delay 50 journey
xdotool key Return
wait_until "F2 did not rename the open folder" test -d "$work/files/journey"
[ ! -e "$work/files/trip" ] || fail "trip is still there"
sleep 0.5
import -window root "$shots/open-folder-renamed.png"
echo "ok: F2 renames the open folder"

# The pane follows it: its directory list's open folder is journey, and F6 moves that. (With no
# window manager here, the window gets the keys back by a click.)
click_client 60 177
xdotool key shift+Tab
sleep 0.3
xdotool key F6
wait_until "F6 did not move the open folder" test -d "$work/target/journey"
[ ! -e "$work/files/journey" ] || fail "journey is still at its source"
holds "$work/target/journey/day 1/b.jpg" b || fail "the moved folder lacks day 1/b.jpg"
holds "$work/files/loose.txt" loose || fail "the file beside it was touched"
echo "ok: F6 moves the open folder"

click_client $((208 + 64)) $((472 + 12)) # Command3, the exit button
expect_exit "its exit button"
echo "PASS: F5, F2 and F6 act on the open folder"
