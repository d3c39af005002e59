#!/usr/bin/env bash
# The same 50 photos copied twice onto a USB stick (exFAT on a loop device) with the real ruv:
# the second copy leaves them as they are, the stick's trash stays empty, and the line that a
# screen reader reads says they were there already.
# Usage: in_xvfb.sh 1024x768 dbus-run-session -- stick_twice.sh path/to/ruv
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
mkdir -p "$work/DCIM" "$stick"
for i in $(seq -w 1 50); do head -c 65536 /dev/urandom >"$work/DCIM/IMG_00$i.JPG"; done
truncate -s 64M "$work/stick.img"
mkfs.exfat "$work/stick.img" >/dev/null
device=$(losetup -f --show "$work/stick.img") || { echo "SKIP: no loop device"; exit 0; }
trap 'set +e; [ -n "$ruv_pid" ] && kill "$ruv_pid"; kill "$bus"; sleep 0.3; umount -l "$stick";
      losetup -d "$device"; rm -rf "$work"' EXIT
mount.exfat-fuse "$device" "$stick" || { echo "SKIP: cannot mount exFAT here"; exit 0; }

start_ruv "$work" "$work/DCIM" "$stick"
line() { /usr/bin/python3 "$here/read_line.py"; }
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
again_done() { [[ "$(line)" == "50 個のファイルは $stick にすでに同じものがありました（何も書き換えていません）" ]]; }
wait_until "the second copy says: $(line)" again_done
trash="$stick/.Trash-$(id -u)/files"
[ -z "$(ls -A "$trash" 2>/dev/null)" ] || fail "the stick's trash holds $(ls -A "$trash" | wc -l) files"
for i in 01 25 50; do
    cmp -s "$work/DCIM/IMG_00$i.JPG" "$stick/IMG_00$i.JPG" || fail "IMG_00$i.JPG differs"
done
echo "PASS: the same photos copied again leave the stick as it was, and the line says so"
