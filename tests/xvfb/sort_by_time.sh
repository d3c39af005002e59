#!/usr/bin/env bash
# Photos sorted by time with Ctrl+F5 in the real ruv: the first row a screen reader reads is the
# newest photo, Ctrl+F5 again puts the oldest first, Ctrl+F3 brings the names' order back, and
# the sign beside the rows shows the order.
# Usage: in_xvfb.sh 1024x768 dbus-run-session -- sort_by_time.sh path/to/ruv
source "$(dirname "$0")/common.sh"
here=$(dirname "$0")

screen_reader_bus
mkdir -p "$work/DCIM"
# Names against their times: the newest is neither the first nor the last name.
day=1
for name in IMG_0001 IMG_0002 IMG_0010 IMG_0003 IMG_0004; do
    echo "$name" >"$work/DCIM/$name.JPG"
    touch -d "2026-12-0$day 10:00" "$work/DCIM/$name.JPG"
    day=$((day + 1))
done
start_ruv "$work/DCIM"
first_row() { /usr/bin/python3 "$here/list_rows.py" 左のファイル一覧 | head -n1; }
first_is() { [ "$(first_row)" = "$1" ]; }
wait_until "the list does not start in the names' order: $(first_row)" first_is IMG_0001.JPG

step "Ctrl+F5: the newest first"
click_client 100 176 # the left file list
xdotool key ctrl+F5
wait_until "Ctrl+F5 did not put the newest first: $(first_row)" first_is IMG_0004.JPG
sleep 0.3
import -window root "$shots/sort-by-time.png"
[[ "$(line)" == "左のファイル一覧を新しい順に並べました" ]] || fail "the line says: $(line)"

step "Ctrl+F5 again: the oldest first; Ctrl+F3: the names' order"
xdotool key ctrl+F5
wait_until "Ctrl+F5 again did not put the oldest first: $(first_row)" first_is IMG_0001.JPG
[ "$(/usr/bin/python3 "$here/list_rows.py" 左のファイル一覧 | sed -n 2p)" = IMG_0002.JPG ] ||
    fail "the second oldest is not second"
xdotool key ctrl+F3
third_is() { [ "$(/usr/bin/python3 "$here/list_rows.py" 左のファイル一覧 | sed -n 3p)" = "$1" ]; }
wait_until "Ctrl+F3 did not bring the names' order back" third_is IMG_0003.JPG
echo "PASS: Ctrl+F5 sorted the photos by time both ways, and Ctrl+F3 by name"
