#!/usr/bin/env bash
# Many files and folders with the real ruv, by mouse and keyboard: a camera's photos to a USB
# stick (exFAT on a loop device, where this machine can make one), a trip's folder with its day
# folders, a folder made and a file renamed (a name the stick refuses first), and a file that
# another program writes showing in the list.
# Usage: in_xvfb.sh 1024x768 many_files.sh path/to/ruv
source "$(dirname "$0")/common.sh"

photos="$work/DCIM"
stick="$work/stick"
mkdir -p "$photos/trip/day 1" "$photos/trip/day 2" "$stick"
for i in 1 2 3 4 5; do printf 'photo %s\n' "$i" >"$photos/IMG_000$i.jpg"; done
printf 'first day\n' >"$photos/trip/day 1/a.jpg"
printf 'second day\n' >"$photos/trip/day 2/b.jpg"

on_stick=no
if [ "$(id -u)" = 0 ] && command -v mkfs.exfat >/dev/null && command -v mount.exfat-fuse >/dev/null; then
    truncate -s 32M "$work/stick.img"
    mkfs.exfat "$work/stick.img" >/dev/null
    if device=$(losetup -f --show "$work/stick.img") && mount.exfat-fuse "$device" "$stick"; then
        on_stick=yes
        trap 'set +e; [ -n "$ruv_pid" ] && kill "$ruv_pid"; sleep 0.3; umount -l "$stick";
              losetup -d "$device"; rm -rf "$work"' EXIT
    fi
fi
echo "on an exFAT stick: $on_stick"

gone() { [ ! -e "$1" ]; }
is_dir() { [ -d "$1" ]; }
window_named() { xdotool search --onlyvisible --name "$1" >/dev/null; }
no_window_named() { ! window_named "$1"; }

start_ruv "$work" "$photos" "$stick"
left_files="100 176"
right_files="600 176"

step "the five photos at once: click the first, Shift+End, F5"
click_client $left_files
xdotool key shift+End F5
for i in 1 2 3 4 5; do
    wait_until "IMG_000$i.jpg was not copied" holds "$stick/IMG_000$i.jpg" "photo $i"
done
import -window root "$shots/many-files-five-chosen.png"

step "the trip's folder: highlighted in the directory list (End), F5"
click_client 100 40
xdotool key End F5
wait_until "the trip's folder was not copied" holds "$stick/trip/day 2/b.jpg" "second day"
holds "$stick/trip/day 1/a.jpg" "first day" || fail "day 1 was not copied"

step "a folder on the stick: F7, a name, Enter"
click_client $right_files
xdotool key F7
wait_until "no name dialog" window_named '^新しいフォルダー$'
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 'backup'
xdotool key Return
wait_until "the folder was not made" is_dir "$stick/backup"

step "rename a photo on the stick: F2; a name the stick refuses is told, then mended"
click_client $right_files
xdotool key Home F2
wait_until "no rename dialog" window_named '^名前の変更$'
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 'day:1.jpg'
xdotool key Return
if [ "$on_stick" = yes ]; then
    wait_until "no message for the refused name" window_named '^ruv$'
    import -window root "$shots/many-files-refused-name.png"
    xdotool key Return
    wait_until "the message stayed" no_window_named '^ruv$'
    window_named '^名前の変更$' || fail "the rename dialog closed on a refused name"
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 20 'day1.jpg'
    xdotool key Return
    wait_until "the photo was not renamed" holds "$stick/day1.jpg" "photo 1"
else
    wait_until "the photo was not renamed" holds "$stick/day:1.jpg" "photo 1"
fi
gone "$stick/IMG_0001.jpg" || fail "the old name is still there"

step "another program writes a photo into the left folder: it shows, and copies"
printf 'photo 6\n' >"$photos/IMG_0006.jpg"
sleep 1
click_client $left_files
xdotool key End F5
wait_until "the new photo did not show in the list" holds "$stick/IMG_0006.jpg" "photo 6"

step "delete the chosen photos on the stick: Ctrl+A, the delete button"
click_client $right_files
xdotool key ctrl+a
click_client 448 140 # Command6
for name in day1.jpg IMG_0002.jpg IMG_0005.jpg IMG_0006.jpg; do
    wait_until "$name is still on the stick" gone "$stick/$name"
done
[ -f "$photos/IMG_0002.jpg" ] || fail "the photos left their camera folder"
import -window root "$shots/many-files-end.png"

click_client $((208 + 64)) $((472 + 12)) # Command3
expect_exit "its exit button"
echo "PASS: many files and folders through the window"
