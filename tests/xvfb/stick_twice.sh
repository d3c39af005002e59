#!/usr/bin/env bash
# The same 50 photos copied twice onto a USB stick (exFAT on a loop device) with the real ruv:
# the second copy leaves them as they are, the stick's trash stays empty, and the line that a
# screen reader reads says they were there already.
# Usage: in_xvfb.sh 1024x768 dbus-run-session -- stick_twice.sh path/to/ruv
source "$(dirname "$0")/common.sh"

stick_and_photos

start_ruv "$work" "$work/DCIM" "$stick"
copy_all() {
    click_client 100 176 # the left file list
    xdotool key ctrl+a
    click_client $((208 + 64)) $((104 + 12)) # Command1
}
step "the 50 photos onto the stick"
copy_all
first_done() { [[ "$(line)" == "50 個のファイルを $stick へコピーしました" ]]; }
wait_until "the first copy says: $(line)" first_done
[ "$(ls "$stick" | wc -l)" = 50 ] || fail "the stick holds $(ls "$stick" | wc -l) files"
step "the same 50 again"
copy_all
again_done() { [[ "$(line)" == "50 個のファイルは、すべて $stick にすでに同じものがありました（何も書き換えていません）" ]]; }
wait_until "the second copy says: $(line)" again_done
trash="$stick/.Trash-$(id -u)/files"
[ -z "$(ls -A "$trash" 2>/dev/null)" ] || fail "the stick's trash holds $(ls -A "$trash" | wc -l) files"
for i in 01 25 50; do
    cmp -s "$work/DCIM/IMG_00$i.JPG" "$stick/IMG_00$i.JPG" || fail "IMG_00$i.JPG differs"
done
echo "PASS: the same photos copied again leave the stick as it was, and the line says so"
