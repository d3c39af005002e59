#!/usr/bin/env bash
# At a scale of 2 (a HiDPI laptop) on a 1600 x 1000 screen, the designed window is taller than the
# screen: it starts at the screen's height, its lists shorter, with the exit button on the screen,
# where a click on it ends ruv.
# Usage: in_xvfb.sh 1600x1000 dbus-run-session -- scale_two.sh path/to/ruv
source "$(dirname "$0")/common.sh"
here=$(dirname "$0")

screen_reader_bus
mkdir -p "$work/files"
printf 'hello\n' >"$work/files/b.txt"
export QT_SCALE_FACTOR=2
start_ruv "$work/files"
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$Y" -ge 0 ] && [ $((Y + HEIGHT)) -le 1000 ] ||
    fail "window ${WIDTH}x${HEIGHT} at $X,$Y is off the screen"
import -window root "$shots/scale-two.png"
# A screen reader's places are in the window's own pixels, half the screen's.
read -r x y w h < <(/usr/bin/python3 "$here/extents.py" 終了)
x=$((x * 2)) y=$((y * 2)) w=$((w * 2)) h=$((h * 2))
[ $((y + h)) -le 1000 ] || fail "the exit button ends at $((y + h)), below the 1000 pixel screen"
xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
expect_exit "its exit button, at a scale of 2"
echo "PASS: at a scale of 2 the ${WIDTH}x${HEIGHT} window fits and its exit button is on the screen"
