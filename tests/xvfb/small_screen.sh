#!/usr/bin/env bash
# On a screen smaller than the window (640 x 480), the window starts inside the screen and every
# control can still be reached: here the exit button, by the Tab key, which scrolls it into view.
# Usage: in_xvfb.sh 640x480 small_screen.sh path/to/ruv
source "$(dirname "$0")/common.sh"

mkdir -p "$work/files"
printf 'hello\n' >"$work/files/b.txt"
start_ruv "$work/files"
read -r screen_width screen_height < <(xdotool getdisplaygeometry)

eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$X" -ge 0 ] && [ "$Y" -ge 0 ] || fail "window starts at $X,$Y, off the screen"
[ $((X + WIDTH)) -le "$screen_width" ] && [ $((Y + HEIGHT)) -le "$screen_height" ] ||
    fail "window ${WIDTH}x${HEIGHT} at $X,$Y reaches past the ${screen_width}x${screen_height} screen"

# A click puts the focus on the left file list; the exit button is five Tab keys further.
xdotool mousemove --window "$window" 20 260 click 1
sleep 0.3
xdotool key Tab Tab Tab Tab Tab
sleep 0.5
import -window root "$shots/small-screen.png"
xdotool key space
expect_exit "its exit button, reached on a small screen"
echo "PASS: ${WIDTH}x${HEIGHT} window at $X,$Y on a ${screen_width}x${screen_height} screen"
