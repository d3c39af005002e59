#!/usr/bin/env bash
# Ten of fifty photos moved onto a USB stick (exFAT on a loop device) with F6 in the real ruv:
# the ten are on the stick with their bytes, the camera folder keeps the other forty, and the
# line a screen reader reads says what was moved where.
# Usage: in_xvfb.sh 1024x768 dbus-run-session -- move_to_stick.sh path/to/ruv
source "$(dirname "$0")/common.sh"

stick_and_photos
mkdir -p "$work/kept"
cp -p "$work"/DCIM/* "$work/kept/"

start_ruv "$work" "$work/DCIM" "$stick"
step "choose the first ten photos: a click, then Shift+click on the tenth"
click_client 100 176 # IMG_0001.JPG, the left list's first row
xdotool keydown shift
click_client 100 $((170 + 9 * 18 + 8))
xdotool keyup shift
step "F6"
xdotool key F6
moved() { [[ "$(line)" == "10 個のファイルを $stick へ移動しました" ]]; }
wait_until "the move says: $(line)" moved
[ "$(ls "$work/DCIM" | wc -l)" = 40 ] || fail "the camera folder holds $(ls "$work/DCIM" | wc -l) files"
[ "$(ls "$stick" | wc -l)" = 10 ] || fail "the stick holds $(ls "$stick" | wc -l) files"
for i in $(seq -w 1 10); do
    cmp -s "$work/kept/IMG_00$i.JPG" "$stick/IMG_00$i.JPG" || fail "IMG_00$i.JPG differs on the stick"
    [ ! -e "$work/DCIM/IMG_00$i.JPG" ] || fail "IMG_00$i.JPG is still in the camera folder"
done
for i in $(seq 11 50); do
    cmp -s "$work/kept/IMG_00$i.JPG" "$work/DCIM/IMG_00$i.JPG" || fail "IMG_00$i.JPG changed"
done
sleep 0.5
import -window root "$shots/move-to-stick.png"
echo "PASS: ten photos moved onto the stick with F6; the other forty stay"
