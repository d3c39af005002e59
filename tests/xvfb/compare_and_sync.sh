#!/usr/bin/env bash
# A camera's folder against its backup on a USB stick (exFAT on a loop device), with the real
# ruv: Shift+F2 says what differs, F5 copies what the stick lacks or holds older, 同期 (Alt+E, S)
# makes the stick's folder match (what it alone held goes to its trash, as trash-list shows), and
# Ctrl+Z takes the whole 同期 back.
# Usage: in_xvfb.sh 1024x768 dbus-run-session -- compare_and_sync.sh path/to/ruv
source "$(dirname "$0")/common.sh"
here=$(dirname "$0")

mount_stick 64
mkdir -p "$work/DCIM" "$stick/backup/old"
for i in $(seq -w 1 10); do
    head -c 4096 /dev/urandom >"$work/DCIM/IMG_00$i.JPG"
    touch -d "2026-12-01 10:$i:00" "$work/DCIM/IMG_00$i.JPG"
    [ "$i" -le 8 ] && cp -p "$work/DCIM/IMG_00$i.JPG" "$stick/backup/"
done
# Edited on the card since the backup, and on the stick since; the stick's own.
head -c 5000 /dev/urandom >"$work/DCIM/IMG_0005.JPG"
touch -d "2026-12-02 09:00:00" "$work/DCIM/IMG_0005.JPG"
head -c 4096 /dev/urandom >"$stick/backup/IMG_0007.JPG"
touch -d "2026-12-03 09:00:00" "$stick/backup/IMG_0007.JPG"
echo "the stick's notes" >"$stick/backup/notes.txt"
echo "an old one" >"$stick/backup/old/x.jpg"
trashed() { RUV_TEST_VOLUMES="$stick" "$here/../trash_cli.sh" trash-list 2>/dev/null | grep -c backup || true; }

start_ruv "$work" "$work/DCIM" "$stick/backup"
step "Shift+F2 compares"
click_client 100 176 # the left file list, which keeps the focus from here on
xdotool key shift+F2
compared() { [[ "$(line)" == "比較: 左にだけ 2、左が新しい 1、右が新しい 1、大きさの違うもの 0、同じ 6、右にだけ 2。"* ]]; }
wait_until "the compare says: $(line)" compared
sleep 0.5
import -window root "$shots/compare.png"

step "F5 copies what the stick lacks or holds older"
xdotool key F5
copied() { [[ "$(line)" == "3 個のファイルを $stick/backup へコピーしました（古いファイル 1 個はゴミ箱へ）"* ]]; }
wait_until "the copy says: $(line)" copied
for i in 05 09 10; do
    cmp -s "$work/DCIM/IMG_00$i.JPG" "$stick/backup/IMG_00$i.JPG" || fail "IMG_00$i.JPG was not copied"
done
cmp -s "$work/DCIM/IMG_0007.JPG" "$stick/backup/IMG_0007.JPG" &&
    fail "IMG_0007.JPG, newer on the stick, was replaced"
snapshot() { (cd "$stick/backup" && find . -type f -exec md5sum {} + | sort); }
before=$(snapshot)
[ "$(trashed)" = 1 ] || fail "trash-list lists $(trashed) files of the backup, not the 1 replaced"

step "同期 makes the stick's folder match the card's"
xdotool key alt+e
sleep 0.3
xdotool key s
mirrored() { [[ "$(line)" == "右を左と同じにしました: 置き換え 1 個（"*"右のほうが新しかった 1 個を含む）、ゴミ箱へ 2 個"* ]]; }
wait_until "the 同期 says: $(line)" mirrored
diff -r "$work/DCIM" "$stick/backup" >/dev/null || fail "the folders differ after 同期: $(diff -r "$work/DCIM" "$stick/backup")"
[ "$(trashed)" = 4 ] || fail "trash-list lists $(trashed) files of the backup, not 4"
sleep 0.5
import -window root "$shots/synchronised.png"

step "Ctrl+Z takes the whole 同期 back"
xdotool key ctrl+z
undone() { [[ "$(line)" == *"ゴミ箱から元の場所へ戻しました"* ]]; }
wait_until "the undo says: $(line)" undone
[ "$(snapshot)" = "$before" ] || fail "the backup is not as it was before 同期"
[ -f "$stick/backup/old/x.jpg" ] || fail "the stick's old folder did not come back"
[ "$(trashed)" = 1 ] || fail "trash-list still lists $(trashed) files of the backup"
echo "PASS: compared, copied what the stick lacked, mirrored and undone, as the disk and the trash show"
