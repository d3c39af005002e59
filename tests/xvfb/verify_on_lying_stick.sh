#!/usr/bin/env bash
# 照合してコピー on, 20 photos copied with the real ruv onto a volume that lies as a counterfeit
# stick does (the tests' FUSE volume keeps 40 kB of each file and gives back zeros for the rest):
# the photos it holds are copied, the first it does not hold is named in the message that a
# screen reader reads, and it is not on the volume, under its name or hidden.
# Usage: in_xvfb.sh 1024x768 dbus-run-session -- verify_on_lying_stick.sh path/to/ruv path/to/slowfs
source "$(dirname "$0")/common.sh"
here=$(dirname "$0")
slowfs=$2

mount_slowfs "$slowfs" -l 40000
screen_reader_bus
trap 'set +e; kill -USR1 $server; [ -n "$ruv_pid" ] && kill "$ruv_pid"; kill "$bus";
      umount -l "$work/volume"; kill $server; wait $server; rm -rf "$work"' EXIT
mkdir -p "$work/DCIM"
for i in $(seq -w 1 20); do
    size=30000
    [ "$i" -gt 10 ] && size=60000 # past what the stick holds
    head -c "$size" /dev/urandom >"$work/DCIM/IMG_00$i.JPG"
done

start_ruv "$work" "$work/DCIM" "$work/volume"
step "照合してコピー on, then the 20 photos onto the stick"
click_client 100 176 # the left file list
xdotool key ctrl+a
xdotool key alt+e
sleep 0.3
xdotool key v
sleep 0.3
xdotool key F5
message_shown() { xdotool search --onlyvisible --name '^ruv$' >/dev/null 2>&1; }
wait_until "no message for the photo the stick could not hold" message_shown
sleep 0.5
import -window root "$shots/verify-on-lying-stick.png"
said=$(/usr/bin/python3 "$here/read_message.py")
[[ "$said" == *"「IMG_0011.JPG」を読み返すと、先頭から 40,001 バイト目から内容が違いました"* ]] ||
    fail "the message says: $said"
for i in $(seq -w 1 10); do
    cmp -s "$work/DCIM/IMG_00$i.JPG" "$work/backing/IMG_00$i.JPG" || fail "IMG_00$i.JPG was not copied"
done
[ ! -e "$work/backing/IMG_0011.JPG" ] || fail "IMG_0011.JPG has its name on the stick"
leftover=$(find "$work/backing" -name '.ruv-*' | head -n1)
[ -z "$leftover" ] || fail "a hidden file stayed on the stick: $leftover"
echo "PASS: the photo the stick could not hold was found, named and left unnamed"
