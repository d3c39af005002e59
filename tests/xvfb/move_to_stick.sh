#!/usr/bin/env bash
# Ten of fifty photos moved onto a USB stick (exFAT on a loop device) with F6 in the real ruv:
# the ten are on the stick with their bytes, the camera folder keeps the other forty, and the
# line a screen reader reads says what was moved where.
# Usage: in_xvfb.sh 1024x768 dbus-run-session -- move_to_stick.sh path/to/ruv
source "$(dirname "$0")/common.sh"
here=$(dirname "$0")

if [ "$(id -u)" != 0 ] || ! command -v mkfs.exfat >/dev/null ||
    ! command -v mount.exfat-fuse >/dev/null; then
    echo "SKIP: needs root, mkfs.exfat and mount.exfat-fuse"
    exit 0
fi
/usr/libexec/at-spi-bus-launcher --launch-immediately &
bus=$!
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
stick="$work/stick"
mkdir -p "$work/DCIM" "$work/kept" "$stick"
for i in $(seq -w 1 50); do head -c 65536 /dev/urandom >"$work/DCIM/IMG_00$i.JPG"; done
cp -p "$work"/DCIM/* "$work/kept/"
truncate -s 64M "$work/stick.img"
mkfs.exfat "$work/stick.img" >/dev/null
device=$(losetup -f --show "$work/stick.img") || { echo "SKIP: no loop device"; exit 0; }
trap 'set +e; [ -n "$ruv_pid" ] && kill "$ruv_pid"; kill "$bus"; sleep 0.3; umount -l "$stick";
      losetup -d "$device"; rm -rf "$work"' EXIT
mount.exfat-fuse "$device" "$stick" || { echo "SKIP: cannot mount exFAT here"; exit 0; }

start_ruv "$work" "$work/DCIM" "$stick"
line() { /usr/bin/python3 "$here/read_line.py"; }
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
