#!/usr/bin/env bash
# Three photos deleted with the real ruv, then Ctrl+Z: they are back under their names with their
# bytes and times, trash-cli no longer lists them, and the line a screen reader reads says so.
# Usage: in_xvfb.sh 1024x768 dbus-run-session -- undo_delete.sh path/to/ruv
source "$(dirname "$0")/common.sh"
here=$(dirname "$0")

screen_reader_bus
mkdir -p "$work/DCIM" "$work/kept"
for i in 1 2 3; do
    head -c 65536 /dev/urandom >"$work/DCIM/IMG_000$i.JPG"
    touch -d "2026-12-0$i 10:00:00" "$work/DCIM/IMG_000$i.JPG"
    cp -p "$work/DCIM/IMG_000$i.JPG" "$work/kept/"
done
trashed() { RUV_TEST_VOLUMES="$work" "$here/../trash_cli.sh" trash-list 2>/dev/null | grep -c IMG_000 || true; }

start_ruv "$work" "$work/DCIM"
step "delete the three photos"
click_client 100 176 # the left file list
xdotool key ctrl+a
click_client $((208 + 64)) $((128 + 12)) # Command2
deleted() { [[ "$(line)" == "3 個のファイルをゴミ箱へ移しました" ]]; }
wait_until "the delete says: $(line)" deleted
[ -z "$(ls -A "$work/DCIM")" ] || fail "DCIM still holds $(ls "$work/DCIM")"
[ "$(trashed)" = 3 ] || fail "trash-list lists $(trashed) of the photos, not 3"

step "Ctrl+Z"
xdotool key ctrl+z
undone() { [[ "$(line)" == "3 個のファイルをゴミ箱から元の場所へ戻しました" ]]; }
wait_until "the undo says: $(line)" undone
for i in 1 2 3; do
    photo="$work/DCIM/IMG_000$i.JPG"
    cmp -s "$work/kept/IMG_000$i.JPG" "$photo" || fail "IMG_000$i.JPG did not come back as it was"
    [ "$(stat -c %Y "$photo")" = "$(stat -c %Y "$work/kept/IMG_000$i.JPG")" ] ||
        fail "IMG_000$i.JPG came back with another time"
done
[ "$(trashed)" = 0 ] || fail "trash-list still lists $(trashed) of the photos"
sleep 0.5
import -window root "$shots/undo-delete.png"
echo "PASS: three photos deleted and brought back by Ctrl+Z, as they were"
